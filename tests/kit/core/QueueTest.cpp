/*
 * Checks Queue, a named serial queue. Under the manual clock its work runs only while the test
 * runs the loop, in due order and interleaved with main-queue work. Under real time it runs on its
 * own thread. Destroying a queue, even from its own work, drops work not yet started and releases
 * its closures.
 */
#include "kit/core/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/ManualClockRunLoop.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"

namespace kit {
namespace {

class QueueTest : public testing::Test {
protected:

    // Installs the manual-clock loop for each test and removes it afterwards.
    TaskEnvironment env;
    std::vector<std::string> ran;
};

TEST_F(QueueTest, RunsItsWorkInOrderInVirtualTime) {
    Queue queue("test.order");
    queue.async([&] { ran.push_back("a"); });
    queue.asyncAfter(1.0, [&] { ran.push_back("b@1"); });
    queue.async([&] { ran.push_back("c"); });
    queue.asyncAfter(0.5, [&] { ran.push_back("d@0.5"); });
    EXPECT_TRUE(ran.empty()) << "work runs only as the loop is run";

    env.runFor(0);
    // runFor(0) runs only work due now, in posting order; delayed work keeps waiting.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "c"}));
    env.runFor(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "c", "d@0.5", "b@1"}));
}

TEST_F(QueueTest, InterleavesWithTheMainQueueByDueTime) {
    Queue link("test.link");
    RunLoop::post([&] { ran.push_back("main 1"); });
    link.async([&] {
        ran.push_back("link");
        RunLoop::post([&] { ran.push_back("main from link"); });
    });
    RunLoop::post([&] { ran.push_back("main 2"); });
    env.runFor(0);
    // Queue work and main-queue work share one FIFO order for equal due times. Work posted while
    // running goes to the back.
    EXPECT_EQ(ran, (std::vector<std::string>{"main 1", "link", "main 2", "main from link"}));
}

TEST_F(QueueTest, IsCurrentOnlyInsideItsOwnWork) {
    Queue first("test.first");
    Queue second("test.second");
    std::vector<bool> seen;
    first.async([&] {
        // Inside its own work the queue is current, and the thread is not the main thread, even
        // under the manual clock.
        seen = {first.isCurrent(), second.isCurrent(), RunLoop::isMainThread()};
    });
    env.runFor(0);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(RunLoop::isMainThread());
}

TEST_F(QueueTest, DestroyedQueueDropsWorkNotStarted) {
    auto captured = std::make_shared<int>(0);
    {
        Queue queue("test.dropped");
        queue.asyncAfter(1.0, [captured] { ++*captured; });
        queue.async([captured] { ++*captured; });
    }
    // The destroyed queue has let go of both closures, so only the local pointer is left.
    EXPECT_EQ(captured.use_count(), 1);
    env.runFor(2.0);
    EXPECT_EQ(*captured, 0);
}

TEST_F(QueueTest, QueueMayBeDestroyedByItsOwnWork) {
    auto queue = std::make_unique<Queue>("test.self");
    queue->async([&] {
        ran.push_back("first");
        // Destroying the queue from its own work drops the second item.
        queue.reset();
    });
    queue->async([&] { ran.push_back("never"); });
    env.runFor(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
}

TEST(QueueRealTime, RunsOnItsOwnThreadAndRepliesToTheMainQueue) {
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    Queue queue("test.real");
    std::thread::id workerThread;
    bool wasCurrent = false;
    std::atomic<bool> replied{false};
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) queue.async([&order, i] { order.push_back(i); });
    queue.async([&] {
        workerThread = std::this_thread::get_id();
        wasCurrent = queue.isCurrent();
        RunLoop::post([&] { replied = RunLoop::isMainThread(); });
    });
    // Waits up to 10 seconds for the reply posted back to the main queue.
    ASSERT_TRUE(env.runUntil([&] { return replied.load(); }, 10.0));
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_TRUE(wasCurrent);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QueueRealTime, DestructionDropsDelayedWorkWithoutWaitingForIt) {
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    auto captured = std::make_shared<int>(0);
    std::atomic<bool> started{false};
    {
        Queue queue("test.real.drop");
        queue.async([&] { started = true; });
        queue.asyncAfter(3600.0, [captured] { ++*captured; });
        // Waits until the worker thread is running, so that destruction meets a live thread with
        // delayed work pending.
        ASSERT_TRUE(env.runUntil([&] { return started.load(); }, 10.0));
    }
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(*captured, 0);
}

TEST(QueueRealTime, QueueMayBeDestroyedByItsOwnWork) {
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    // The closure holds the shared holder, so resetting the queue from its own work leaves the
    // holder alive.
    auto queue = std::make_shared<std::unique_ptr<Queue>>(std::make_unique<Queue>("test.real.self"));
    std::atomic<bool> done{false};
    (*queue)->async([queue, &done] {
        queue->reset();
        done = true;
    });
    EXPECT_TRUE(env.runUntil([&] { return done.load(); }, 10.0));
}

}  // namespace
}  // namespace kit
