#pragma once
// The main run loop: the one place where timers fire and main-queue work runs.
//
// The loop is a front over an implementation installed at start (RunLoopImplementation):
// RealTimeRunLoop in production and the demo, ManualClockRunLoop in tests (usually through
// TaskEnvironment). The thread that installs it is the main thread.
//
// Contract and ordering:
// - post(task) and postAfter(seconds, task) may be called from any thread; the task runs once,
//   on the main thread, when the loop is run and its due time has come. Work due at the same time
//   runs in the order it was posted (FIFO); timers firing at that time take their place in the same
//   order, by the moment their fire date was set.
// - runFor, runUntil and run must be called on the main thread (outside serial-queue work); a call
//   from anywhere else is logged and ignored. They may nest: a task may run the loop again.
// - With no loop installed, post and postAfter drop the task (with a log line) and now() is the
//   system time.
#include <functional>
#include <memory>

#include "kit/core/Clock.h"
#include "kit/core/Task.h"

namespace kit {

class RunLoopImplementation;

class RunLoop {
public:
    RunLoop() = delete;

    // Makes `implementation` the main loop, with the calling thread as the main thread. A loop
    // installed before is shut down first (see uninstall).
    static void install(std::shared_ptr<RunLoopImplementation> implementation);
    // Shuts the installed loop down: its pending work is dropped and every timer scheduled on it
    // becomes invalid. Afterwards no loop is installed.
    static void uninstall();
    static std::shared_ptr<RunLoopImplementation> implementation();

    // Queues `task` on the main queue, due now.
    static void post(Task task);
    // Queues `task` on the main queue, due `seconds` from now (negative counts as zero).
    static void postAfter(double seconds, Task task);

    // Runs everything that comes due during the next `seconds`, in order of due time, including
    // timers and work posted while running. Manual clock: virtual time advances to each due time
    // and ends exactly `seconds` later, at once. Real time: takes that long.
    static void runFor(double seconds);

    // Manual clock: runs the work due now and waits (in real time, within the bound of
    // RunLoopImplementation::hold) for work in flight, such as HTTP transfers, delayed answers
    // included, running what it posts, until nothing is due and nothing is in flight. Time does
    // not move. Real time: runs the work due now.
    static void runUntilIdle();

    // For replies from real sockets: runs main-queue work as it becomes due (manual clock: work
    // due at the current virtual time; time does not advance) until `predicate` holds or
    // `realTimeoutSeconds` of real time have passed. The predicate is checked after each piece of
    // work and every few milliseconds while idle, so it may also watch state set by other threads.
    // Answers whether the predicate held.
    static bool runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds);

    // Runs until stop() is called (the demo's main). On the manual clock it also returns when
    // nothing is left to run, since virtual time would otherwise race ahead for ever.
    static void run();
    // Makes the innermost run() return once the work in hand is done; safe from any thread. A stop
    // while no run() is under way makes the next run() return at once.
    static void stop();

    static TimePoint now();
    // True on the thread that runs the loop, outside the work of a serial Queue (which, on the
    // manual clock, runs on that same thread).
    static bool isMainThread();
};

}  // namespace kit
