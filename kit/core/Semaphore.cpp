/*
 * Keeps a mutex-guarded count: signal() raises it and wakes one waiter, and wait() takes one
 * either by blocking on the condition variable or, on the serial-queue loop's own thread, by
 * running that loop until tryTake() succeeds.
 */
#include "kit/core/Semaphore.h"

#include <algorithm>
#include <thread>

#include "kit/core/Clock.h"
#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"

namespace kit {

Semaphore::Semaphore(int value) : value_(value) {}

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++value_;
    }
    signalled_.notify_one();
}

bool Semaphore::tryTake() {
    std::lock_guard lock(mutex_);
    if (value_ <= 0) return false;
    --value_;
    return true;
}

bool Semaphore::wait(double timeoutSeconds) {
    // Negative timeouts become zero, so wait(-1) checks the count only once and does not block.
    Duration timeout = std::max(fromSeconds(timeoutSeconds), Duration::zero());
    auto loop = RunLoop::implementation();
    if (loop && loop->runsSerialQueues() && loop->thread() == std::this_thread::get_id()) {
        return loop->runSerialQueuesUntil([this] { return tryTake(); }, loop->now() + timeout);
    }
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return value_ > 0; })) return false;
    --value_;
    return true;
}

}  // namespace kit
