/*
 * Checks that LocalNotificationCenter keeps the notifications currently shown, empties them on
 * cancelAll, and records each presentation and each cancelAll in its history, which reset clears.
 * The third member of a notification is either null or a Value.
 */
#include <gtest/gtest.h>

#include "kit/core/Log.h"
#include "kit/services/LocalNotificationCenter.h"

namespace kit {
namespace {

TEST(LocalNotificationCenter, KeepsWhatIsShownAndRecordsEveryStep) {
    LocalNotificationCenter center;
    LogCapture log;
    const LocalNotification first{"first", "msg.wav", nullptr};
    const LocalNotification second{"second", "", Value{{"notif", "remoteNotif"}}};

    center.presentNow(first);
    center.presentNow(second);
    EXPECT_EQ(center.shown(), (std::vector<LocalNotification>{first, second}));
    center.cancelAll();
    EXPECT_TRUE(center.shown().empty());
    // Nothing is shown now, yet this cancelAll is still recorded in the history.
    center.cancelAll();

    using Record = LocalNotificationCenter::Record;
    using Action = LocalNotificationCenter::Action;
    EXPECT_EQ(center.history(), (std::vector<Record>{{Action::Presented, first},
                                                     {Action::Presented, second},
                                                     {Action::CancelledAll, {}},
                                                     {Action::CancelledAll, {}}}));
    EXPECT_TRUE(log.contains("Local notification presented: \"first\" with sound msg.wav"));
    // The count is how many notifications were shown when cancelAll ran, which is 2 for the first
    // call.
    EXPECT_TRUE(log.contains("Local notifications cancelled: 2"));

    center.reset();
    EXPECT_TRUE(center.history().empty());
}

}  // namespace
}  // namespace kit
