/*
 * Gives the production loop system-clock time and its sleeps, both on the inherited wake_
 * condition, so posted work cuts a sleep short. The calling run operation checks the schedule
 * again after each return.
 */
#include "kit/core/RealTimeRunLoop.h"

#include <algorithm>
#include <chrono>

namespace kit {

namespace {

// Long sleeps are cut into pieces so that a change of the system clock is noticed.
constexpr Duration longestSleep = std::chrono::minutes(1);

}  // namespace

TimePoint RealTimeRunLoop::now() const { return systemNow(); }

void RealTimeRunLoop::advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) {
    if (until == TimePoint::max()) {
        wake_.wait(lock);
        return;
    }
    Duration remaining = until - now();
    if (remaining <= Duration::zero()) return;
    wake_.wait_for(lock, std::min(remaining, longestSleep));
}

void RealTimeRunLoop::waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point realDeadline,
                                  std::optional<TimePoint> nextDue) {
    auto until = realDeadline;
    if (nextDue) {
        auto steadyNow = std::chrono::steady_clock::now();
        Duration remaining = std::max(*nextDue - now(), Duration::zero());
        // The earlier time wins. With the next entry 2 ms away and a 5 ms deadline, it sleeps
        // until steadyNow plus 2 ms; an overdue entry gives zero.
        if (remaining < realDeadline - steadyNow) until = steadyNow + remaining;
    }
    wake_.wait_until(lock, until);
}

}  // namespace kit
