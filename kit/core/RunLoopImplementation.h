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
#include <string>
#include <thread>

#include "kit/core/Clock.h"
#include "kit/core/Task.h"

namespace kit {

class Timer;
struct QueueState;
class RunLoopImplementation;

// Work of the test's world in flight that the manual clock waits for (see
// RunLoopImplementation::hold); releases its hold when destroyed. Empty when made on a loop that
// keeps no holds (real time) or on none.
class TimeHold {
public:
    TimeHold() = default;
    TimeHold(TimeHold&& other) noexcept;
    TimeHold& operator=(TimeHold&& other) noexcept;
    ~TimeHold();
    TimeHold(const TimeHold&) = delete;
    TimeHold& operator=(const TimeHold&) = delete;

    void release();
    explicit operator bool() const { return id_ != 0; }
    // Names the hold for RunLoopImplementation::waitExcused; unique in the process, 0 when empty.
    std::uint64_t id() const { return id_; }

private:
    friend class RunLoopImplementation;
    TimeHold(std::weak_ptr<RunLoopImplementation> loop, std::uint64_t id) : loop_(std::move(loop)), id_(id) {}

    std::weak_ptr<RunLoopImplementation> loop_;
    std::uint64_t id_ = 0;
};

// The header in which a request of the test's world carries the id of its hold, so that a server
// of that world which delays its answer on purpose excuses that hold alone (waitExcused).
inline constexpr const char* kTimeHoldHeader = "X-Time-Hold";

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
    // Runs the work due now, and what work in flight posts, until nothing is due and nothing is
    // in flight (manual clock; delayed answers included); time does not move.
    void runUntilIdle();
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

    // Mock time waits for the world. On the manual clock, while a hold lives (a transfer to a
    // server of the test's own world, say), virtual time does not move: a run operation that would
    // let time pass first waits in real time for every hold to be released, running main-queue work
    // that other threads post meanwhile at the present time. A wait that lasts longer than
    // kHoldBound of real time is a stall: the holds still outstanding are reported through the stall
    // handler by the `what` they were taken with, stop holding, and time goes on. Each hold's bound
    // counts from when it began to hold time (taken, or its last excuse ended), whatever the loop ran
    // meanwhile. The real-time loop keeps no holds and answers an empty one. May be called from any
    // thread.
    static constexpr std::chrono::seconds kHoldBound{30};
    TimeHold hold(std::string what);
    // True when this loop keeps holds (the manual clock): a caller whose hold's name costs work
    // asks first.
    virtual bool keepsHolds() const { return false; }
    // Tests of the stall itself only: a shorter bound than kHoldBound.
    void setHoldBoundForTesting(std::chrono::steady_clock::duration bound);

    // For another thread of the test's world that takes `duration` of real time over an answer on
    // purpose (a stand-in server's delayed reply, a hang): blocks the calling thread that long,
    // while on the manual clock the hold `hold` (TimeHold::id of its own request's hold; 0 or a hold
    // already released: none) is excused, so that virtual time goes on meanwhile as the test lets it.
    // Every other hold keeps holding time. Answers true when the time has passed; false when
    // `interrupted` answered true (looked at whenever interruptExcusedWaits is called) or the loop was
    // shut down.
    bool waitExcused(std::uint64_t hold, std::chrono::steady_clock::duration duration,
                     const std::function<bool()>& interrupted);
    // Makes every excused wait look at its `interrupted` again.
    void interruptExcusedWaits();

    // Called, outside the loop's lock, with a text naming what a stalled wait was waiting for.
    // Process-wide; the default writes a log line. Tests make it a failure of the running test.
    using StallHandler = std::function<void(const std::string& what)>;
    // Answers the handler it replaces.
    static StallHandler setStallHandler(StallHandler handler);

protected:
    RunLoopImplementation() = default;

    // Lets time pass towards `until`: a real loop sleeps until then or until woken by new work;
    // a manual loop moves its clock forward to `until` at once. Called with `lock` held.
    virtual void advanceTo(std::unique_lock<std::mutex>& lock, TimePoint until) = 0;
    // Sleeps until new work arrives or `realDeadline` passes; a real loop also wakes when its next
    // entry falls due (`nextDue`). Called with `lock` held.
    virtual void waitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point realDeadline,
                             std::optional<TimePoint> nextDue) = 0;

    // Notified whenever work is added, timers change, holds or excused waits change or stop() is called.
    std::condition_variable wake_;
    // Notified whenever virtual time moves (manual clock), excused waits are interrupted or the loop is
    // shut down.
    std::condition_variable timeMoved_;

    // Manual clock, with the lock held: waits while holds that no excused wait excuses are outstanding.
    // Answers false, at once, when work was scheduled meanwhile (the caller runs it at the present
    // time before time moves); true when nothing holds time any more.
    // With Excuses::Ignore, it also waits for holds that an excused wait excuses.
    enum class Excuses { Honour, Ignore };
    bool waitForHolds(std::unique_lock<std::mutex>& lock, Excuses excuses = Excuses::Honour);
    // True while holds are outstanding that no excused wait excuses, with the lock held.
    bool holdsTimeLocked(Excuses excuses = Excuses::Honour) const;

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
    void releaseHold(std::uint64_t id);
    friend class TimeHold;

    mutable std::mutex mutex_;
    std::map<ScheduleKey, Entry> schedule_;
    std::uint64_t nextSequence_ = 0;
    // Every valid timer, paused ones included: the loop keeps its timers alive, as the platform does.
    std::map<const Timer*, std::shared_ptr<Timer>> timers_;
    struct Hold {
        std::string what;
        // When the hold began to hold time: taken, or its last excuse ended. Its bound counts from here.
        std::chrono::steady_clock::time_point since;
        // Excused waits under way for it; it holds no time while there are any (Excuses::Honour).
        std::size_t excuses = 0;
        bool expired = false;
    };
    static bool holdsTime(const Hold& hold, Excuses excuses);
    std::map<std::uint64_t, Hold> holds_;
    std::chrono::steady_clock::duration holdBound_ = kHoldBound;
    std::thread::id thread_;
    bool closed_ = false;
    bool stopRequested_ = false;
};

}  // namespace kit
