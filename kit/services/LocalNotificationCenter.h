#pragma once
// The app's local notifications (notices shown to the user by the app itself), as the phone's
// notification service shows them. Nothing is drawn here: the centre keeps the notices that are
// on screen, records every presentation and cancellation in order, and logs each.
//
// Safe from any thread; a notice asked for on a background queue is on screen when
// presentNow() returns.
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

struct LocalNotification {
    std::string alertBody;
    // A sound resource of the app's package; empty for a silent notice.
    std::string soundName;
    // Handed back to the app when the notice is delivered or tapped; null for none.
    Value userInfo;
    friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

class LocalNotificationCenter {
public:
    enum class Action { Presented, CancelledAll };

    struct Record {
        Action action;
        // The notice presented; empty for a cancellation.
        LocalNotification notification;
        friend bool operator==(const Record&, const Record&) = default;
    };

    // The process's centre, which the app uses.
    static LocalNotificationCenter& shared();

    LocalNotificationCenter() = default;
    LocalNotificationCenter(const LocalNotificationCenter&) = delete;
    LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

    // Shows `notification` at once, next to the app's notices already on screen.
    void presentNow(LocalNotification notification);
    // Removes every pending or shown notice of the app.
    void cancelAll();

    // The app's notices on screen, oldest first.
    std::vector<LocalNotification> shown() const;
    // Every presentation and cancellation so far, in order.
    std::vector<Record> history() const;

    // For tests: forgets what is shown and the history.
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<LocalNotification> shown_;
    std::vector<Record> history_;
};

}  // namespace kit
