/*
 * Routes the static RunLoop calls to the one installed implementation, kept behind a mutex in a
 * slot that is never freed. Posting works from any thread. Run operations first pass
 * loopForRunning, which refuses when nothing is installed or the caller is not the main thread.
 * That is the thread recorded at install, excluding serial-queue work running on it.
 */
#include "kit/core/RunLoop.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "kit/core/Log.h"
#include "kit/core/QueueState.h"
#include "kit/core/RunLoopImplementation.h"

namespace kit {

namespace {

struct Installation {
    std::mutex mutex;
    std::shared_ptr<RunLoopImplementation> loop;
};

// Never destroyed: objects with static lifetime (shared services holding queues or timers) may
// reach the loop while the program ends.
Installation& installation() {
    static auto* state = new Installation;
    return *state;
}

// Answers null after a log line, so each run operation becomes a no-op.
std::shared_ptr<RunLoopImplementation> loopForRunning(const char* operation) {
    auto loop = RunLoop::implementation();
    if (!loop) {
        logf("kit::RunLoop::%s: no run loop installed", operation);
        return nullptr;
    }
    if (!RunLoop::isMainThread()) {
        logf("kit::RunLoop::%s: called off the main thread; ignored", operation);
        return nullptr;
    }
    return loop;
}

}  // namespace

void RunLoop::install(std::shared_ptr<RunLoopImplementation> implementation) {
    // The thread is recorded before the loop becomes visible, so isMainThread never sees the new
    // loop without it.
    if (implementation) implementation->setThread(std::this_thread::get_id());
    std::shared_ptr<RunLoopImplementation> previous;
    {
        std::lock_guard lock(installation().mutex);
        previous = std::exchange(installation().loop, std::move(implementation));
    }
    // Shut down outside the lock, because destructors of dropped work that called implementation()
    // would otherwise deadlock.
    if (previous) previous->shutdown();
}

void RunLoop::uninstall() { install(nullptr); }

std::shared_ptr<RunLoopImplementation> RunLoop::implementation() {
    std::lock_guard lock(installation().mutex);
    return installation().loop;
}

void RunLoop::post(Task task) { postAfter(0, std::move(task)); }

void RunLoop::postAfter(double seconds, Task task) {
    auto loop = implementation();
    if (!loop) {
        log("kit::RunLoop: no run loop installed; a posted task was dropped");
        return;
    }
    // Negative delays clamp to zero, so postAfter(-3, t) is due at the loop's now().
    loop->post(loop->now() + std::max(fromSeconds(seconds), Duration::zero()), std::move(task));
}

void RunLoop::runFor(double seconds) {
    if (auto loop = loopForRunning("runFor")) loop->runFor(std::max(fromSeconds(seconds), Duration::zero()));
}

void RunLoop::runUntilIdle() {
    if (auto loop = loopForRunning("runUntilIdle")) loop->runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) {
    auto loop = loopForRunning("runUntil");
    // With no usable loop nothing can run, so the answer is the predicate's current value.
    if (!loop) return predicate();
    auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::max(fromSeconds(realTimeoutSeconds), Duration::zero()));
    return loop->runUntil(predicate, timeout);
}

void RunLoop::run() {
    if (auto loop = loopForRunning("run")) loop->run();
}

void RunLoop::stop() {
    if (auto loop = implementation()) loop->stop();
}

TimePoint RunLoop::now() { return Clock::now(); }

bool RunLoop::isMainThread() {
    auto loop = implementation();
    return loop && loop->thread() == std::this_thread::get_id() && QueueState::current() == nullptr;
}

}  // namespace kit
