/*
 * Checks that each local notice the app sends first cancels every notice shown so far, including a
 * payload notice presented by other code. It then presents its own text with the msg.wav sound and
 * no user info. The center's history shows one cancel-all followed by one present for each send.
 * The shared center is reset before and after, so other tests see an empty center.
 */
#include <gtest/gtest.h>

#include "app/store/TWLocalNotification.h"
#include "kit/services/LocalNotificationCenter.h"

namespace {

using Center = kit::LocalNotificationCenter;

TEST(TWLocalNotification, ANoticeReplacesEveryOtherNoticeOfTheApp) {
    Center& center = Center::shared();
    center.reset();
    // A payload notice shown earlier by someone else.
    center.presentNow({"payload", "", kit::Value{{"notif", "remoteNotif"}}});

    TWLocalNotification notifier;
    notifier.sendLocalNotification("系统蓝牙已关闭");
    notifier.sendLocalNotification("设备已连接");

    const kit::LocalNotification second{"设备已连接", "msg.wav", nullptr};
    // Only the last notice stays shown, because each send cancels the earlier ones.
    EXPECT_EQ(center.shown(), std::vector<kit::LocalNotification>{second});
    const std::vector<Center::Record> history = {
        {Center::Action::Presented, {"payload", "", kit::Value{{"notif", "remoteNotif"}}}},
        {Center::Action::CancelledAll, {}},
        {Center::Action::Presented, {"系统蓝牙已关闭", "msg.wav", nullptr}},
        {Center::Action::CancelledAll, {}},
        {Center::Action::Presented, second},
    };
    EXPECT_EQ(center.history(), history);
    center.reset();
}

}  // namespace
