/*
 * Checks the shared reachability manager against a manual network source. A probe reads the source
 * at once and returns the fresh status. Later changes in the source reach observers as change
 * notifications carrying the status number, once the monitor's next poll finds them. A probe whose
 * reading blocks gives up after about a tenth of a second. The fixture puts the manual source on
 * the shared manager's monitor and records the user info of each change notification until it is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/net/RZReachabilityManager.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/ManualReachabilitySource.h"

namespace {

using Status = kit::Reachability::Status;

class RZReachabilityManagerTest : public testing::Test {
protected:
    RZReachabilityManagerTest() {
        // The source is set on the shared singleton, so each test starts with a WiFi reading
        // whatever an earlier test left in the source.
        RZReachabilityManager::sharedManager().monitor().setSource(network);
        token = kit::NotificationCenter::defaultCenter().addObserver(
            "com.rovan.networking.reachability.change", {},
            [this](const kit::Notification& notification) {
                posted.push_back(notification.userInfo);
            });
    }
    ~RZReachabilityManagerTest() override {
        // Removing the observer keeps later tests' notifications from reaching this destroyed
        // fixture through the captured this.
        kit::NotificationCenter::defaultCenter().removeObserver(token);
    }

    kit::TaskEnvironment env;
    std::shared_ptr<kit::ManualReachabilitySource> network =
        std::make_shared<kit::ManualReachabilitySource>(Status::ReachableViaWiFi);
    std::vector<kit::Value> posted;
    kit::NotificationCenter::Token token;
};

TEST_F(RZReachabilityManagerTest, ProbeAnswersTheFreshReadingWithoutWaitingOut) {
    kit::LogCapture log;
    auto& manager = RZReachabilityManager::sharedManager();
    // No probe or poll has run yet, so the manager still reads Unknown.
    EXPECT_EQ(manager.status(), Status::Unknown);

    EXPECT_EQ(RZReachabilityManager::netWorkReachable(), Status::ReachableViaWiFi);
    EXPECT_TRUE(manager.isReachable());
    // Zero elapsed test time shows that the probe did not advance the clock to wait for a poll.
    EXPECT_EQ(env.elapsedSeconds(), 0.0);
    // The log line carries the status as a number. Here 2 is the WiFi reading, the same number the
    // change notification uses for WiFi in the next test.
    EXPECT_TRUE(log.contains("网络状态返回: 2"));

    // A second probe reads again at once instead of waiting for the next poll.
    network->setStatus(Status::ReachableViaWWAN);
    EXPECT_EQ(RZReachabilityManager::netWorkReachable(), Status::ReachableViaWWAN);
    network->setStatus(Status::NotReachable);
    EXPECT_EQ(RZReachabilityManager::netWorkReachable(), Status::NotReachable);
    EXPECT_FALSE(manager.isReachable());
    // A probe's own reading is no change notification.
    EXPECT_TRUE(posted.empty());
}

TEST_F(RZReachabilityManagerTest, LaterChangesArePostedWithTheNewStatus) {
    RZReachabilityManager::netWorkReachable();
    network->setStatus(Status::NotReachable);
    // Two seconds of test time let the monitor poll and notice the change. The notification maps
    // the status item key to 0 for NotReachable.
    env.runFor(2);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (kit::Value{{"RZReachabilityNotificationStatusItem", 0}}));
    EXPECT_EQ(RZReachabilityManager::sharedManager().status(), Status::NotReachable);

    network->setStatus(Status::ReachableViaWiFi);
    env.runFor(2);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], (kit::Value{{"RZReachabilityNotificationStatusItem", 2}}));
}

// A source whose reading takes as long as the test wants.
class SlowSource : public kit::ReachabilitySource {
public:
    // Blocks the monitor's reading until release is called, so the test decides when the first
    // reading arrives.
    Status read() override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return release_; });
        return Status::ReachableViaWiFi;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        // The wait predicate in read covers a release that comes before the wait starts, as well
        // as spurious wakeups.
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// Real time: the first reading is taken on the monitor's own thread and comes after the probe's
// 0.1 s. The probe answers the previous status, and the late reading is stored without harm.
TEST(RZReachabilityManagerLateReadingTest,
     ProbeGivesUpAfterATenthOfASecondAndTheLateReadingIsKept) {
    // Real time is used because the probe's limit is measured against the steady clock, which test
    // time would not move.
    kit::TaskEnvironment env(kit::TaskEnvironment::TimeSource::RealTime);
    auto slow = std::make_shared<SlowSource>();
    auto& manager = RZReachabilityManager::sharedManager();
    manager.monitor().setSource(slow);

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RZReachabilityManager::netWorkReachable(), Status::Unknown);
    auto waited = std::chrono::steady_clock::now() - started;
    // The 95 ms floor leaves slack for clock granularity. The 5 s ceiling shows that the probe did
    // not wait for the blocked reading.
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    EXPECT_LT(waited, std::chrono::seconds(5));

    slow->release();
    // Once released, the late WiFi reading becomes the manager's status. Stopping the monitor ends
    // polling of this source before the test returns.
    EXPECT_TRUE(env.runUntil([&] { return manager.status() == Status::ReachableViaWiFi; }, 5.0));
    manager.monitor().stopMonitoring();
}

}  // namespace
