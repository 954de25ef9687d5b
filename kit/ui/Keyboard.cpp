/*
 * Reports the on-screen keyboard's frames and whether it is visible, and posts the will-show and
 * will-hide notifications. gPlacement decides the frames: on the desktop both frames are empty
 * rectangles. Visibility comes from the current first responder, so no state of its own has to be
 * reset.
 */
#include "kit/ui/Keyboard.h"

#include "kit/core/NotificationCenter.h"
#include "kit/ui/Screen.h"
#include "kit/ui/View.h"

namespace kit {

namespace {

Value frameValue(const Rect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

KeyboardPlacement gPlacement = KeyboardPlacement::OnScreen;

// Just below the bottom of the screen; with a screen 568 points tall, the frame starts at y 568.
Rect hiddenFrame() {
    if (gPlacement == KeyboardPlacement::Desktop) return {};
    const Rect screen = Screen::bounds();
    return {0, screen.height(), screen.width(), Keyboard::kHeight};
}

}  // namespace

KeyboardPlacement Keyboard::placement() { return gPlacement; }

void Keyboard::setPlacement(KeyboardPlacement placement) { gPlacement = placement; }

bool Keyboard::isVisible() {
    // Derived from the responder, so no state outlives the views of a test.
    auto responder = View::firstResponder();
    return responder && responder->needsKeyboard();
}

Rect Keyboard::shownFrame() {
    if (gPlacement == KeyboardPlacement::Desktop) return {};
    const Rect screen = Screen::bounds();
    return {0, screen.height() - kHeight, screen.width(), kHeight};
}

Rect Keyboard::frameFromUserInfo(const Value& userInfo, const char* key) {
    const Value* frame = lookup(userInfo, key);
    // A missing key, or a value that is not an object, gives an empty rectangle.
    if (!frame || !frame->is_object()) return {};
    return {doubleValue(frame->value("x", Value())), doubleValue(frame->value("y", Value())),
            doubleValue(frame->value("width", Value())),
            doubleValue(frame->value("height", Value()))};
}

void Keyboard::post(bool show) {
    // Showing goes from the hidden frame to the shown one, and hiding from the shown frame to the
    // hidden one.
    const Rect begin = show ? hiddenFrame() : shownFrame();
    const Rect end = show ? shownFrame() : hiddenFrame();
    NotificationCenter::defaultCenter().post(show ? willShowNotification : willHideNotification, {},
                                             Value{{frameBeginKey, frameValue(begin)},
                                                   {frameEndKey, frameValue(end)},
                                                   {durationKey, kAnimationDuration}});
}

}  // namespace kit
