/*
 * Checks NotificationCenter delivery. Observers register for a name and an optional object filter,
 * and post calls the matching blocks synchronously on the posting thread. Observers can be removed
 * by token or by owner, even during delivery. The fixture's note blocks append "label:object" to
 * calls, so each test compares calls with the expected order.
 */
#include "kit/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kit {
namespace {

// Empty type whose instances only give distinct addresses to post and to filter by identity.
struct Poster {};

class NotificationCenterTest : public testing::Test {
protected:
    // An observer block that notes "<label>:<object>" for each call.
    NotificationCenter::Block note(std::string label) {
        return [this, label](const Notification& notification) {
            const auto& object = notification.object;
            // Identity objects print as "identity"; any other object, including the empty one,
            // prints through describe, e.g. "<null>".
            std::string shown = object.identity() ? "identity" : describe(object.value());
            calls.push_back(label + ":" + shown);
        };
    }

    NotificationCenter center;
    std::vector<std::string> calls;
};

TEST_F(NotificationCenterTest, DeliversByNameAndObjectFilter) {
    Poster dashboard;
    Poster other;
    // An empty filter matches every object posted under the name, including no object.
    center.addObserver("switchOff", {}, note("any"));
    center.addObserver("switchOff", &dashboard, note("dashboard"));
    center.addObserver("switchOff", "L2", note("text"));
    center.addObserver("peoples", 2, note("two"));

    struct Case {
        std::string name;
        NotificationObject object;
        std::vector<std::string> expected;
    };
    // Value objects match by value across types: the filter 2 accepts 2.0 but not "2", and "L2"
    // does not accept std::string("L3").
    const std::vector<Case> cases = {
        {"switchOff", &dashboard, {"any:identity", "dashboard:identity"}},
        {"switchOff", &other, {"any:identity"}},
        {"switchOff", "L2", {"any:L2", "text:L2"}},
        {"switchOff", std::string("L3"), {"any:L3"}},
        {"switchOff", {}, {"any:<null>"}},
        {"peoples", 2, {"two:2"}},
        {"peoples", 2.0, {"two:2"}},
        {"peoples", "2", {}},
        {"switchOpen", &dashboard, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name << " " << describe(c.object.value());
    }
}

TEST_F(NotificationCenterTest, PassesUserInfoAndObjectUnchanged) {
    Poster dashboard;
    Notification seen;
    center.addObserver("switchOff", {}, [&](const Notification& n) { seen = n; });
    center.post("switchOff", &dashboard, {{"message", "closeTheIntelligentControl"}});
    EXPECT_EQ(seen.name, "switchOff");
    EXPECT_EQ(seen.object.identity(), &dashboard);
    EXPECT_EQ(describeKey(seen.userInfo, "message"), "closeTheIntelligentControl");
}

TEST_F(NotificationCenterTest, ObserversRemovedDuringDeliveryAreNeverCalledAgain) {
    NotificationCenter::Token first;
    NotificationCenter::Token second;
    NotificationCenter::Token third;
    NotificationCenter::Token added;
    first = center.addObserver("update", {}, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(first);
        center.removeObserver(second);
        // The guard adds the observer once; since it is added during the first post, it is first
        // called by the second.
        if (!added.isValid()) added = center.addObserver("update", {}, note("added"));
    });
    second = center.addObserver("update", {}, note("second"));
    third = center.addObserver("update", {}, note("third"));

    center.post("update");
    // first removed second before its turn, so second is skipped within this same post.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third:<null>"}));
    calls.clear();
    center.post("update");
    EXPECT_EQ(calls, (std::vector<std::string>{"third:<null>", "added:<null>"}));

    // Removing twice, or an empty token, is harmless.
    center.removeObserver(first);
    center.removeObserver(NotificationCenter::Token());
}

TEST_F(NotificationCenterTest, RemovingAnOwnerRemovesAllItsObservers) {
    Poster menu;
    Poster dashboard;
    center.addObserver(&menu, "switchOpen", {}, note("menu open"));
    center.addObserver(&menu, "switchOff", {}, note("menu off"));
    center.addObserver(&dashboard, "switchOff", {}, note("dashboard off"));

    // The cast to const void* picks the overload that removes every observer added under that
    // owner.
    center.removeObserver(static_cast<const void*>(&menu));
    center.post("switchOpen");
    center.post("switchOff");
    EXPECT_EQ(calls, (std::vector<std::string>{"dashboard off:<null>"}));
}

TEST_F(NotificationCenterTest, ObserverMayPostInTurn) {
    center.addObserver("setDisCtr", {}, [&](const Notification&) {
        calls.push_back("setDisCtr");
        // The nested post is delivered at once, inside the outer observer.
        center.post("switchOff");
    });
    center.addObserver("switchOff", {}, note("switchOff"));
    center.post("setDisCtr");
    EXPECT_EQ(calls, (std::vector<std::string>{"setDisCtr", "switchOff:<null>"}));
}

TEST_F(NotificationCenterTest, DeliversOnThePostingThread) {
    std::thread::id deliveredOn;
    center.addObserver("disConnect", {}, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id posterThread;
    std::thread poster([&] {
        posterThread = std::this_thread::get_id();
        center.post("disConnect");
    });
    poster.join();
    EXPECT_EQ(deliveredOn, posterThread);
}

TEST(DefaultNotificationCenter, IsOneSharedCentre) {
    // defaultCenter returns the same instance on every call.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace kit
