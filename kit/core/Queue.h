#pragma once
// A serial queue: runs its tasks one at a time, in order of due time, and FIFO among tasks due
// at the same time.
//
// - Real time (RealTimeRunLoop, or no loop installed): the queue has a thread of its own, started
//   with its first task.
// - Manual clock (ManualClockRunLoop): the queue's work joins the main loop's schedule and runs on
//   the loop's thread as the loop is run, in virtual time and in due order with the main queue
//   and the timers; tests stay single-threaded and deterministic. A Semaphore wait on that thread
//   also runs it (see Semaphore).
// - async and asyncAfter may be called from any thread, the queue's own work included.
// - Destroying the queue drops the work it has not started; work under way finishes first (the
//   destructor joins the queue's thread, unless the queue is destroyed by its own work).
#include <memory>
#include <string>

#include "kit/core/Task.h"

namespace kit {

struct QueueState;

class Queue {
public:
    explicit Queue(std::string label);
    ~Queue();

    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void async(Task task);
    // Runs `task` on the queue `seconds` from now (negative counts as zero).
    void asyncAfter(double seconds, Task task);

    // True while the calling code runs as work of this queue.
    bool isCurrent() const;

    const std::string& label() const;

private:
    std::shared_ptr<QueueState> state_;
};

}  // namespace kit
