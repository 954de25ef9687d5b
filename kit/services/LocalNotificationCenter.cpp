/*
 * Records, logs and forwards the app's local notices. presentNow and cancelAll change the
 * on-screen list and the history under one mutex and copy the presenter pointer there. They call
 * the presenter and log only after the lock is released, so a presenter that calls back into the
 * centre does not block on the non-recursive mutex. The readers return copies taken under the
 * lock.
 */
#include "kit/services/LocalNotificationCenter.h"

#include "kit/core/Log.h"

namespace kit {

LocalNotificationCenter& LocalNotificationCenter::shared() {
    // A function-local static is built once, on first use, and its initialisation is thread-safe.
    static LocalNotificationCenter center;
    return center;
}

void LocalNotificationCenter::presentNow(LocalNotification notification) {
    std::shared_ptr<LocalNotificationPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(notification);
        history_.push_back({Action::Presented, notification});
        // Holding its own reference keeps the presenter alive for the call below, even if
        // setPresenter swaps it out meanwhile.
        presenter = presenter_;
    }
    if (presenter) presenter->present(notification);
    kit::logf("Local notification presented: \"%s\"%s%s", notification.alertBody.c_str(),
              notification.soundName.empty() ? "" : " with sound ", notification.soundName.c_str());
}

void LocalNotificationCenter::cancelAll() {
    std::size_t removed = 0;
    std::shared_ptr<LocalNotificationPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        // This counts what is on screen now: three presentations and then cancelAll log 3, and a
        // second cancelAll logs 0 but is still recorded.
        removed = shown_.size();
        shown_.clear();
        // A cancellation record carries a default-constructed notice.
        history_.push_back({Action::CancelledAll, {}});
        presenter = presenter_;
    }
    if (presenter) presenter->cancelAll();
    kit::logf("Local notifications cancelled: %zu", removed);
}

std::vector<LocalNotification> LocalNotificationCenter::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<LocalNotificationCenter::Record> LocalNotificationCenter::history() const {
    std::lock_guard lock(mutex_);
    return history_;
}

void LocalNotificationCenter::setPresenter(std::shared_ptr<LocalNotificationPresenter> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

std::shared_ptr<LocalNotificationPresenter> LocalNotificationCenter::presenter() const {
    std::lock_guard lock(mutex_);
    return presenter_;
}

void LocalNotificationCenter::reset() {
    // The presenter is left in place.
    std::lock_guard lock(mutex_);
    shown_.clear();
    history_.clear();
}

}  // namespace kit
