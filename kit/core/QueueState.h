#pragma once
// The shared state of a serial Queue, kept apart from the Queue object so that work already
// running (on the queue's own thread, or on the manual-clock loop) never outlives it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "kit/core/RunLoopImplementation.h"
#include "kit/core/Task.h"

namespace kit {

struct QueueState {
    explicit QueueState(std::string label) : label(std::move(label)) {}

    const std::string label;

    // Manual clock: a task of this queue is running, so the loop must not start another one.
    std::atomic<bool> busy{false};

    // Real time: the queue's own schedule and the thread that works through it.
    std::mutex mutex;
    std::condition_variable wake;
    std::map<ScheduleKey, Task> tasks;
    std::uint64_t nextSequence = 0;
    std::thread worker;
    bool stopping = false;

    // The queue whose work the calling thread is running, or nullptr.
    static QueueState* current();

    // Marks the calling thread as running `state`'s work for the scope's life.
    class CurrentScope {
    public:
        explicit CurrentScope(QueueState* state);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        QueueState* previous_;
    };
};

}  // namespace kit
