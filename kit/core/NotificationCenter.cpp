#include "kit/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace kit {

struct NotificationCenter::Observer {
    std::uint64_t id;
    const void* owner;
    std::string name;
    NotificationObject object;
    Block block;
    // Set under the centre's lock on removal and read just before each call, so that an observer
    // removed during a delivery is skipped for the rest of it.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed by objects that die while the program ends.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, NotificationObject object, Block block) {
    return addObserver(nullptr, std::move(name), std::move(object), std::move(block));
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, std::string name,
                                                          NotificationObject object, Block block) {
    auto observer = std::make_shared<Observer>();
    observer->owner = owner;
    observer->name = std::move(name);
    observer->object = std::move(object);
    observer->block = std::move(block);
    std::lock_guard lock(mutex_);
    observer->id = nextId_++;
    observers_.push_back(observer);
    return Token(observer->id);
}

void NotificationCenter::post(std::string name, NotificationObject object, Value userInfo) {
    Notification notification{std::move(name), std::move(object), std::move(userInfo)};
    std::vector<std::shared_ptr<Observer>> recipients;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->name != notification.name) continue;
            if (!observer->object.isNone() && !(observer->object == notification.object)) continue;
            recipients.push_back(observer);
        }
    }
    // The shared references keep each block alive while it runs, even if it removes itself.
    for (const auto& observer : recipients) {
        if (observer->removed) continue;
        if (observer->block) observer->block(notification);
    }
}

void NotificationCenter::removeObserver(Token token) {
    if (!token.isValid()) return;
    std::shared_ptr<Observer> removed;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [&](const auto& observer) { return observer->id == token.id_; });
    if (it == observers_.end()) return;
    (*it)->removed = true;
    // Released after the lock (declared before it): the block's captures may remove observers too.
    removed = std::move(*it);
    observers_.erase(it);
}

void NotificationCenter::removeObserver(const void* owner) {
    if (!owner) return;
    std::vector<std::shared_ptr<Observer>> removed;
    std::lock_guard lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        if ((*it)->owner == owner) {
            (*it)->removed = true;
            removed.push_back(std::move(*it));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kit
