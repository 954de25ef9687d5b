/*
 * Drives Reachability through a ManualReachabilitySource and a TaskEnvironment, checking when it
 * reads the source, which thread its status callback runs on, and when it posts
 * Reachability::changeNotification. The fixture records every callback with its thread and every
 * posted userInfo. Each test starts monitoring, sets the source's status, runs the environment for
 * some seconds and then compares what was recorded. The first reading arrives off the main thread
 * and posts nothing; each later change is picked up by a poll two seconds in and posted once on
 * the main thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/net/Reachability.h"

namespace kit {
namespace {

using Status = Reachability::Status;

struct Call {
    Status status;
    bool onMainThread;
};

class ReachabilityTest : public testing::Test {
protected:
    // The callback records the thread along with the status, because the first reading and later
    // changes arrive on different threads.
    ReachabilityTest() {
        monitor.setStatusCallback([this](Status status) {
            calls.push_back({status, RunLoop::isMainThread()});
        });
        // defaultCenter is shared by the whole process, so this observer sees every change
        // notification posted while the fixture lives, whichever monitor posts it.
        token = NotificationCenter::defaultCenter().addObserver(
            std::string(Reachability::changeNotification), {},
            [this](const Notification& notification) {
                posted.push_back(notification.userInfo);
                // Starts true and is ANDed on each post, so it stays true only if every post ran
                // on the main thread.
                postedOnMainThread = postedOnMainThread && RunLoop::isMainThread();
            });
    }
    // Removing the observer keeps the shared center from calling, in a later test, a lambda that
    // captures this destroyed fixture.
    ~ReachabilityTest() override { NotificationCenter::defaultCenter().removeObserver(token); }

    // Declared before monitor, so the environment is built first and destroyed last, after the
    // monitor that uses it.
    TaskEnvironment env;
    std::shared_ptr<ManualReachabilitySource> source =
        std::make_shared<ManualReachabilitySource>(Status::ReachableViaWiFi);
    Reachability monitor{source};
    std::vector<Call> calls;
    std::vector<Value> posted;
    bool postedOnMainThread = true;
    NotificationCenter::Token token;
};

TEST_F(ReachabilityTest, FirstReadingComesFromTheBackgroundQueueWithoutANotification) {
    EXPECT_EQ(monitor.status(), Status::Unknown);
    monitor.startMonitoring();
    EXPECT_EQ(monitor.status(), Status::Unknown);  // Not read on the caller's thread.

    // Running for zero seconds lets the first read queued by startMonitoring run.
    env.runFor(0);
    EXPECT_EQ(monitor.status(), Status::ReachableViaWiFi);
    EXPECT_TRUE(monitor.isReachable());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, Status::ReachableViaWiFi);
    EXPECT_FALSE(calls[0].onMainThread);
    // The first reading sets the status and calls back but posts no change notification.
    EXPECT_TRUE(posted.empty());
}

TEST_F(ReachabilityTest, ChangesArePolledAndPostedOnTheMainThreadOncePerChange) {
    monitor.startMonitoring();
    env.runFor(0);
    // Clearing drops the first reading, so the checks below count only callbacks for changes.
    calls.clear();

    source->setStatus(Status::NotReachable);
    env.runFor(1.9);
    EXPECT_TRUE(posted.empty());
    // The change shows only once two seconds have passed since monitoring started: nothing at 1.9
    // seconds, one post at 2.0.
    env.runFor(0.1);
    ASSERT_EQ(posted.size(), 1u);
    // userInfo carries the new status under this key; NotReachable gives 0 here and
    // ReachableViaWWAN gives 1 below.
    EXPECT_EQ(posted[0], (Value{{"RZReachabilityNotificationStatusItem", 0}}));
    EXPECT_TRUE(postedOnMainThread);
    EXPECT_EQ(monitor.status(), Status::NotReachable);
    EXPECT_FALSE(monitor.isReachable());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].onMainThread);

    env.runFor(10);  // No change, no further post.
    EXPECT_EQ(posted.size(), 1u);

    source->setStatus(Status::ReachableViaWWAN);
    env.runFor(2);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], (Value{{"RZReachabilityNotificationStatusItem", 1}}));
}

TEST_F(ReachabilityTest, StoppedMonitorNeitherReadsNorPosts) {
    monitor.startMonitoring();
    env.runFor(0);
    monitor.stopMonitoring();
    source->setStatus(Status::NotReachable);
    env.runFor(10);
    EXPECT_TRUE(posted.empty());
    // Stopping keeps the last status read instead of resetting it to Unknown.
    EXPECT_EQ(monitor.status(), Status::ReachableViaWiFi);
}

TEST_F(ReachabilityTest, RestartDropsTheFirstReadingOfTheMonitoringItReplaced) {
    monitor.startMonitoring();
    monitor.startMonitoring();
    env.runFor(0);
    // The second start replaces the first, so only one first reading reaches the callback.
    EXPECT_EQ(calls.size(), 1u);

    // One poll timer only: one change gives one post.
    source->setStatus(Status::NotReachable);
    env.runFor(2);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ReachabilityTest, ANewSourceForgetsTheStatusAndStopsMonitoring) {
    monitor.startMonitoring();
    env.runFor(0);
    auto other = std::make_shared<ManualReachabilitySource>(Status::NotReachable);
    // setSource clears the status to Unknown and stops monitoring, so the new source is not polled
    // until monitoring starts again.
    monitor.setSource(other);
    EXPECT_EQ(monitor.status(), Status::Unknown);
    env.runFor(10);
    EXPECT_TRUE(posted.empty());

    monitor.startMonitoring();
    env.runFor(0);
    EXPECT_EQ(monitor.status(), Status::NotReachable);
}

TEST_F(ReachabilityTest, DestroyedMonitorLeavesNoWorkBehind) {
    {
        Reachability shortLived{source};
        // This callback does not check the thread; it only shows whether anything ran after the
        // monitor was destroyed.
        shortLived.setStatusCallback([this](Status status) { calls.push_back({status, false}); });
        shortLived.startMonitoring();
    }
    // The source is shared and outlives the monitor, so any poll left running would see this
    // change and call back or post.
    source->setStatus(Status::NotReachable);
    env.runFor(10);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace kit
