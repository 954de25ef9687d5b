#pragma once
// Registration for remote (push) notifications with the phone's notification service. There is
// no such service here: a registration is recorded, and the device token, a failure or a push
// message reach the app when a test (or a program) hands them to the application delegate.
// Safe from any thread.
#include <mutex>
#include <vector>

#include "kit/core/Flags.h"

namespace kit {

enum class RemoteNotificationType : unsigned { Badge = 1, Sound = 2, Alert = 4 };
template <>
struct IsFlagEnum<RemoteNotificationType> : std::true_type {};

class RemoteNotifications {
public:
    static RemoteNotifications& shared();

    RemoteNotifications() = default;
    RemoteNotifications(const RemoteNotifications&) = delete;
    RemoteNotifications& operator=(const RemoteNotifications&) = delete;

    void registerForRemoteNotificationTypes(RemoteNotificationType types);
    // Every registration so far, in order.
    std::vector<RemoteNotificationType> registrations() const;

    // For tests: forgets the registrations.
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<RemoteNotificationType> registrations_;
};

}  // namespace kit
