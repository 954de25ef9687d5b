#pragma once
// Weak pointers for objects with a single owner (screens, services), in the style of Chromium's
// base::WeakPtr: a callback that may outlive its target holds a WeakPtr and does nothing once the
// target is gone.
//
//     class Screen {
//         ...
//         kit::WeakPtrFactory<Screen> weakFactory_{this};  // last member: dies first
//     };
//
//     queue.async([weak = weakFactory_.getWeakPtr()] {
//         kit::RunLoop::post([weak] {
//             if (auto self = weak.lock()) self->show();  // a reply for a screen that is gone is dropped
//         });
//     });
//
// Threading rule: a WeakPtr may be copied and passed to any thread, but checked (get, lock, bool)
// and followed only on the thread that owns the target, where the target is also destroyed; a
// check there cannot be overtaken by the destruction. lock() therefore gives a plain pointer and
// does not extend the target's life. Objects already held in std::shared_ptr can use
// std::weak_ptr instead.
//
// The factory is the owner's last member so that its destructor, which invalidates every weak
// pointer, runs before any other member is destroyed.
#include <atomic>
#include <concepts>
#include <memory>

namespace kit {

namespace detail {

struct WeakFlag {
    std::atomic<bool> alive{true};
};

}  // namespace detail

template <typename T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}  // NOLINT: implicit, as for other pointers.

    // A WeakPtr to a base class, from one to a derived class (a delegate interface, say).
    template <typename U>
        requires std::convertible_to<U*, T*>
    WeakPtr(const WeakPtr<U>& other)  // NOLINT: implicit, as for other pointers.
        : flag_(other.flag_), target_(other.target_) {}

    // The target, or nullptr once it is gone.
    T* get() const { return flag_ && flag_->alive ? target_ : nullptr; }
    // Same as get(); reads well in the reply idiom `if (auto self = weak.lock())`.
    T* lock() const { return get(); }

    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    void reset() {
        flag_.reset();
        target_ = nullptr;
    }

private:
    template <typename U>
    friend class WeakPtr;
    template <typename U>
    friend class WeakPtrFactory;

    WeakPtr(std::shared_ptr<const detail::WeakFlag> flag, T* target) : flag_(std::move(flag)), target_(target) {}

    std::shared_ptr<const detail::WeakFlag> flag_;
    T* target_ = nullptr;
};

template <typename T>
class WeakPtrFactory {
public:
    explicit WeakPtrFactory(T* owner) : owner_(owner), flag_(std::make_shared<detail::WeakFlag>()) {}
    ~WeakPtrFactory() { invalidateWeakPtrs(); }

    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

    WeakPtr<T> getWeakPtr() const { return WeakPtr<T>(flag_, owner_); }

    // Every weak pointer handed out so far goes null; later ones work again.
    void invalidateWeakPtrs() {
        flag_->alive = false;
        flag_ = std::make_shared<detail::WeakFlag>();
    }

    bool hasWeakPtrs() const { return flag_.use_count() > 1; }

private:
    T* owner_;
    std::shared_ptr<detail::WeakFlag> flag_;
};

}  // namespace kit
