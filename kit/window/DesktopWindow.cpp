#include "kit/window/DesktopWindow.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Timer.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

constexpr int kPictureScale = 2;
constexpr int kPixelWidth = static_cast<int>(Screen::kWidth) * kPictureScale;
constexpr int kPixelHeight = static_cast<int>(Screen::kHeight) * kPictureScale;

// Whether a shown layer of the tree changes as time goes by: an animation in flight. Hidden
// layers are not drawn, and an animation that ended and stays attached changes nothing.
bool animates(const Layer& layer) {
    if (layer.isHidden()) return false;
    if (layer.hasAnimationsInFlight()) return true;
    for (const auto& sublayer : layer.sublayers()) {
        if (animates(*sublayer)) return true;
    }
    return false;
}

// The part of a window of `width` x `height` pixels where the picture goes: as large as fits,
// its proportions kept, centred.
struct Placement {
    double x = 0, y = 0, scale = 1;
};

Placement placementIn(int width, int height) {
    Placement p;
    if (width <= 0 || height <= 0) return p;
    p.scale = std::min(static_cast<double>(width) / kPixelWidth,
                       static_cast<double>(height) / kPixelHeight);
    p.x = std::floor((width - kPixelWidth * p.scale) / 2);
    p.y = std::floor((height - kPixelHeight * p.scale) / 2);
    return p;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const int stride = cairo_image_surface_get_stride(sa);
    if (a.width() != b.width() || a.height() != b.height() ||
        stride != cairo_image_surface_get_stride(sb))
        return false;
    return std::memcmp(cairo_image_surface_get_data(sa), cairo_image_surface_get_data(sb),
                       static_cast<std::size_t>(stride) * a.height()) == 0;
}

// A display variable's value as it can be shown on a line of its own.
std::string shown(const char* value) {
    std::string text;
    for (const char* c = value; *c && text.size() < 200; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        text += byte < 0x20 || byte == 0x7f ? '?' : *c;
    }
    return text;
}

// Why no display took the window: none is named, or the one named (DISPLAY, WAYLAND_DISPLAY)
// could not be opened, which is another fault (a display gone, a name mistyped, no right to it).
std::string missingDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasX11 = x11 && *x11;
    const bool hasWayland = wayland && *wayland;
    if (hasX11 && hasWayland) {
        return "neither the display \"" + shown(x11) + "\" (DISPLAY) nor \"" + shown(wayland) +
               "\" (WAYLAND_DISPLAY) could be opened";
    }
    if (hasX11) return "the display \"" + shown(x11) + "\" (DISPLAY) could not be opened";
    if (hasWayland) return "the display \"" + shown(wayland) + "\" (WAYLAND_DISPLAY) could not be opened";
    return "DISPLAY and WAYLAND_DISPLAY are unset";
}

// Whether a person can reach `field` to edit it: shown, enabled and touchable up to the root,
// some of it on screen and inside every view above it that clips, and not under an alert.
bool reachable(const TextField& field) {
    if (!field.canBecomeFirstResponder() || !Interaction::isVisible(field)) return false;
    if (auto alert = Interaction::topAlert(); alert && !field.isDescendantOf(alert.get())) return false;
    Rect shown = field.convertRectTo(field.bounds(), nullptr);
    auto clip = [&shown](const Rect& to) {
        const double x = std::max(shown.minX(), to.minX()), y = std::max(shown.minY(), to.minY());
        shown = Rect{x, y, std::max(0.0, std::min(shown.maxX(), to.maxX()) - x),
                     std::max(0.0, std::min(shown.maxY(), to.maxY()) - y)};
    };
    clip({0, 0, Screen::kWidth, Screen::kHeight});
    for (const View* view = field.superview().get(); view; view = view->superview().get()) {
        if (!view->isUserInteractionEnabled()) return false;
        if (view->clipsToBounds()) clip(view->convertRectTo(view->bounds(), nullptr));
    }
    return !shown.isEmpty();
}

