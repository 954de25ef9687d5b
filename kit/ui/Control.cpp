/*
 * Holds the enabled, selected, highlighted and tracking flags and turns touch callbacks into
 * events sent to the registered actions. A touch begins tracking and highlights; moves set the
 * highlight by whether the first touch is inside; end and cancel stop tracking before their event
 * is sent. Each flag setter returns early when nothing changes, else marks layout and display
 * dirty and then calls stateChanged for subclasses.
 */
#include "kit/ui/Control.h"

namespace kit {

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Disabling clears highlight and tracking directly, not through setHighlighted, so one
    // stateChanged covers both; a touch in progress then ends or cancels without sending an event.
    if (!enabled) {
        highlighted_ = false;
        tracking_ = false;
    }
    setNeedsLayout();
    setNeedsDisplay();
    stateChanged();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsLayout();
    setNeedsDisplay();
    stateChanged();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsLayout();
    setNeedsDisplay();
    stateChanged();
}

// Flags combine: highlighted and selected give Highlighted|Selected, which Button resolves through
// its lookup order.
ControlState Control::state() const {
    ControlState state = ControlState::Normal;
    if (highlighted_) state = state | ControlState::Highlighted;
    if (!enabled_) state = state | ControlState::Disabled;
    if (selected_) state = state | ControlState::Selected;
    return state;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
    horizontalAlignment_ = alignment;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
    verticalAlignment_ = alignment;
    setNeedsLayout();
}

void Control::addAction(Action action, ControlEvent events) {
    // An empty callable is dropped, so sendActions never calls an empty function.
    if (action) actions_.push_back({std::move(action), events});
}

void Control::removeAllActions() { actions_.clear(); }

bool Control::hasActions(ControlEvent events) const {
    for (const auto& registration : actions_) {
        if (intersects(registration.events, events)) return true;
    }
    return false;
}

void Control::sendActions(ControlEvent events) {
    // An action may remove this control from its screen or drop the screen itself.
    auto self = shared_from_this();
    // Iterates a copy, so actions that add or remove registrations affect only later sends.
    auto actions = actions_;
    for (auto& registration : actions) {
        if (intersects(registration.events, events)) registration.action(*this);
    }
}

bool Control::touchInside(const std::vector<Touch>& touches) const {
    // Only the first touch counts; no touches counts as outside.
    return !touches.empty() && bounds().contains(touches.front().locationIn(*this));
}

void Control::touchesBegan(const std::vector<Touch>& touches) {
    if (!enabled_) {
        View::touchesBegan(touches);
        return;
    }
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& touches) {
    if (!enabled_ || !tracking_) {
        View::touchesMoved(touches);
        return;
    }
    const bool inside = touchInside(touches);
    setHighlighted(inside);
    sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const std::vector<Touch>& touches) {
    if (!enabled_ || !tracking_) {
        View::touchesEnded(touches);
        return;
    }
    // Tracking and highlight are cleared before the event, so its actions see the control at rest.
    tracking_ = false;
    setHighlighted(false);
    sendActions(touchInside(touches) ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch>& touches) {
    // Unlike moved and ended, this checks only tracking_; disabling already clears it.
    if (!tracking_) {
        View::touchesCancelled(touches);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchCancel);
}

}  // namespace kit
