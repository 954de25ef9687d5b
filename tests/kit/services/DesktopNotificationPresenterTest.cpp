#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"
#include "kit/services/DesktopNotificationPresenter.h"
#include "kit/services/LocalNotificationCenter.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/desktop/DesktopStandIns.h"

namespace {

using kit::LocalNotification;
using nbtest::NotificationServiceStandIn;

// Bound passed to every env.runUntil wait in this file; runUntil returns false if its condition
// still fails when the bound runs out.
constexpr double kBound = 10.0;

// Remembers the notices the app is told were tapped.
class TapRecorder : public kit::ApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(const kit::Value&) override { return true; }
    void application_didReceiveLocalNotification(const LocalNotification& notification) override {
        // Taps are kept in arrival order, so a test can compare the whole list against the single
        // notice it expects.
        tapped.push_back(notification);
    }
    std::vector<LocalNotification> tapped;
};

class DesktopNotices : public testing::Test {
protected:
    // An ASSERT here ends the test before its body runs, with the private bus's error text
    // attached.
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        appBus = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(appBus, nullptr);
        // Resetting before launch keeps delegate state from an earlier test out of this one;
        // TearDown resets again.
        kit::Application::shared().reset();
        kit::Application::shared().launch(taps);
    }
    void TearDown() override { kit::Application::shared().reset(); }

    // appName is read when this is called, so a test that changes appName before start() gets the
    // new value in its presenter.
    kit::DesktopNotificationPresenter::Options options() const {
        kit::DesktopNotificationPresenter::Options options;
        options.appName = appName;
        options.appIcon = "com.tarnwell.nubrisa";
        options.desktopEntry = "com.tarnwell.nubrisa";
        options.soundFolder = privateBus.folder();
        return options;
    }

    // A presenter that has heard the service answer (or not: `answered` says which).
    std::shared_ptr<kit::DesktopNotificationPresenter> start(bool* answered = nullptr) {
        // ready stays empty until the callback runs, which tells "no answer yet" apart from an
        // answer of false. EXPECT is used instead of ASSERT because gtest's ASSERT macros only
        // work in functions that return void.
        auto presenter = std::make_shared<kit::DesktopNotificationPresenter>(appBus, options());
        std::optional<bool> ready;
        presenter->start([&](bool ok) { ready = ok; });
        EXPECT_TRUE(env.runUntil([&] { return ready.has_value(); }, kBound));
        if (answered) *answered = ready.value_or(false);
        return presenter;
    }

    // The service's one notice with `body`, once it has been shown.
    std::optional<NotificationServiceStandIn::Notice> waitForNotice(NotificationServiceStandIn& service,
                                                                    const std::string& body) {
        // Every notice the service holds is scanned on each poll; if several share the body, the
        // last one wins. If none appears within kBound, the optional stays empty.
        std::optional<NotificationServiceStandIn::Notice> found;
        env.runUntil(
            [&] {
                for (const auto& notice : service.notices()) {
                    if (notice.body == body) found = notice;
                }
                return found.has_value();
            },
            kBound);
        return found;
    }

    // Members are destroyed in reverse order, so center goes first and env last.
    kit::TaskEnvironment env;
    // The summary of every notification.
    std::string appName = "NuBrisa";
    nbtest::PrivateBus privateBus;
    std::shared_ptr<kit::dbus::Bus> appBus;
    std::shared_ptr<TapRecorder> taps = std::make_shared<TapRecorder>();
    kit::LocalNotificationCenter center;
};

