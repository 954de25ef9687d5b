#include "kit/core/RunLoopImplementation.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/QueueState.h"
#include "kit/core/Timer.h"

namespace kit {

namespace {

constexpr auto predicatePollInterval = std::chrono::milliseconds(5);

std::mutex stallHandlerMutex;
RunLoopImplementation::StallHandler& stallHandler() {
    static auto* handler = new RunLoopImplementation::StallHandler;
    return *handler;
}

void reportStall(const std::string& what) {
    RunLoopImplementation::StallHandler handler;
    {
        std::lock_guard lock(stallHandlerMutex);
        handler = stallHandler();
    }
    if (handler) {
        handler(what);
    } else {
        logf("kit::RunLoop: %s", what.c_str());
    }
}

}  // namespace

TimeHold::TimeHold(TimeHold&& other) noexcept
    : loop_(std::move(other.loop_)), id_(std::exchange(other.id_, 0)) {}

TimeHold& TimeHold::operator=(TimeHold&& other) noexcept {
    if (this != &other) {
        release();
        loop_ = std::move(other.loop_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

TimeHold::~TimeHold() { release(); }

void TimeHold::release() {
    if (id_ == 0) return;
    if (auto loop = loop_.lock()) loop->releaseHold(id_);
    id_ = 0;
    loop_.reset();
}

RunLoopImplementation::StallHandler RunLoopImplementation::setStallHandler(StallHandler handler) {
    std::lock_guard lock(stallHandlerMutex);
    return std::exchange(stallHandler(), std::move(handler));
}

TimeHold RunLoopImplementation::hold(std::string what) {
    if (!keepsHolds()) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return {};
        // Unique in the process, so that an id sent with a request never names a hold of another loop.
        static std::atomic<std::uint64_t> nextHold{1};
        id = nextHold++;
        holds_.emplace(id, Hold{std::move(what), std::chrono::steady_clock::now()});
    }
    return TimeHold(weak_from_this(), id);
}

void RunLoopImplementation::setHoldBoundForTesting(std::chrono::steady_clock::duration bound) {
    std::lock_guard lock(mutex_);
    holdBound_ = bound;
}

void RunLoopImplementation::releaseHold(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        holds_.erase(id);
    }
    wake_.notify_all();
}

bool RunLoopImplementation::holdsTime(const Hold& hold, Excuses excuses) {
    return !hold.expired && (excuses == Excuses::Ignore || hold.excuses == 0);
}

bool RunLoopImplementation::holdsTimeLocked(Excuses excuses) const {
    return std::any_of(holds_.begin(), holds_.end(), [&](const auto& entry) { return holdsTime(entry.second, excuses); });
}

bool RunLoopImplementation::waitForHolds(std::unique_lock<std::mutex>& lock, Excuses excuses) {
    const std::uint64_t scheduled = nextSequence_;
    while (!closed_ && holdsTimeLocked(excuses)) {
        if (nextSequence_ != scheduled) return false;
        // Each hold's bound counts from when it began to hold time, not from this wait: work that
        // other threads keep posting ends this wait again and again, and must not put a stall off.
        const auto steadyNow = std::chrono::steady_clock::now();
        auto deadline = std::chrono::steady_clock::time_point::max();
        std::string what;
        for (auto& [id, hold] : holds_) {
            if (!holdsTime(hold, excuses)) continue;
            const auto due = hold.since + holdBound_;
            if (due > steadyNow) {
                deadline = std::min(deadline, due);
                continue;
            }
            hold.expired = true;
            what += what.empty() ? "" : "; ";
            what += hold.what;
        }
        if (!what.empty()) {
            const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(holdBound_).count();
            const std::string message = "virtual time waited " + std::to_string(milliseconds) +
                                        " ms of real time for work in flight that never ended, and moves on without it: " +
                                        what;
            lock.unlock();
            reportStall(message);
            lock.lock();
            continue;
        }
        wake_.wait_until(lock, deadline);
    }
    // What the work posted before it let go (its reply) runs first, at the present time.
    return nextSequence_ == scheduled;
}

bool RunLoopImplementation::waitExcused(std::uint64_t hold, std::chrono::steady_clock::duration duration,
                                        const std::function<bool()>& interrupted) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(mutex_);
    // Hold ids are never used twice: a hold not found now (released already, or none) is never
    // excused by this wait.
    if (auto found = holds_.find(hold); found != holds_.end()) ++found->second.excuses;
    wake_.notify_all();
    timeMoved_.wait_until(lock, deadline, [&] { return closed_ || interrupted(); });
    const bool waited = !closed_ && !interrupted();
    if (auto found = holds_.find(hold); found != holds_.end() && --found->second.excuses == 0) {
        // It holds time again from here: its answer is on its way.
        found->second.since = std::chrono::steady_clock::now();
    }
    lock.unlock();
    wake_.notify_all();
    return waited;
}

void RunLoopImplementation::interruptExcusedWaits() {
    { std::lock_guard lock(mutex_); }
    timeMoved_.notify_all();
}

RunLoopImplementation::~RunLoopImplementation() { shutdown(); }

void RunLoopImplementation::setThread(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    thread_ = thread;
}

std::thread::id RunLoopImplementation::thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
}