// Moves editing from `current` (null: none being edited) to the next text field of the key window
// (the previous one when not `forward`) in the order the screen lays them out: top to bottom, then
// left to right, by their frames on screen; round from the last to the first. With none being
// edited, the first (or the last) starts. A field whose delegate refuses to begin editing is
// passed over.
void moveEditing(const std::shared_ptr<TextField>& current, bool forward) {
    auto root = Window::keyWindow();
    if (!root) return;
    root->layoutIfNeeded();
    struct Place {
        std::shared_ptr<TextField> field;
        Rect frame;
    };
    // The field being edited has its place in the order even where it cannot be reached.
    std::vector<Place> order;
    for (auto& field : Interaction::findViews<TextField>(root)) {
        if (field == current || reachable(*field))
            order.push_back({field, field->convertRectTo(field->bounds(), nullptr)});
    }
    std::stable_sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
        if (a.frame.minY() != b.frame.minY()) return a.frame.minY() < b.frame.minY();
        return a.frame.minX() < b.frame.minX();
    });
    const int count = static_cast<int>(order.size());
    int at = forward ? -1 : count;
    for (int i = 0; i < count; ++i) {
        if (order[i].field == current) at = i;
    }
    for (int step = 1; step <= count; ++step) {
        const int next = ((forward ? at + step : at - step) % count + count) % count;
        if (order[next].field == current) break;
        if (order[next].field->becomeFirstResponder()) return;
    }
}

}  // namespace

struct DesktopWindow::State {
    SDL_Window* window = nullptr;

    std::shared_ptr<View> panel;
    bool panelShown = false;

    // The press under way: where it began (points), and the scroll view it drags once it moves.
    struct Press {
        Point start;
        std::weak_ptr<ScrollView> scrollView;
        Point startOffset;
        bool dragging = false;
        bool onPanel = false;
    };
    std::optional<Press> press;

    // Something that is not a view's change asks for a frame (the panel shown or hidden).
    bool dirty = true;
    // The window's picture must be put on it again (exposed, resized).
    bool needsPresent = false;
    // What the last frame was drawn from: the change count after drawing, and the key window.
    std::uint64_t drawnChanges = 0;
    const View* drawnRoot = nullptr;
    std::uint64_t framesDrawn = 0;
    std::optional<Bitmap> frame;
    KeyboardPlacement keyboardBefore = KeyboardPlacement::OnScreen;

