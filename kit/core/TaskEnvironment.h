#pragma once
// Test helper: installs a fresh main run loop for its lifetime and removes it at the end, so that
// each test starts with an empty main queue, no timers and, by default, a manual clock at a fixed
// date. Make it the first member of a fixture (or the first local of a test), so that it outlives
// every object that schedules work.
//
//     kit::TaskEnvironment env;           // manual clock
//     auto timer = kit::Timer::scheduleOneShot(2.0, ...);
//     env.runFor(2.0);                    // the timer has fired; no real time has passed
//
// On destruction every pending task is dropped and every timer made invalid (see
// RunLoop::uninstall); serial queues keep nothing of their manual-clock work either.
#include <functional>

#include "kit/core/Clock.h"
#include "kit/core/ManualClockRunLoop.h"

namespace kit {

class TaskEnvironment {
public:
    enum class TimeSource { ManualClock, RealTime };

    explicit TaskEnvironment(TimeSource source = TimeSource::ManualClock);
    // A manual clock that starts at `start`.
    explicit TaskEnvironment(TimePoint start);
    ~TaskEnvironment();

    TaskEnvironment(const TaskEnvironment&) = delete;
    TaskEnvironment& operator=(const TaskEnvironment&) = delete;

    // Shorthands for the RunLoop operations of the same names.
    void runFor(double seconds) const;
    void runUntilIdle() const;
    bool runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) const;
    TimePoint now() const;
    // Loop time passed since this environment was installed.
    double elapsedSeconds() const;

private:
    TimePoint start_;
};

}  // namespace kit
