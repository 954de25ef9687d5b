#include "kit/core/Queue.h"

#include <algorithm>
#include <thread>

#include "kit/core/QueueState.h"
#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// Long sleeps are cut into pieces so that a change of the system clock is noticed.
constexpr Duration longestSleep = std::chrono::minutes(1);

void work(std::shared_ptr<QueueState> state) {
    QueueState::CurrentScope scope(state.get());
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->tasks.empty()) {
            state->wake.wait(lock);
            continue;
        }
        auto first = state->tasks.begin();
        Duration remaining = first->first.due - systemNow();
        if (remaining > Duration::zero()) {
            state->wake.wait_for(lock, std::min(remaining, longestSleep));
            continue;
        }
        {
            Task task = std::move(first->second);
            state->tasks.erase(first);
            lock.unlock();
            task();
            // The task and what it captured are released here, before the lock is taken again.
        }
        lock.lock();
    }
}

}  // namespace

Queue::Queue(std::string label) : state_(std::make_shared<QueueState>(std::move(label))) {}

Queue::~Queue() {
    if (auto loop = RunLoop::implementation()) loop->dropQueueWork(state_.get());
    std::map<ScheduleKey, Task> dropped;
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
        worker = std::move(state_->worker);
    }
    state_->wake.notify_all();
    if (worker.joinable()) {
        // A queue destroyed by its own work cannot wait for that work; the thread ends on its own
        // once the work returns, and the shared state outlives it.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

void Queue::async(Task task) { asyncAfter(0, std::move(task)); }

void Queue::asyncAfter(double seconds, Task task) {
    Duration delay = std::max(fromSeconds(seconds), Duration::zero());
    auto loop = RunLoop::implementation();
    if (loop && loop->runsSerialQueues()) {
        loop->post(loop->now() + delay, std::move(task), state_);
        return;
    }
    TimePoint due = (loop ? loop->now() : systemNow()) + delay;
    // Declared before the lock so that refused work is destroyed after the lock is released.
    Task refused;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            refused = std::move(task);
        } else {
            state_->tasks.emplace(ScheduleKey{due, state_->nextSequence++}, std::move(task));
            if (!state_->worker.joinable()) state_->worker = std::thread(work, state_);
        }
    }
    state_->wake.notify_all();
}

bool Queue::isCurrent() const { return QueueState::current() == state_.get(); }

const std::string& Queue::label() const { return state_->label; }

}  // namespace kit