    ~State() {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A window position in pixels to the screen's points, through where the picture lies.
    Point toPoints(int x, int y) const {
        int width = kPixelWidth, height = kPixelHeight;
        if (window) SDL_GetWindowSize(window, &width, &height);
        const Placement p = placementIn(width, height);
        return {(x - p.x) / p.scale / kPictureScale, (y - p.y) / p.scale / kPictureScale};
    }

    void mouseDown(Point point) {
        Press next;
        next.start = point;
        next.onPanel = panelShown && panel;
        if (!next.onPanel) {
            auto root = Window::keyWindow();
            if (root) {
                root->layoutIfNeeded();
                for (auto view = root->hitTest(point); view; view = view->superview()) {
                    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
                    if (scroll && scroll->isScrollEnabled()) {
                        next.scrollView = scroll;
                        next.startOffset = scroll->contentOffset();
                        break;
                    }
                }
            }
        }
        press = next;
    }

    void mouseMoved(Point point) {
        if (!press || press->onPanel) return;
        auto scroll = press->scrollView.lock();
        if (!scroll) return;
        const double dx = point.x - press->start.x;
        const double dy = point.y - press->start.y;
        if (!press->dragging) {
            if (std::hypot(dx, dy) < kDragThreshold) return;
            // Alerts are modal: nothing under one scrolls.
            auto alert = Interaction::topAlert();
            if (alert && !scroll->isDescendantOf(alert.get())) return;
            if (!Interaction::isVisible(*scroll) || !scroll->beginDragging()) return;
            press->dragging = true;
        }
        scroll->dragTo({press->startOffset.x - dx, press->startOffset.y - dy});
    }

    void mouseUp(Point point) {
        if (!press) return;
        Press ended = *press;
        press.reset();
        if (ended.dragging) {
            if (auto scroll = ended.scrollView.lock()) scroll->endDragging();
            return;
        }
        if (ended.onPanel) {
            tapPanel(point);
            return;
        }
        Interaction::tapAt(point);
    }

    // The panel lies outside the app's views: a tap reaches it even while an app alert is up.
    void tapPanel(Point point) {
        if (!panel) return;
        panel->layoutIfNeeded();
        const Point local{point.x - panel->frame().x(), point.y - panel->frame().y()};
        auto hit = panel->hitTest(local);
        if (!hit) return;
        // The panel is a root of its own: touches are in its coordinates.
        const std::vector<Touch> touches{Touch{local, 1}};
        hit->touchesBegan(touches);
        hit->touchesEnded(touches);
    }

    static std::shared_ptr<TextField> editedField() {
        return std::dynamic_pointer_cast<TextField>(View::firstResponder());
    }

    void handle(const SDL_Event& event, bool& panelToggle) {
        switch (event.type) {
        case SDL_QUIT:
            RunLoop::stop();
            break;
        case SDL_WINDOWEVENT:
            // Exposed, resized, shown: the picture goes on the window again; it is the same.
            needsPresent = true;
            break;
        // Input changes the screen through the views it reaches, which count their changes.
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) mouseDown(toPoints(event.button.x, event.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (press) mouseMoved(toPoints(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) mouseUp(toPoints(event.button.x, event.button.y));
            break;
        case SDL_TEXTINPUT:
            // The field being edited takes the text one character at a time, as typed.
            if (auto field = editedField()) Interaction::typeText(field, event.text.text);
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
            case SDLK_F1: panelToggle = true; break;
            case SDLK_ESCAPE:
                if (panelShown) panelToggle = true;
                break;
            case SDLK_BACKSPACE:
                if (auto field = editedField()) field->deleteBackward();
                break;
            case SDLK_TAB:
                moveEditing(editedField(), (event.key.keysym.mod & KMOD_SHIFT) == 0);
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (auto field = editedField()) field->pressReturn();
                break;
            default: break;
            }
            break;
        default: break;
        }
    }

    Bitmap render() {
        auto root = Window::keyWindow();
        Bitmap picture(kPixelWidth, kPixelHeight);
        if (root) {
            root->layoutIfNeeded();
            picture = ViewRenderer::render(*root, kPictureScale);
        }
        if (panelShown && panel) {
            panel->layoutIfNeeded();
            Bitmap overlay = ViewRenderer::render(*panel, kPictureScale);
            cairo_t* cr = cairo_create(picture.surface());
            cairo_set_source_surface(cr, overlay.surface(), panel->frame().x() * kPictureScale,
                                     panel->frame().y() * kPictureScale);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        return picture;
    }

    // Puts the frame on the window's own surface, scaled to the window with its proportions
    // kept, black around it.
    void present() {
        needsPresent = false;
        if (!frame) return;
        SDL_Surface* target = SDL_GetWindowSurface(window);
        if (!target) {
            kit::logf("DesktopWindow: the window has no surface to draw on: %s", SDL_GetError());
            return;
        }
        cairo_surface_t* picture = frame->surface();
        cairo_surface_flush(picture);
        const Placement p = placementIn(target->w, target->h);
        const Uint32 format = target->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            // Cairo's own pixel layout: the picture is scaled (smoothly) straight into it.
            if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
            cairo_surface_t* onWindow = cairo_image_surface_create_for_data(
                static_cast<unsigned char*>(target->pixels), CAIRO_FORMAT_RGB24, target->w,
                target->h, target->pitch);
            cairo_t* cr = cairo_create(onWindow);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
            cairo_translate(cr, p.x, p.y);
            cairo_scale(cr, p.scale, p.scale);
            cairo_set_source_surface(cr, picture, 0, 0);
            if (p.scale != 1) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(onWindow);
            if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        } else {
            // Any other layout: SDL converts and scales.
            SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
                cairo_image_surface_get_data(picture), kPixelWidth, kPixelHeight, 32,
                cairo_image_surface_get_stride(picture), SDL_PIXELFORMAT_ARGB8888);
            if (!source) return;
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            SDL_Rect place{static_cast<int>(p.x), static_cast<int>(p.y),
                           static_cast<int>(std::lround(kPixelWidth * p.scale)),
                           static_cast<int>(std::lround(kPixelHeight * p.scale))};
            SDL_BlitScaled(source, nullptr, target, &place);
            SDL_FreeSurface(source);
        }
        SDL_UpdateWindowSurface(window);
    }

    bool animating() const {
        if (unfinishedAnimationCount() == 0) return false;
        auto root = Window::keyWindow();
        if (root && animates(*root->layer())) return true;
        return panelShown && panel && animates(*panel->layer());
    }

    // Draws when something on screen may have changed; the window's picture changes only with
    // the frame.
    void tick(bool force) {
        auto root = Window::keyWindow();
        const bool due = force || dirty || !frame || displayChangeCount() != drawnChanges ||
                         root.get() != drawnRoot || animating();
        if (!due) {
            if (needsPresent) present();
            return;
        }
        dirty = false;
        Bitmap next = render();
        ++framesDrawn;
        // Laying out while drawing counts as changes; they are in this frame already.
        drawnChanges = displayChangeCount();
        drawnRoot = root.get();
        if (frame && samePixels(*frame, next)) {
            if (needsPresent || force) present();
            return;
        }
        frame = std::move(next);
        present();
    }
};

std::unique_ptr<DesktopWindow> DesktopWindow::open(const Options& options, std::string* error,
                                                   OpenFailure* failure) {
    auto fail = [error, failure](OpenFailure what, const std::string& why) -> std::unique_ptr<DesktopWindow> {
        if (error) *error = why;
        if (failure) *failure = what;
        return nullptr;
    };
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // SDL keeps the screen from blanking while its video runs (the ScreenSaver service's Inhibit
    // on the session bus, then a show of user activity every few seconds), as a game or a film
    // wants. A companion app standing on the desktop has no reason to: the screen blanks and
    // locks as the user set it.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The frame is drawn by Cairo already: it goes on the window's own surface, and SDL is not
    // to bring in OpenGL (Mesa's software rasteriser, LLVM and their threads) to copy it there.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!std::getenv("SDL_VIDEODRIVER")) {
            return fail(OpenFailure::noDisplay, "no display for the window (" + missingDisplay() + ")");
        }
        return fail(OpenFailure::noDisplay, std::string("no display for the window: ") + SDL_GetError());
    }
    // Without a display SDL may settle for a driver that shows nothing; only asked for by name
    // (SDL_VIDEODRIVER) is that a window.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(OpenFailure::noDisplay, "no display for the window (" + missingDisplay() + ")");
    }
    auto state = std::make_unique<State>();

    int zoom = options.zoom.value_or(kPictureScale);
    if (!options.zoom) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h < kPixelHeight) zoom = 1;
    }
    zoom = std::max(1, zoom);
    const int x = options.position ? static_cast<int>(options.position->x) : SDL_WINDOWPOS_CENTERED;
    const int y = options.position ? static_cast<int>(options.position->y) : SDL_WINDOWPOS_CENTERED;
    state->window = SDL_CreateWindow(options.title.c_str(), x, y,
                                     static_cast<int>(Screen::kWidth) * zoom,
                                     static_cast<int>(Screen::kHeight) * zoom,
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!state->window) {
        return fail(OpenFailure::window, std::string("the window could not be made: ") + SDL_GetError());
    }
    if (!SDL_GetWindowSurface(state->window)) {
        return fail(OpenFailure::window, std::string("the window cannot be drawn: ") + SDL_GetError());
    }
    SDL_StartTextInput();
    state->keyboardBefore = Keyboard::placement();
    Keyboard::setPlacement(KeyboardPlacement::Desktop);

    std::unique_ptr<DesktopWindow> desktop(new DesktopWindow(std::move(state)));
    desktop->lastBusy_ = RunLoop::now();
    desktop->schedulePump();
    desktop->redraw();
    return desktop;
}

