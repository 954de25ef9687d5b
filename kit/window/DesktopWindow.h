#pragma once
// The phone screen in a desktop window, through SDL2: the key window (320 x 568 points) drawn by
// the kit's renderer at two pixels per point, and the mouse and keyboard turned into the phone's
// touches and typing.
//
// - A press and release without moving is a tap at that point, exactly as Interaction::tapAt
//   taps (hit testing, tap recognisers, alerts modal).
// - A press that moves more than a few points inside a scroll view drags its content with the
//   pointer, and the release lets go (the scroll view pages or settles as a finger would leave
//   it).
// - Typed text goes into the text field being edited (as much of it as the field's keyboard
//   type can type, TextField.h); Backspace deletes, Return is the return key.
// - Tab moves editing to the screen's next text field, Shift-Tab to the previous one, in the
//   order the screen lays them out (top to bottom, then left to right), round from the last to
//   the first; only fields a person can reach count (shown, enabled, on screen, not under an
//   alert). With none being edited, Tab starts at the first field.
// - F1 shows or hides the panel set with setPanel, drawn over the screen; while it shows, the
//   pointer reaches only the panel. Escape hides it.
//
// Drawing: a repeating run-loop timer takes the window's events without waiting for them
// (kPumpInterval; kIdlePumpInterval once the window has been left alone for kIdleAfter, until
// the next event or frame) and draws a frame only when something on screen may have changed: a layer or view
// changed (displayChangeCount, Layer.h), an animation is in flight, or the panel came or went.
// Nothing else draws: a screen that stands still costs the polling of the events alone. The
// frame is put on the window's own surface (no OpenGL is loaded), scaled to the window's size
// with its proportions kept; the window's picture is replaced only when the new frame differs.
//
// While a window is open the keyboard is the desktop's (KeyboardPlacement::Desktop): it takes no
// room on the screen. The window leaves the desktop's screensaver alone: the screen may blank and
// lock while it is open, as with any other window that plays nothing.
//
// Main thread only, with a run loop installed (real or manual time: the tests drive it on the
// manual clock). Closing the window stops the run loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Clock.h"
#include "kit/core/Geometry.h"
#include "kit/render/Bitmap.h"

namespace kit {

class Timer;
class View;

class DesktopWindow {
public:
    static constexpr double kPumpInterval = 1.0 / 60;
    // After this long without events or frames, the events are taken at the idle pace.
    static constexpr double kIdleAfter = 1.0;
    static constexpr double kIdlePumpInterval = 1.0 / 20;
    // A press that moves this far (points) becomes a drag.
    static constexpr double kDragThreshold = 8;

    struct Options {
        std::string title = "NuBrisa";
        // The window's size in pixels for each point; none: 2 when the display has room for the
        // whole screen at that size, else 1. The picture is always drawn at 2 and scaled.
        std::optional<int> zoom;
        // Where the window's top-left corner goes on the display; none: centred.
        std::optional<Point> position;
    };

    // Why no window was opened.
    enum class OpenFailure {
        // No display: none named (DISPLAY and WAYLAND_DISPLAY unset), or the one named could
        // not be opened.
        noDisplay,
        // The display is there, the window could not be made or drawn on.
        window,
    };

    // Opens the window on the display (DISPLAY or WAYLAND_DISPLAY). None, with `error` telling
    // why and `failure` what failed, when no window can be opened.
    static std::unique_ptr<DesktopWindow> open(const Options& options, std::string* error,
                                               OpenFailure* failure = nullptr);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // The panel shown over the screen on F1 (a view of the screen's size or smaller, placed by
    // its frame); null removes it.
    void setPanel(std::shared_ptr<View> panel);
    bool isPanelShown() const;
    void showPanel(bool shown);

    // Takes the pending events and draws if needed, as each timer tick does.
    void pump();
    // Draws the current frame now and puts it on the window.
    void redraw();
    // The last frame put on the window (device pixels, 640 x 1136).
    const Bitmap* lastFrame() const;
    // The SDL window id, for events made by tests.
    unsigned int windowId() const;
    // How many frames have been drawn since the window opened (each drawing of the screen, put
    // on the window or found unchanged).
    std::uint64_t framesDrawn() const;

private:
    struct State;
    explicit DesktopWindow(std::unique_ptr<State> state);
    void schedulePump();

    std::unique_ptr<State> state_;
    std::shared_ptr<Timer> timer_;
    bool idlePace_ = false;
    TimePoint lastBusy_{};
};

}  // namespace kit
