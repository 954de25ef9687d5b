#pragma once
// A counting semaphore: signal() adds one, wait(timeout) takes one, waiting at most `timeout`.
//
// Waiting on the manual clock. The manual-clock loop runs everything on one thread, so a plain
// blocking wait there could never see a signal from a serial queue. Instead, a wait on the loop's
// thread (main-queue work, or serial-queue work on the manual clock) stands for the thread being
// blocked while the rest of the program goes on:
// - it runs the serial queues' work that falls due before the timeout, in order, advancing virtual
//   time to each task's due time, and returns as soon as the semaphore is signalled;
// - main-queue work and timers do not run (the main thread is the one that is blocked), nor does
//   later work of the serial queue that is waiting;
// - without a signal, virtual time ends exactly `timeout` later and the wait answers false.
// On any other thread, and with the real-time loop, the wait blocks for real.
#include <condition_variable>
#include <mutex>

namespace kit {

class Semaphore {
public:
    explicit Semaphore(int value = 0);

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    // Answers true when a signal was taken, false when the timeout passed first.
    bool wait(double timeoutSeconds);

private:
    bool tryTake();

    std::mutex mutex_;
    std::condition_variable signalled_;
    int value_;
};

}  // namespace kit
