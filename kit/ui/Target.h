#pragma once
// Helpers for handing a method of a screen or view to a control, a timer or a gesture, so that
// it is called only while its object lives (a weak reference, never a raw `this`).
//
//     button->addTarget(kit::weakSelf(this), &LoginScreen::loginAction,
//     kit::ControlEvent::TouchUpInside);
#include <concepts>
#include <functional>
#include <memory>

#include "kit/core/WeakPtr.h"

namespace kit {

// A weak reference to `self` as its own class. `self` must already be owned by a std::shared_ptr
// (so not inside its constructor).
template <typename T>
std::weak_ptr<T> weakSelf(T* self) {
    return std::static_pointer_cast<T>(self->shared_from_this());
}

// A callable that runs `method` on the target while it lives and does nothing afterwards.
template <typename T, typename C, typename... Args>
requires std::derived_from<T, C> std::function<void(Args...)> weakCall(std::weak_ptr<T> target,
                                                                       void (C::*method)(Args...)) {
    return [target = std::move(target), method](Args... args) {
        if (auto self = target.lock()) (self.get()->*method)(args...);
    };
}

template <typename T, typename C, typename... Args>
requires std::derived_from<T, C> std::function<void(Args...)> weakCall(WeakPtr<T> target,
                                                                       void (C::*method)(Args...)) {
    return [target = std::move(target), method](Args... args) {
        if (auto* self = target.get()) (self->*method)(args...);
    };
}

}  // namespace kit
