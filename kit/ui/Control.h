#pragma once
// A control: a view that turns touches into events (touch-up inside above all) and sends them to
// the actions registered for them. A tap that ends inside the control sends TouchUpInside, one
// that ends outside TouchUpOutside; while a finger is down inside, the control is highlighted.
// A disabled control sends nothing and passes touches on to its superview.
//
// Actions are plain callables; addTarget wraps a method of an object held weakly, so an action
// for a screen that is gone does nothing.
#include <concepts>
#include <functional>
#include <memory>
#include <vector>

#include "kit/core/WeakPtr.h"
#include "kit/ui/View.h"

namespace kit {

enum class ControlEvent : unsigned {
    None = 0,
    TouchDown = 1 << 0,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllEvents = 0xFFFFFFFF,
};

template <>
struct IsFlagEnum<ControlEvent> : std::true_type {};

enum class ControlState : unsigned {
    Normal = 0,
    Highlighted = 1 << 0,
    Disabled = 1 << 1,
    Selected = 1 << 2,
};

template <>
struct IsFlagEnum<ControlState> : std::true_type {};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(const Rect& frame = {});

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    ControlState state() const;
    bool isTracking() const { return tracking_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

    void addAction(Action action, ControlEvent events);
    template <typename T, typename C>
    requires std::derived_from<T, C>
    void addTarget(std::weak_ptr<T> target, void (C::*method)(Control&), ControlEvent events) {
        addAction(
            [target = std::move(target), method](Control& sender) {
                if (auto self = target.lock()) (self.get()->*method)(sender);
            },
            events);
    }
    template <typename T, typename C>
    requires std::derived_from<T, C>
    void addTarget(std::weak_ptr<T> target, void (C::*method)(), ControlEvent events) {
        addAction(
            [target = std::move(target), method](Control&) {
                if (auto self = target.lock()) (self.get()->*method)();
            },
            events);
    }
    template <typename T, typename C>
    requires std::derived_from<T, C>
    void addTarget(WeakPtr<T> target, void (C::*method)(Control&), ControlEvent events) {
        addAction(
            [target = std::move(target), method](Control& sender) {
                if (auto* self = target.get()) (self->*method)(sender);
            },
            events);
    }
    template <typename T, typename C>
    requires std::derived_from<T, C>
    void addTarget(WeakPtr<T> target, void (C::*method)(), ControlEvent events) {
        addAction(
            [target = std::move(target), method](Control&) {
                if (auto* self = target.get()) (self->*method)();
            },
            events);
    }
    void removeAllActions();
    bool hasActions(ControlEvent events) const;

    // Runs the actions registered for any of `events`, in the order they were added.
    void sendActions(ControlEvent events);

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

protected:
    // Told after enabled, selected or highlighted changed.
    virtual void stateChanged() {}

private:
    struct Registration {
        Action action;
        ControlEvent events;
    };
    bool touchInside(const std::vector<Touch>& touches) const;

    std::vector<Registration> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::Center;
};

}  // namespace kit
