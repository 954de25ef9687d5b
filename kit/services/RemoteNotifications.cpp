/*
 * Keeps, under one mutex, every notification-type set the app registers, in call order and with
 * repeats, so tests can read it back or clear it; nothing is sent anywhere.
 */
#include "kit/services/RemoteNotifications.h"

namespace kit {

RemoteNotifications& RemoteNotifications::shared() {
    static RemoteNotifications notifications;
    return notifications;
}

void RemoteNotifications::registerForRemoteNotificationTypes(RemoteNotificationType types) {
    std::lock_guard lock(mutex_);
    registrations_.push_back(types);
}

std::vector<RemoteNotificationType> RemoteNotifications::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

void RemoteNotifications::reset() {
    std::lock_guard lock(mutex_);
    registrations_.clear();
}

}  // namespace kit
