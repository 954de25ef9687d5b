#pragma once
// The test loop: virtual time that moves only while the loop is run (RunLoop::runFor jumps from
// one due entry to the next), and serial queues whose work runs on the loop's own thread, in due
// order with the main queue and the timers. Time does not move while work of the test's world is
// in flight (RunLoopImplementation::hold): the loop waits for it in real time, within a bound.
// Nothing else depends on real time except RunLoop::runUntil's bound.
#include <atomic>

#include "kit/core/RunLoopImplementation.h"

namespace kit {

class ManualClockRunLoop final : public RunLoopImplementation {
public:
    explicit ManualClockRunLoop(TimePoint start = defaultStart());

    // A fixed date, 2016-03-01 00:00:00 UTC, so that test runs agree on every date they see.
    static TimePoint defaultStart();

    TimePoint now() const override;
    bool runsSerialQueues() const override { return true; }
    bool keepsHolds() const override { return true; }

protected:
    void advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) override;
    void waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point realDeadline,
                     std::optional<TimePoint> nextDue) override;

private:
    std::atomic<Clock::rep> now_;
};

}  // namespace kit
