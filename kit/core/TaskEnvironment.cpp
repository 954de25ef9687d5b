/*
 * Installs a real-time or manual-clock run loop on construction, records its starting time and
 * uninstalls it on destruction; the run and time methods forward to RunLoop's static operations on
 * whichever loop is currently installed.
 */
#include "kit/core/TaskEnvironment.h"

#include "kit/core/RealTimeRunLoop.h"
#include "kit/core/RunLoop.h"

namespace kit {

TaskEnvironment::TaskEnvironment(TimeSource source) {
    if (source == TimeSource::RealTime) {
        RunLoop::install(std::make_shared<RealTimeRunLoop>());
    } else {
        RunLoop::install(std::make_shared<ManualClockRunLoop>());
    }
    // This is read after install, so the start is the new loop's own clock reading.
    start_ = RunLoop::now();
}

TaskEnvironment::TaskEnvironment(TimePoint start) : start_(start) {
    RunLoop::install(std::make_shared<ManualClockRunLoop>(start));
}

TaskEnvironment::~TaskEnvironment() { RunLoop::uninstall(); }

void TaskEnvironment::runFor(double seconds) const { RunLoop::runFor(seconds); }

void TaskEnvironment::runUntilIdle() const { RunLoop::runUntilIdle(); }

bool TaskEnvironment::runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) const {
    return RunLoop::runUntil(predicate, realTimeoutSeconds);
}

TimePoint TaskEnvironment::now() const { return RunLoop::now(); }

double TaskEnvironment::elapsedSeconds() const { return toSeconds(RunLoop::now() - start_); }

}  // namespace kit
