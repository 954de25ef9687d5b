#pragma once
// An observable property (key-value observation): a value whose observers are told of every set.
//
// - set() stores the value, then calls each observer with the old and the new value, in the order
//   they were added. Every set is told, even one that stores an equal value, as the platform does
//   for a plain property assignment.
// - Observers may remove themselves or others, add observers, or set the property again while
//   being told: a removed observer is not called for the rest of that set nor afterwards; an added
//   one is told from the next set on; a nested set is told in full before the outer one goes on.
// - Use it on one thread (the main thread for models shown on screen); it takes no lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kit/core/ObserverToken.h"

namespace kit {

template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T& oldValue, const T& newValue)>;

    using Token = ObserverToken<Observable>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        // Copies of both values: an observer that sets the property again must not change what
        // the observers after it are told.
        const T oldValue = std::exchange(value_, std::move(value));
        const T newValue = value_;
        auto recipients = observers_;
        for (const auto& entry : recipients) {
            if (!entry->removed) entry->observer(oldValue, newValue);
        }
    }

    Token observe(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{nextId_++, std::move(observer), false});
        observers_.push_back(entry);
        return Token(entry->id);
    }

    void removeObserver(Token token) {
        for (auto it = observers_.begin(); it != observers_.end(); ++it) {
            if ((*it)->id == token.id_) {
                (*it)->removed = true;
                // Kept alive by a running set() if the observer is removing itself.
                observers_.erase(it);
                return;
            }
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        Observer observer;
        bool removed;
    };

    T value_{};
    std::vector<std::shared_ptr<Entry>> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace kit
