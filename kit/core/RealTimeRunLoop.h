#pragma once
// The production loop: time is the system clock, the loop sleeps until its next entry is due or
// new work is posted, and serial queues run on threads of their own.
#include "kit/core/RunLoopImplementation.h"

namespace kit {

class RealTimeRunLoop final : public RunLoopImplementation {
public:
    RealTimeRunLoop() = default;

    TimePoint now() const override;
    bool runsSerialQueues() const override { return false; }

protected:
    void advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) override;
    void waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point realDeadline,
                     std::optional<TimePoint> nextDue) override;
};

}  // namespace kit