TEST_F(DesktopNotices, ANoticeShowsWithTheAppsNameIconAndSoundAndItsTextNeverAsMarkup) {
    // Creates msg.wav in the sound folder, so a sound named msg.wav resolves to a real file.
    std::ofstream(privateBus.folder() / "msg.wav") << "RIFF";
    struct Case {
        std::vector<std::string> capabilities;
        std::string sound;
        std::string text;
        std::string body;
        std::map<std::string, std::string> soundHints;
    };
    const std::string soundFile = (privateBus.folder() / "msg.wav").string();
    // Body markup is escaped only when the service lists body-markup. An existing sound file gives
    // a sound-file hint with its full path. A missing file, or a name that steps out of the
    // folder, gives the sound-name hint instead, and an empty sound gives suppress-sound. The
    // actions stay default/Open in every case.
    const std::vector<Case> cases = {
        {{"body", "body-markup", "actions"}, "msg.wav", "PM2.5 <b>300</b> & rising",
         "PM2.5 &lt;b&gt;300&lt;/b&gt; &amp; rising", {{"sound-file", soundFile}}},
        {{"body", "actions"}, "msg.wav", "PM2.5 <b>300</b> & rising", "PM2.5 <b>300</b> & rising",
         {{"sound-file", soundFile}}},
        {{"body"}, "chime.wav", "滤网需要更换", "滤网需要更换",
         {{"sound-name", "message-new-instant"}}},
        {{"body"}, "", "新消息", "新消息", {{"suppress-sound", "true"}}},
        {{"body"}, "../msg.wav", "上一级的声音", "上一级的声音",
         {{"sound-name", "message-new-instant"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.sound);
        // Each case gets its own service with its own capabilities, and the presenter is started
        // only after that service is ready.
        NotificationServiceStandIn service(privateBus.address(), c.capabilities);
        ASSERT_TRUE(service.ready());
        bool answered = false;
        auto presenter = start(&answered);
        ASSERT_TRUE(answered);
        center.setPresenter(presenter);
        center.presentNow({c.text, c.sound, nullptr});

        auto notice = waitForNotice(service, c.body);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->appName, "NuBrisa");
        EXPECT_EQ(notice->summary, "NuBrisa");
        EXPECT_EQ(notice->icon, "com.tarnwell.nubrisa");
        EXPECT_EQ(notice->replacesId, 0u);
        // 0 and -1 follow the freedesktop notification calls: a new notice rather than a
        // replacement, and the server's own expiry time.
        EXPECT_EQ(notice->timeout, -1);
        EXPECT_EQ(notice->actions, (std::vector<std::string>{"default", "Open"}));
        auto expectedHints = c.soundHints;
        expectedHints["desktop-entry"] = "com.tarnwell.nubrisa";
        EXPECT_EQ(notice->hints, expectedHints);
        // The presenter is detached before the loop's service and presenter go out of scope.
        center.setPresenter(nullptr);
    }
}

TEST_F(DesktopNotices, TheWholeTextIsSentWithoutTheControlsAServiceCannotShow) {
    using namespace std::string_literals;
    // The summary too goes whole, whatever it holds.
    appName = "Nu\0Bri\x1bsa\u0085"s;
    struct Case {
        std::string text;
        std::string markupBody;
        std::string plainBody;
    };
    // Worked example: "a\r\nb\rc" arrives as "a\nb\nc". NUL, other C0 controls, DEL, C1 controls
    // and noncharacters are dropped, while newline, tab, NBSP and U+202E are kept. <, > and & are
    // escaped only for a markup service.
    const std::vector<Case> cases = {
        {"paid\0<b>x</b>"s, "paid&lt;b&gt;x&lt;/b&gt;", "paid<b>x</b>"},
        {"\0\0滤网需要更换\0"s, "滤网需要更换", "滤网需要更换"},
        {"行一\n\t行二", "行一\n\t行二", "行一\n\t行二"},
        {"a\r\nb\rc", "a\nb\nc", "a\nb\nc"},
        {"bell\x07 esc\x1b[31m red\x7f & \x01\x1f", "bell esc[31m red &amp; ", "bell esc[31m red & "},
        {"c1\u0080\u0085\u009b next", "c1 next", "c1 next"},
        {"non\uFFFEchar\uFFFF\uFDD0s", "nonchars", "nonchars"},
        {"\u00a0kept \xe2\x80\xae too", "\u00a0kept \xe2\x80\xae too", "\u00a0kept \xe2\x80\xae too"},
    };
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "markup" : "plain text");
        NotificationServiceStandIn service(privateBus.address(),
                                           markup ? std::vector<std::string>{"body", "body-markup"}
                                                  : std::vector<std::string>{"body"});
        ASSERT_TRUE(service.ready());
        auto presenter = start();
        // readsMarkup() follows whether the service listed body-markup.
        ASSERT_EQ(presenter->readsMarkup(), markup);
        center.setPresenter(presenter);
        for (const Case& c : cases) {
            const std::string& body = markup ? c.markupBody : c.plainBody;
            SCOPED_TRACE(body);
            center.presentNow({c.text, "", nullptr});
            auto notice = waitForNotice(service, body);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->summary, "NuBrisa");
            EXPECT_EQ(notice->appName, "NuBrisa");
        }
        // The counts match, so each presentNow produced exactly one notice, with none lost or
        // doubled.
        EXPECT_EQ(service.notices().size(), cases.size());
        center.setPresenter(nullptr);
    }
}

