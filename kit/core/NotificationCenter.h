#pragma once
// App-wide notifications by name, as the platform's notification centre.
//
// - addObserver registers a block for a name, optionally only for one object; it answers a token.
//   The owner form also records an owner so that removeObserver(owner) removes all of that
//   owner's observers at once (the app's "remove me from everything").
// - post delivers synchronously, on the posting thread, to the observers registered for that
//   name whose object filter is empty or equal to the posted object, in the order they were added.
//   post, addObserver and removeObserver are safe from any thread.
// - An observer may add or remove observers (itself included) while a post is being delivered:
//   an observer removed during a delivery is not called for the rest of it, nor ever afterwards;
//   one added during a delivery is called from the next post on. (A removal made on another thread
//   while an observer's call has already begun cannot stop that call.)
// - Blocks are called with no lock held, so they may post in turn.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/core/ObserverToken.h"
#include "kit/core/Value.h"

namespace kit {

// The object of a notification: none, the identity of an object (the poster, a screen), or a
// value (a text, a number). Pointers to objects become identities; texts and numbers values.
class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(const void* identity) : identity_(identity) {}  // NOLINT: implicit by design.
    template <typename T>
        requires(!std::is_pointer_v<std::decay_t<T>> || std::is_same_v<std::decay_t<T>, const char*> ||
                 std::is_same_v<std::decay_t<T>, char*>) &&
                (!std::is_same_v<std::remove_cvref_t<T>, NotificationObject>) &&
                std::is_constructible_v<Value, T>
    NotificationObject(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit by design.

    // An identity, or nullptr when the object is a value or none.
    const void* identity() const { return identity_; }
    // The value; null when the object is an identity or none.
    const Value& value() const { return value_; }
    bool isNone() const { return identity_ == nullptr && value_.is_null(); }

    bool operator==(const NotificationObject& other) const {
        return identity_ == other.identity_ && value_ == other.value_;
    }

private:
    const void* identity_ = nullptr;
    Value value_;
};

struct Notification {
    std::string name;
    NotificationObject object;
    Value userInfo;
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    using Token = ObserverToken<NotificationCenter>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre the app's notifications go through.
    static NotificationCenter& defaultCenter();

    // `object` none observes every poster; otherwise only posts with an equal object.
    Token addObserver(std::string name, NotificationObject object, Block block);
    Token addObserver(const void* owner, std::string name, NotificationObject object, Block block);

    void post(std::string name, NotificationObject object = {}, Value userInfo = {});

    void removeObserver(Token token);
    // Removes every observer added with `owner`.
    void removeObserver(const void* owner);

private:
    struct Observer;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace kit