DesktopWindow::DesktopWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopWindow::~DesktopWindow() {
    if (timer_) timer_->invalidate();
    SDL_StopTextInput();
    Keyboard::setPlacement(state_->keyboardBefore);
}

void DesktopWindow::setPanel(std::shared_ptr<View> panel) {
    state_->panel = std::move(panel);
    if (!state_->panel) state_->panelShown = false;
    state_->dirty = true;
}

bool DesktopWindow::isPanelShown() const { return state_->panelShown; }

std::uint64_t DesktopWindow::framesDrawn() const { return state_->framesDrawn; }

void DesktopWindow::showPanel(bool shown) {
    state_->panelShown = shown && state_->panel;
    state_->press.reset();
    state_->dirty = true;
}

void DesktopWindow::pump() {
    SDL_Event event;
    bool panelToggle = false;
    bool busy = false;
    while (SDL_PollEvent(&event)) {
        busy = true;
        state_->handle(event, panelToggle);
        if (panelToggle) {
            showPanel(!state_->panelShown);
            panelToggle = false;
        }
    }
    const std::uint64_t framesBefore = state_->framesDrawn;
    state_->tick(false);
    busy = busy || state_->framesDrawn != framesBefore || state_->press.has_value();

    // A window left alone is asked for its events less often; the first event or frame brings
    // the quick pace back.
    const TimePoint now = RunLoop::now();
    if (busy) lastBusy_ = now;
    const bool idle = toSeconds(now - lastBusy_) >= kIdleAfter;
    if (idle != idlePace_) {
        idlePace_ = idle;
        schedulePump();
    }
}

void DesktopWindow::schedulePump() {
    if (timer_) timer_->invalidate();
    // The timer dies with the window (invalidated in the destructor), so `self` outlives it.
    timer_ = Timer::scheduleRepeating(idlePace_ ? kIdlePumpInterval : kPumpInterval,
                                      [self = this](Timer&) { self->pump(); });
}

void DesktopWindow::redraw() { state_->tick(true); }

const Bitmap* DesktopWindow::lastFrame() const { return state_->frame ? &*state_->frame : nullptr; }

unsigned int DesktopWindow::windowId() const { return SDL_GetWindowID(state_->window); }

}  // namespace kit