TEST_F(DesktopNotices, CancellingClosesWhatWasShownAndWhatWasStillBeingShown) {
    NotificationServiceStandIn service(privateBus.address(), {"body"});
    ASSERT_TRUE(service.ready());
    auto presenter = start();
    center.setPresenter(presenter);

    // A notifier's two notices in a row: the first is cancelled before the service has answered
    // it, and only the second stays on screen.
    center.cancelAll();
    // Cancelled at once, while the service may not yet have given this notice an id; the close for
    // it still has to reach the service.
    center.presentNow({"蓝牙已关闭", "msg.wav", nullptr});
    center.cancelAll();
    center.presentNow({"已连接净化器", "msg.wav", nullptr});
    auto first = waitForNotice(service, "蓝牙已关闭");
    auto second = waitForNotice(service, "已连接净化器");
    ASSERT_TRUE(first && second);
    // Only the second notice is still open, so the first was closed once its id was known.
    ASSERT_TRUE(env.runUntil([&] { return service.open() == std::set<std::uint32_t>{second->id}; }, kBound));
    ASSERT_TRUE(env.runUntil([&] { return presenter->openCount() == 1; }, kBound));

    // A notice on screen goes with the next cancellation.
    center.cancelAll();
    ASSERT_TRUE(env.runUntil([&] { return service.open().empty(); }, kBound));
    // The first id's close request comes before the second's, matching the order of the
    // cancellations.
    EXPECT_EQ(service.closeRequests(), (std::vector<std::uint32_t>{first->id, second->id}));
    EXPECT_EQ(presenter->openCount(), 0u);
    // The centre keeps its own account of every step.
    EXPECT_EQ(center.history().size(), 5u);
    EXPECT_TRUE(center.shown().empty());
}

TEST_F(DesktopNotices, AClickReachesTheAppAsATapOnTheNoticeAndOnlyFromTheService) {
    NotificationServiceStandIn service(privateBus.address(), {"body", "actions"});
    ASSERT_TRUE(service.ready());
    auto presenter = start();
    center.setPresenter(presenter);
    const LocalNotification message{"您有一条新消息", "", kit::Value{{"notif", "remoteNotif"}}};
    center.presentNow(message);
    auto notice = waitForNotice(service, message.alertBody);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(env.runUntil([&] { return presenter->openCount() == 1; }, kBound));

    // Another connection on the bus sends the app a click on that notification, straight to it.
    {
        // The capture is scoped to this block, so it sees only the stranger's click.
        kit::LogCapture log;
        auto stranger = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(stranger, nullptr);
        // The ActionInvoked signal is aimed at the app's own unique name, but it comes from a
        // connection that is not the service. It must be logged and ignored, leaving no tap and
        // the notice still counted open.
        nbtest::sendDirectedSignal(*stranger, appBus->uniqueName(), "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", "ActionInvoked", notice->id,
                                   std::string("default"));
        ASSERT_TRUE(env.runUntil([&] { return log.contains("click from a sender that is not"); }, kBound));
        EXPECT_TRUE(taps->tapped.empty());
        EXPECT_EQ(presenter->openCount(), 1u);
    }

    // Only a click from the service reaches the delegate, with the notice's userInfo intact, and
    // that click also takes the notice off the presenter's open count.
    service.click(notice->id);
    ASSERT_TRUE(env.runUntil([&] { return !taps->tapped.empty(); }, kBound));
    EXPECT_EQ(taps->tapped, std::vector<LocalNotification>{message});
    ASSERT_TRUE(env.runUntil([&] { return presenter->openCount() == 0; }, kBound));
}

