#include "kit/core/ManualClockRunLoop.h"

namespace kit {

ManualClockRunLoop::ManualClockRunLoop(TimePoint start) : now_(start.time_since_epoch().count()) {}

TimePoint ManualClockRunLoop::defaultStart() { return TimePoint(std::chrono::seconds(1456790400)); }

TimePoint ManualClockRunLoop::now() const { return TimePoint(Duration(now_.load())); }

void ManualClockRunLoop::advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) {
    if (until <= now()) return;
    // Work in flight comes first; what it posts runs at the present time.
    if (!waitForHolds(lock)) return;
    // The distant future is never reached: jumping there would leave no room for later dates.
    if (until == TimePoint::max()) return;
    if (until > now()) {
        now_ = until.time_since_epoch().count();
        timeMoved_.notify_all();
    }
}

void ManualClockRunLoop::waitForWork(std::unique_lock<std::mutex>& lock,
                                     std::chrono::steady_clock::time_point realDeadline, std::optional<TimePoint>) {
    // Virtual time stands still: only work posted by other threads can end this wait early.
    wake_.wait_until(lock, realDeadline);
}

}  // namespace kit
