#pragma once
// The machinery behind RunLoop: one schedule of main-queue work and timers, ordered by due time
// and then by the order in which each entry was scheduled. Two implementations differ only in how
// time passes:
// - RealTimeRunLoop: time is the system clock and waiting means sleeping until the next entry is
//   due or new work arrives. Serial queues run on their own threads.
// - ManualClockRunLoop: time is virtual and moves only as the loop is run; waiting for the next
//   entry means jumping to its due time. Serial queues keep their work in this same schedule and
//   it runs on the loop's thread, in due order with everything else.
//
// Every member may be called from any thread except the run operations (runFor, runUntil, run),
// which belong to the loop's thread. User work (tasks, timer callbacks) is never run, and never
// destroyed, while the schedule's lock is held, so it may freely post, schedule or invalidate.
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kit/core/Clock.h"
#include "kit/core/Task.h"

namespace kit {

class Timer;
struct QueueState;

// Position of an entry in a schedule: earlier due first, then the order in which entries were
// added (each schedule numbers its entries under its own lock), so equal due times run FIFO.
struct ScheduleKey {
    TimePoint due;
    std::uint64_t sequence = 0;
    auto operator<=>(const ScheduleKey&) const = default;
};

class RunLoopImplementation : public std::enable_shared_from_this<RunLoopImplementation> {
public:
    RunLoopImplementation(const RunLoopImplementation&) = delete;
    RunLoopImplementation& operator=(const RunLoopImplementation&) = delete;
    virtual ~RunLoopImplementation();

    virtual TimePoint now() const = 0;
    // True when serial queues hand their work to this loop instead of running their own threads.
    virtual bool runsSerialQueues() const = 0;

    void setThread(std::thread::id thread);
    std::thread::id thread() const;

    // Adds work due at `due`. With `queue` set the work belongs to that serial queue (manual clock
    // only); otherwise it is main-queue work. Dropped once the loop has been shut down.
    void post(TimePoint due, Task task, std::shared_ptr<QueueState> queue = nullptr);

    void runFor(Duration duration);
    bool runUntil(const std::function<bool()>& predicate, std::chrono::steady_clock::duration realTimeout);
    void run();
    void stop();

    // Semaphore waits on the loop's thread (manual clock): runs serial-queue work due up to
    // `deadline`, in order, advancing time to each, until `done` answers true; main-queue work and
    // timers wait. Time ends at `deadline` when `done` never held. Answers the last `done`.
    bool runSerialQueuesUntil(const std::function<bool()>& done, TimePoint deadline);

    // Drops the not yet started work of a serial queue that is going away.
    void dropQueueWork(const QueueState* queue);

    // Drops all pending work, invalidates every timer and refuses further work. Idempotent.
    void shutdown();

protected:
    RunLoopImplementation() = default;

    // Lets time pass towards `until`: a real loop sleeps until then or until woken by new work;
    // a manual loop moves its clock forward to `until` at once. Called with `lock` held.
    virtual void advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) = 0;
    // Sleeps until new work arrives or `realDeadline` passes; a real loop also wakes when its next
    // entry falls due (`nextDue`). Called with `lock` held.
    virtual void waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point realDeadline,
                             std::optional<TimePoint> nextDue) = 0;

    // Notified whenever work is added, timers change or stop() is called.
    std::condition_variable wake_;

private:
    friend class Timer;

    enum class Pick { Everything, SerialQueuesOnly };

    struct Entry {
        Task task;
        std::shared_ptr<QueueState> queue;
        std::shared_ptr<Timer> timer;
    };

    // One piece of work taken off the schedule, ready to run outside the lock.
    struct Work {
        Task task;
        std::shared_ptr<QueueState> queue;
        std::shared_ptr<Timer> timer;
        std::shared_ptr<std::function<void(Timer&)>> callback;
    };

    std::optional<Work> takeNext(Pick pick, TimePoint limit);
    std::optional<TimePoint> nextDue(Pick pick) const;
    void execute(Work& work);
    bool isOnLoopThread() const;

    // Timer support, called by Timer with the lock not held.
    bool addTimer(const std::shared_ptr<Timer>& timer);
    void setFireDate(Timer& timer, TimePoint date);
    void removeTimer(Timer& timer);
    void insertTimerLocked(Timer& timer, TimePoint date);
    void unscheduleTimerLocked(Timer& timer);

    ScheduleKey nextKeyLocked(TimePoint due) { return ScheduleKey{due, nextSequence_++}; }
    bool eligibleLocked(const Entry& entry, Pick pick) const;

    mutable std::mutex mutex_;
    std::map<ScheduleKey, Entry> schedule_;
    std::uint64_t nextSequence_ = 0;
    // Every valid timer, paused ones included: the loop keeps its timers alive, as the platform does.
    std::map<const Timer*, std::shared_ptr<Timer>> timers_;
    std::thread::id thread_;
    bool closed_ = false;
    bool stopRequested_ = false;
};

}  // namespace kit