TEST_F(DesktopNotices, ANewNotificationServiceIsNeverAskedToCloseTheOldOnesNotices) {
    // The lambda's scope destroys the first service, while the presenter it started outlives it.
    auto presenter = [&] {
        NotificationServiceStandIn before(privateBus.address(), {"body"});
        EXPECT_TRUE(before.ready());
        auto started = start();
        center.setPresenter(started);
        center.presentNow({"蓝牙已关闭", "", nullptr});
        center.presentNow({"已连接净化器", "", nullptr});
        EXPECT_TRUE(env.runUntil([&] { return started->openCount() == 2; }, kBound));
        return started;
    }();

    // The desktop's notification service is replaced (ids 1 and 2 were the old one's): the app's
    // next notice becomes 1 there, and another app's notice 2.
    NotificationServiceStandIn after(privateBus.address(), {"body"});
    ASSERT_TRUE(after.ready());
    center.presentNow({"滤网需要更换", "", nullptr});
    auto mine = waitForNotice(after, "滤网需要更换");
    ASSERT_TRUE(mine);
    // Gives an id that collides with one of the app's old ids in the new service's numbering.
    const std::uint32_t theirs = after.showForAnotherApp();

    center.cancelAll();
    center.presentNow({"新消息", "", nullptr});
    ASSERT_TRUE(waitForNotice(after, "新消息"));
    // The close request and the next notice are calls of their own: the close may come last.
    ASSERT_TRUE(env.runUntil([&] { return !after.closeRequests().empty(); }, kBound));
    // Only the id the new service gave the app is closed; the other app's notice stays open.
    EXPECT_EQ(after.closeRequests(), std::vector<std::uint32_t>{mine->id});
    EXPECT_TRUE(after.open().count(theirs));
}

TEST_F(DesktopNotices, ANewNotificationServiceIsAskedWhetherItReadsMarkup) {
    auto presenter = [&] {
        NotificationServiceStandIn before(privateBus.address(), {"body"});
        EXPECT_TRUE(before.ready());
        auto started = start();
        center.setPresenter(started);
        // The first service lacks body-markup, so the presenter starts out sending plain text.
        EXPECT_FALSE(started->readsMarkup());
        return started;
    }();

    // The service that replaces it reads markup: the first notice it shows goes as the old one
    // read it, and the next ones have their text escaped.
    NotificationServiceStandIn after(privateBus.address(), {"body", "body-markup"});
    ASSERT_TRUE(after.ready());
    center.presentNow({"PM2.5 <b>300</b>", "", nullptr});
    // The first notice to the replacement is sent unescaped, as the presenter still believes
    // markup is not read.
    ASSERT_TRUE(waitForNotice(after, "PM2.5 <b>300</b>"));
    ASSERT_TRUE(env.runUntil([&] { return presenter->readsMarkup(); }, kBound));
    center.presentNow({"PM2.5 <i>310</i>", "", nullptr});
    EXPECT_TRUE(waitForNotice(after, "PM2.5 &lt;i&gt;310&lt;/i&gt;"));
}

// No service exists yet on the bus, so start() gets the standard D-Bus ServiceUnknown error and
// answers false.
TEST_F(DesktopNotices, AServiceThatIsMissingOrFailsLeavesTheNoticeOnTheConsole) {
    {
        kit::LogCapture log;
        bool answered = true;
        auto presenter = start(&answered);
        EXPECT_FALSE(answered);
        EXPECT_TRUE(log.contains("notification service is not used"));
        EXPECT_TRUE(log.contains("org.freedesktop.DBus.Error.ServiceUnknown"));
    }

    NotificationServiceStandIn service(privateBus.address(), {"body"});
    ASSERT_TRUE(service.ready());
    // The service is present but fails every Notify call, so the notice is logged to the console
    // and never counted as open.
    service.failNotify(nbtest::kFailed);
    auto presenter = start();
    center.setPresenter(presenter);
    kit::LogCapture log;
    center.presentNow({"滤网需要更换", "msg.wav", nullptr});
    ASSERT_TRUE(env.runUntil([&] { return log.contains("did not show a notice"); }, kBound));
    EXPECT_TRUE(log.contains("Local notification presented: \"滤网需要更换\""));
    EXPECT_EQ(presenter->openCount(), 0u);
}

}  // namespace
