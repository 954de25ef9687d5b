#pragma once
// The on-screen keyboard. It comes up when a text input view becomes first responder and goes
// down when the last one resigns; each change is posted on the default notification centre,
// synchronously, before the change of responder is over:
//   willShowNotification / willHideNotification, no object, user info
//   {frameBeginKey: {x, y, width, height}, frameEndKey: {...}, durationKey: seconds}.
// On the phone (KeyboardPlacement::OnScreen, the default) the keyboard is 216 points high and
// spans the screen's width at its bottom edge. In the desktop window the keyboard is the
// desktop's (KeyboardPlacement::Desktop): it takes no room on the screen, and both frames of its
// notifications are empty, so nothing moves out of its way. Moving from one text field to
// another keeps it up and posts nothing.
#include "kit/core/Geometry.h"
#include "kit/core/Value.h"

namespace kit {

enum class KeyboardPlacement { OnScreen, Desktop };

class Keyboard {
public:
    static constexpr const char* willShowNotification = "KeyboardWillShowNotification";
    static constexpr const char* willHideNotification = "KeyboardWillHideNotification";
    static constexpr const char* frameBeginKey = "KeyboardFrameBegin";
    static constexpr const char* frameEndKey = "KeyboardFrameEnd";
    static constexpr const char* durationKey = "KeyboardAnimationDuration";
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    Keyboard() = delete;

    static KeyboardPlacement placement();
    static void setPlacement(KeyboardPlacement placement);

    static bool isVisible();
    // The keyboard's frame on screen while it is up; empty for the desktop's keyboard.
    static Rect shownFrame();
    // A frame from a notification's user info; an empty rectangle when the entry is missing or
    // not a frame.
    static Rect frameFromUserInfo(const Value& userInfo, const char* key);

private:
    friend class View;
    static void post(bool show);
};

}  // namespace kit