bool RunLoopImplementation::isOnLoopThread() const { return thread() == std::this_thread::get_id(); }

void RunLoopImplementation::post(TimePoint due, Task task, std::shared_ptr<QueueState> queue) {
    // Declared before the lock so that refused work is destroyed after the lock is released.
    Task refused;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            refused = std::move(task);
        } else {
            schedule_.emplace(nextKeyLocked(due), Entry{std::move(task), std::move(queue), nullptr});
        }
    }
    wake_.notify_all();
}

bool RunLoopImplementation::eligibleLocked(const Entry& entry, Pick pick) const {
    // A serial queue runs one task at a time: while one of its tasks is under way (and waits on a
    // semaphore, say) its later work must wait too.
    if (entry.queue) return !entry.queue->busy;
    return pick == Pick::Everything;
}

std::optional<TimePoint> RunLoopImplementation::nextDue(Pick pick) const {
    for (const auto& [key, entry] : schedule_) {
        if (eligibleLocked(entry, pick)) return key.due;
    }
    return std::nullopt;
}

std::optional<RunLoopImplementation::Work> RunLoopImplementation::takeNext(Pick pick, TimePoint limit) {
    for (auto it = schedule_.begin(); it != schedule_.end() && it->first.due <= limit; ++it) {
        if (!eligibleLocked(it->second, pick)) continue;
        Work work;
        if (auto timer = std::move(it->second.timer)) {
            schedule_.erase(it);
            timer->key_.reset();
            work.callback = timer->callback_;
            if (timer->repeats_ == Timer::Repeats::Yes) {
                // Next point on the timer's grid after now: a late timer skips what it missed.
                TimePoint fireDate = timer->fireDate();
                Duration late = now() - fireDate;
                auto steps = late < Duration::zero() ? 1 : late / timer->interval_ + 1;
                insertTimerLocked(*timer, fireDate + steps * timer->interval_);
            } else {
                timer->valid_ = false;
                timer->callback_.reset();
                // The Work's own reference keeps the timer alive until it has fired.
                timers_.erase(timer.get());
            }
            work.timer = std::move(timer);
        } else {
            work.task = std::move(it->second.task);
            work.queue = std::move(it->second.queue);
            schedule_.erase(it);
            if (work.queue) work.queue->busy = true;
        }
        return work;
    }
    return std::nullopt;
}

void RunLoopImplementation::execute(Work& work) {
    if (work.timer) {
        if (work.callback && *work.callback) (*work.callback)(*work.timer);
        return;
    }
    if (work.queue) {
        struct Release {
            QueueState* queue;
            ~Release() { queue->busy = false; }
        } release{work.queue.get()};
        QueueState::CurrentScope scope(work.queue.get());
        work.task();
        return;
    }
    work.task();
}

void RunLoopImplementation::runFor(Duration duration) {
    if (duration < Duration::zero()) duration = Duration::zero();
    const TimePoint end = now() + duration;
    while (true) {
        std::optional<Work> work;
        {
            std::unique_lock lock(mutex_);
            if (closed_) return;
            const TimePoint current = now();
            work = takeNext(Pick::Everything, current);
            if (!work) {
                auto next = nextDue(Pick::Everything);
                if (next && *next <= end) {
                    advanceTo(lock, *next);
                } else if (current >= end) {
                    return;
                } else {
                    advanceTo(lock, end);
                }
                continue;
            }
        }
        execute(*work);
    }
}

void RunLoopImplementation::runUntilIdle() {
    while (true) {
        std::optional<Work> work;
        {
            std::unique_lock lock(mutex_);
            if (closed_) return;
            work = takeNext(Pick::Everything, now());
            if (!work) {
                if (!keepsHolds() || waitForHolds(lock, Excuses::Ignore)) return;
                continue;
            }
        }
        execute(*work);
    }
}

