/*
 * Builds timers, registers them with the installed run loop and runs their callbacks. schedule()
 * clamps the interval, stamps the first fire date and hands the timer to the loop, which owns the
 * scheduling state. invalidate() and setFireDate() delegate to the loop. fire() copies the
 * callback under the loop's mutex before calling it, so invalidation from the callback or from
 * another thread cannot free it mid-call.
 */
#include "kit/core/Timer.h"

#include <algorithm>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// The platform's floor for repeating intervals: a zero interval would fire without end.
constexpr Duration minimumInterval = std::chrono::microseconds(100);

}  // namespace

Timer::Timer(Repeats repeats, Duration interval, Callback callback, Value userInfo)
    : repeats_(repeats),
      interval_(interval),
      userInfo_(std::move(userInfo)),
      callback_(std::make_shared<Callback>(std::move(callback))) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduleRepeating(double intervalSeconds, Callback callback, Value userInfo) {
    return schedule(Repeats::Yes, intervalSeconds, std::move(callback), std::move(userInfo));
}

std::shared_ptr<Timer> Timer::scheduleOneShot(double delaySeconds, Callback callback, Value userInfo) {
    return schedule(Repeats::No, delaySeconds, std::move(callback), std::move(userInfo));
}

std::shared_ptr<Timer> Timer::schedule(Repeats repeats, double seconds, Callback callback, Value userInfo) {
    // Negative delays become zero, and a repeating timer is then raised to the floor, so
    // scheduleRepeating(0, ...) repeats every 100 microseconds.
    Duration interval = std::max(fromSeconds(seconds), Duration::zero());
    if (repeats == Repeats::Yes) interval = std::max(interval, minimumInterval);
    std::shared_ptr<Timer> timer(new Timer(repeats, interval, std::move(callback), std::move(userInfo)));
    auto loop = RunLoop::implementation();
    if (!loop) {
        log("kit::Timer: no run loop installed; the timer will never fire");
        // The fire date is still set from the system clock so that fireDate() has an answer, but
        // valid_ keeps its initial false because no loop takes the timer.
        timer->fireDate_ = (systemNow() + interval).time_since_epoch().count();
        return timer;
    }
    timer->loop_ = loop;
    timer->fireDate_ = (loop->now() + interval).time_since_epoch().count();
    loop->addTimer(timer);
    return timer;
}

TimePoint Timer::distantFuture() { return TimePoint::max(); }

void Timer::fire() {
    auto loop = loop_.lock();
    if (!loop || !valid_) return;
    // Holding the timer and its callback keeps both alive while the callback runs, even when the
    // callback invalidates the timer or drops the app's last handle to it.
    auto self = shared_from_this();
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(loop->mutex_);
        callback = callback_;
    }
    // Invalidating before the call means a one-shot timer already reads isValid() as false inside
    // its own callback.
    if (repeats_ == Repeats::No) invalidate();
    if (callback && *callback) (*callback)(*this);
}

bool Timer::isValid() const { return valid_; }

void Timer::invalidate() {
    if (auto loop = loop_.lock()) loop->removeTimer(*this);
}

void Timer::setFireDate(TimePoint date) {
    if (auto loop = loop_.lock()) loop->setFireDate(*this, date);
}

TimePoint Timer::fireDate() const { return TimePoint(Duration(fireDate_.load())); }

}  // namespace kit
