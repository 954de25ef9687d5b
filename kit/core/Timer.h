#pragma once
// A timer on the main run loop, following the platform's rules.
//
// - Made by one of two factories, scheduleRepeating and scheduleOneShot, and scheduled at once:
//   its first fire date is the interval from now. The callback runs on the main thread, as the
//   loop is run, and receives the timer.
// - The loop keeps a scheduled timer alive until it is invalidated (the app's handle is not
//   needed for it to fire). invalidate() stops it for good: the callback never runs again and
//   is released; this is safe from inside the callback itself and from any thread. A timer
//   whose loop is uninstalled becomes invalid too.
// - A one-shot timer is invalid as soon as it fires: inside its own callback isValid() already
//   answers false.
// - A repeating timer keeps its phase: after a firing its next fire date is the first point on
//   its interval grid after the current time, so a late timer fires once and skips the firings it
//   missed. Intervals below 0.1 ms count as 0.1 ms.
// - setFireDate(t) moves the next firing to t: Timer::distantFuture() pauses the timer, a date of
//   now (or earlier) makes it fire at the next turn of the loop, then on its interval.
// - fire() runs the callback at once on the calling thread: a one-shot timer is then invalid; a
//   repeating one keeps its schedule. An invalid timer's fire() does nothing.
// - Timers firing at the same time fire in the order in which their fire dates were set, in line
//   with main-queue work of the same due time (see RunLoop).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "kit/core/Clock.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/core/Value.h"

namespace kit {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // `userInfo` travels with the timer for callbacks that read it (userInfo()).
    static std::shared_ptr<Timer> scheduleRepeating(double intervalSeconds, Callback callback, Value userInfo = {});
    static std::shared_ptr<Timer> scheduleOneShot(double delaySeconds, Callback callback, Value userInfo = {});

    // A fire date that never comes: setting it pauses a timer.
    static TimePoint distantFuture();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void fire();
    bool isValid() const;
    void invalidate();

    void setFireDate(TimePoint date);
    // The next firing (distantFuture() while paused); for an invalid timer, the last one it had.
    TimePoint fireDate() const;

    const Value& userInfo() const { return userInfo_; }

private:
    friend class RunLoopImplementation;
    enum class Repeats { No, Yes };

    Timer(Repeats repeats, Duration interval, Callback callback, Value userInfo);
    static std::shared_ptr<Timer> schedule(Repeats repeats, double seconds, Callback callback, Value userInfo);

    const Repeats repeats_;
    const Duration interval_;
    const Value userInfo_;
    std::weak_ptr<RunLoopImplementation> loop_;

    // Written under the loop's lock; read freely.
    std::atomic<bool> valid_{false};
    std::atomic<Clock::rep> fireDate_{0};
    // Guarded by the loop's lock.
    std::shared_ptr<Callback> callback_;
    std::optional<ScheduleKey> key_;
};

}  // namespace kit