bool RunLoopImplementation::runUntil(const std::function<bool()>& predicate,
                                     std::chrono::steady_clock::duration realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (true) {
        if (predicate()) return true;
        std::optional<Work> work;
        {
            std::unique_lock lock(mutex_);
            if (closed_) break;
            work = takeNext(Pick::Everything, now());
            if (!work) {
                auto steadyNow = std::chrono::steady_clock::now();
                if (steadyNow >= deadline) break;
                // The predicate may also be made true by another thread without posting anything,
                // so it is looked at again every few milliseconds.
                waitForWork(lock, std::min(deadline, steadyNow + predicatePollInterval), nextDue(Pick::Everything));
                continue;
            }
        }
        execute(*work);
    }
    return predicate();
}

void RunLoopImplementation::run() {
    while (true) {
        std::optional<Work> work;
        {
            std::unique_lock lock(mutex_);
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
            if (closed_) return;
            work = takeNext(Pick::Everything, now());
            if (!work) {
                auto next = nextDue(Pick::Everything);
                // On the manual clock an empty schedule means nothing can ever happen again, unless
                // work in flight still answers.
                if (!next && runsSerialQueues() && !holdsTimeLocked()) return;
                advanceTo(lock, next ? *next : TimePoint::max());
                continue;
            }
        }
        execute(*work);
    }
}

void RunLoopImplementation::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool RunLoopImplementation::runSerialQueuesUntil(const std::function<bool()>& done, TimePoint deadline) {
    while (true) {
        if (done()) return true;
        std::optional<Work> work;
        {
            std::unique_lock lock(mutex_);
            work = takeNext(Pick::SerialQueuesOnly, now());
            if (!work) {
                auto next = nextDue(Pick::SerialQueuesOnly);
                if (next && *next <= deadline) {
                    advanceTo(lock, *next);
                    continue;
                }
                if (now() >= deadline) break;
                // Time may stop short of the deadline (work in flight); the
                // wait goes on from there.
                advanceTo(lock, deadline);
                continue;
            }
        }
        execute(*work);
    }
    return done();
}

void RunLoopImplementation::dropQueueWork(const QueueState* queue) {
    std::vector<Task> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = schedule_.begin(); it != schedule_.end();) {
        if (it->second.queue.get() == queue) {
            dropped.push_back(std::move(it->second.task));
            it = schedule_.erase(it);
        } else {
            ++it;
        }
    }
}

void RunLoopImplementation::shutdown() {
    // Everything dropped is destroyed after the lock is released: destructors of captured state
    // may well call back into the loop.
    std::map<ScheduleKey, Entry> schedule;
    std::map<const Timer*, std::shared_ptr<Timer>> timers;
    std::vector<std::shared_ptr<Timer::Callback>> callbacks;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        schedule.swap(schedule_);
        timers.swap(timers_);
        for (auto& [raw, timer] : timers) {
            timer->valid_ = false;
            timer->key_.reset();
            callbacks.push_back(std::move(timer->callback_));
        }
        holds_.clear();
    }
    wake_.notify_all();
    timeMoved_.notify_all();
}

bool RunLoopImplementation::addTimer(const std::shared_ptr<Timer>& timer) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        timers_.emplace(timer.get(), timer);
        timer->valid_ = true;
        insertTimerLocked(*timer, timer->fireDate());
    }
    wake_.notify_all();
    return true;
}

void RunLoopImplementation::setFireDate(Timer& timer, TimePoint date) {
    {
        std::lock_guard lock(mutex_);
        if (!timer.valid_) return;
        unscheduleTimerLocked(timer);
        insertTimerLocked(timer, date);
    }
    wake_.notify_all();
}

void RunLoopImplementation::removeTimer(Timer& timer) {
    // Released after the lock: the loop's reference may be the timer's last one.
    std::shared_ptr<Timer> kept;
    std::shared_ptr<Timer::Callback> callback;
    {
        std::lock_guard lock(mutex_);
        if (!timer.valid_) return;
        timer.valid_ = false;
        unscheduleTimerLocked(timer);
        if (auto it = timers_.find(&timer); it != timers_.end()) {
            kept = std::move(it->second);
            timers_.erase(it);
        }
        callback = std::move(timer.callback_);
    }
    wake_.notify_all();
}

void RunLoopImplementation::insertTimerLocked(Timer& timer, TimePoint date) {
    timer.fireDate_ = date.time_since_epoch().count();
    if (date == Timer::distantFuture()) return;
    ScheduleKey key = nextKeyLocked(date);
    schedule_.emplace(key, Entry{Task(), nullptr, timer.shared_from_this()});
    timer.key_ = key;
}

void RunLoopImplementation::unscheduleTimerLocked(Timer& timer) {
    // The timer is still held in timers_, so dropping the schedule's reference cannot destroy it
    // while the lock is held.
    if (timer.key_) {
        schedule_.erase(*timer.key_);
        timer.key_.reset();
    }
}

}  // namespace kit
