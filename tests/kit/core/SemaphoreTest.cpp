/*
 * Checks Semaphore under the manual-clock loop. A wait on the main thread runs serial-queue work
 * in virtual time until it is signalled or times out. Main-queue work and timers wait for that
 * wait to end. A wait on another thread blocks in real time.
 */
#include "kit/core/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/Queue.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"

namespace kit {
namespace {

class SemaphoreTest : public testing::Test {
protected:

    TaskEnvironment env;
    // Declared after env, so it is built after the loop is installed and destroyed before the loop
    // is removed.
    Queue background{"test.background"};
};

// The reachability probe's shape: the main thread waits briefly for a reading taken on a queue.
TEST_F(SemaphoreTest, MainThreadWaitSeesAReadingTakenOnAQueue) {
    Semaphore semaphore;
    int reading = -1;
    background.async([&] {
        reading = 2;
        semaphore.signal();
    });
    // The wait runs the queue's work, which signals at time 0, so no virtual time passes.
    EXPECT_TRUE(semaphore.wait(0.1));
    EXPECT_EQ(reading, 2);
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.0);
}

TEST_F(SemaphoreTest, TimesOutInVirtualTimeAndLeavesLaterWorkForLater) {
    Semaphore semaphore;
    bool signalled = false;
    background.asyncAfter(0.5, [&] {
        signalled = true;
        semaphore.signal();
    });
    // Times out at 0.1 s; the work due at 0.5 stays queued.
    EXPECT_FALSE(semaphore.wait(0.1));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.1);
    EXPECT_FALSE(signalled);

    env.runFor(1.0);
    EXPECT_TRUE(signalled);
    // The earlier signal is kept, so a zero wait succeeds.
    EXPECT_TRUE(semaphore.wait(0));
}

TEST_F(SemaphoreTest, RunsQueueWorkInOrderUpToTheSignalOnly) {
    Semaphore semaphore;
    std::vector<std::string> ran;
    background.asyncAfter(0.02, [&] { ran.push_back("a"); });
    background.asyncAfter(0.05, [&] {
        ran.push_back("signal");
        semaphore.signal();
    });
    background.asyncAfter(0.08, [&] { ran.push_back("after"); });
    EXPECT_TRUE(semaphore.wait(0.1));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "signal"}));
    // The wait ends at the signal's time, 0.05, and "after", due at 0.08, is not run.
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.05);
}

TEST_F(SemaphoreTest, MainQueueAndTimersWaitWhileTheMainThreadIsBlocked) {
    Semaphore semaphore;
    std::vector<std::string> ran;
    RunLoop::post([&] { ran.push_back("main"); });
    RunLoop::post([&] {
        ran.push_back("blocking");
        semaphore.wait(0.5);
        ran.push_back("unblocked");
    });
    RunLoop::postAfter(0.2, [&] { ran.push_back("main@0.2"); });
    background.asyncAfter(0.1, [&] { ran.push_back("queue@0.1"); });
    env.runFor(0);
    EXPECT_EQ(ran, (std::vector<std::string>{"main", "blocking", "queue@0.1", "unblocked", "main@0.2"}));
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 0.5);
}

TEST_F(SemaphoreTest, QueueWaitingOnASemaphoreDoesNotRunItsOwnLaterWork) {
    Queue other("test.other");
    Semaphore semaphore;
    std::vector<std::string> ran;
    background.async([&] {
        background.async([&] { ran.push_back("own later work"); });
        other.async([&] { ran.push_back("other queue"); });
        ran.push_back(semaphore.wait(1.0) ? "signalled" : "timed out");
    });
    env.runFor(0);
    // A queue blocked in a wait does not run its own later work. So the other queue runs, the wait
    // times out, and only then does the queue's own work run.
    EXPECT_EQ(ran, (std::vector<std::string>{"other queue", "timed out", "own later work"}));
}

TEST_F(SemaphoreTest, InitialValueCountsAsSignals) {
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    // An initial value of 2 lets two waits succeed before the third fails.
    EXPECT_FALSE(semaphore.wait(0));
}

TEST_F(SemaphoreTest, WaitOnAnotherThreadBlocksForReal) {
    Semaphore semaphore;
    std::atomic<bool> result{false};
    std::thread waiter([&] { result = semaphore.wait(10.0); });
    semaphore.signal();
    waiter.join();
    EXPECT_TRUE(result);
}

}  // namespace
}  // namespace kit
