#pragma once
// The app's local notifications (notices shown to the user by the app itself), as the phone's
// notification service shows them. The centre keeps the notices that are on screen, records
// every presentation and cancellation in order, and logs each. Drawing them is a presenter's
// work: with none installed (tests, the tour, a desktop without a notification service) the log
// line is all the user gets; on a desktop the program installs one that shows them there.
//
// Safe from any thread; a notice asked for on a background queue is recorded when presentNow()
// returns, and handed to the presenter at once on that thread.
#include <memory>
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

// Shows notices where the user sees them. Called on whichever thread the centre is asked on, in
// the order of the requests, never with the centre's lock held.
class LocalNotificationPresenter {
public:
    virtual ~LocalNotificationPresenter() = default;
    virtual void present(const LocalNotification& notification) = 0;
    // Removes every notice this presenter has shown.
    virtual void cancelAll() = 0;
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

    // Installs the presenter that shows the notices from now on; nullptr goes back to the log
    // line alone.
    void setPresenter(std::shared_ptr<LocalNotificationPresenter> presenter);
    std::shared_ptr<LocalNotificationPresenter> presenter() const;

    // For tests: forgets what is shown and the history (the presenter stays).
    void reset();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LocalNotificationPresenter> presenter_;
    std::vector<LocalNotification> shown_;
    std::vector<Record> history_;
};

}  // namespace kit
