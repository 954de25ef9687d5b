/*
 * Tests the wait alert that the client's show-data form puts up. The alert has no buttons, is
 * titled by the request path and blocks taps below it until the result arrives. On success the
 * delegate hears first while the alert is up, then the alert closes, then the callback runs. On
 * failure the delegate hears and the wait alert closes, and some paths then show a failure alert
 * for two seconds. Unreachable networks bring no alert and no send. Two waiting requests keep
 * their own alerts and callbacks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/Tools.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Window.h"
#include "tests/app/NetTestSupport.h"

namespace {

using nettest::RecordingDelegate;
using nettest::replyTimeout;
using Status = kit::Reachability::Status;

// The password is sent as Tools' md5 of the plain text.
const std::string login = NBRequest::text(
    "userAction", "login", {{"loginName", "13800138000"}, {"password", Tools::md5("demo1234")}});
const std::string listFare = NBRequest::text("deviceAction", "listFare", {{"userId", "10001"}});

std::vector<std::string> visibleTitles() {
    std::vector<std::string> titles;
    // Lists the title of each visible alert, in the order the alerts were shown.
    for (const auto& alert : kit::AlertView::visibleAlerts()) titles.push_back(alert->title());
    return titles;
}

bool noAlertOnScreen() { return kit::AlertView::visibleAlerts().empty(); }

// A delegate that notes, at the moment it is told, whether an alert was still on screen.
class OrderDelegate : public RecordingDelegate {
public:
    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override {
        // Notes whether an alert is on screen at the moment of the call, before passing the call
        // on to the recording base.
        events.push_back(noAlertOnScreen() ? "delegate, no alert" : "delegate, alert shown");
        RecordingDelegate::downloadSuccessful_response_json(request, response, json);
    }
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override {
        events.push_back(noAlertOnScreen() ? "delegate, no alert" : "delegate, alert shown");
        RecordingDelegate::downloadFailed_response_error(request, response, error);
    }
    std::vector<std::string> events;
};

class TWNetWorkWaitAlertTest : public nettest::ServerTest {
protected:
    TWNetWork& client = TWNetWork::sharedInstance();
};

TEST_F(TWNetWorkWaitAlertTest, TheWaitAlertIsTitledByThePathAndClosesWithTheReply) {
    struct Case {
        const char* name;
        std::string text;
        std::string title;
        bool succeeds = true;
    };
    // The upper-case log-in row still gets the log-in title, so the title ignores case in the
    // path. The 404 answer leaves the callback silent while the alert still closes.
    const Case cases[] = {
        {"log-in", login, NBLocalizedString("isTheLogin")},
        // The stand-in answers this spelling 404, which only closes the alert.
        {"log-in in another case", "/NUBRISA/userAction/LOGIN?loginName=13800138000",
         NBLocalizedString("isTheLogin"), false},
        {"password change",
         NBRequest::text("userAction", "changeUserPassword",
                         {{"userId", "10001"},
                          {"initPwd", Tools::md5("demo1234")},
                          {"newPwd", Tools::md5("demo1234")}}),
         NBLocalizedString("IsToModifyThePasswordPleaseWaitAMoment")},
        {"any other request", listFare, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        // The alert is up before this call returns, so topAlert finds it straight away.
        client.downLoadForURL_showData(c.text, [&](const kit::Value&) { answered = true; });

        auto alert = kit::Interaction::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(alert->numberOfButtons(), 0);
        EXPECT_EQ(visibleTitles().size(), 1u);

        // Waits on the alert itself, so the failing row ends the same way as the successes.
        ASSERT_TRUE(env.runUntil([&] { return !alert->isVisible(); }, replyTimeout));
        EXPECT_TRUE(noAlertOnScreen());
        EXPECT_EQ(answered, c.succeeds);
    }
}

TEST_F(TWNetWorkWaitAlertTest, WhileTheWaitAlertIsUpTheScreenBelowTakesNoTaps) {
    auto window = std::make_shared<kit::Window>();
    window->makeKeyAndVisible();
    auto screen = std::make_shared<kit::View>(window->bounds());
    screen->setBackgroundColor(Tools::getColor("f0f0f0"));
    auto button = std::make_shared<kit::Button>(kit::Rect{20, 40, 280, 44}, kit::ButtonType::System);
    button->setTitle(NBLocalizedString("logout"));
    int taps = 0;
    button->addAction([&](kit::Control&) { ++taps; }, kit::ControlEvent::TouchUpInside);
    screen->addSubview(button);
    window->addSubview(screen);

    client.downLoadForURL_showData(login, [](const kit::Value&) {});
    ASSERT_TRUE(kit::Interaction::topAlert());
    // Writes a picture of the window, with the alert, at scale 2 to the test output directory.
    kit::ViewRenderer::writePNG(*window, 2, NB_TEST_OUTPUT_DIR "/wait-alert-login.png");
    // The tap is refused while the alert is up. After the alert closes, the same tap goes through.
    EXPECT_FALSE(kit::Interaction::tap(button));
    EXPECT_EQ(taps, 0) << "the tap does not reach the screen behind the wait alert";

    ASSERT_TRUE(env.runUntil([&] { return noAlertOnScreen(); }, replyTimeout));
    EXPECT_TRUE(kit::Interaction::tap(button));
    EXPECT_EQ(taps, 1);
}

TEST_F(TWNetWorkWaitAlertTest, OnSuccessTheDelegateHearsFirstThenTheAlertClosesThenTheCallback) {
    OrderDelegate delegate;
    client.setDelegate(delegate.weak());
    std::optional<kit::Value> reply;
    client.downLoadForURL_showData(login, [&](const kit::Value& json) {
        delegate.events.push_back(noAlertOnScreen() ? "callback, no alert"
                                                    : "callback, alert shown");
        reply = json;
    });

    ASSERT_TRUE(env.runUntil([&] { return reply.has_value(); }, replyTimeout));
    // The delegate is told while the alert is shown. The callback runs only after the alert has
    // closed.
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"delegate, alert shown", "callback, no alert"}));
    EXPECT_EQ((*reply)["message"], "1");
    EXPECT_EQ((*reply)["user"]["loginName"], "13800138000");
    ASSERT_EQ(delegate.successes.size(), 1u);
    EXPECT_EQ(delegate.successes[0].requestURL, login);
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(TWNetWorkWaitAlertTest, AFailureTellsTheDelegateAndShowsTheAlertOfItsPathForTwoSeconds) {
    struct Case {
        const char* name;
        std::string path;  // Without "?", as the stand-in records it.
        std::string text;
        std::optional<std::string> failureTitle;
    };
    const std::string connectionFails = NBLocalizedString("connectionFails");
    const auto withQuery = [](const std::string& path) { return path + "?userId=10001"; };
    const std::string recharge = "/nubrisa/cardAction/rechargeDevice";
    const std::string passwordChange = "/nubrisa/userAction/changeUserPassword";
    const std::string verificationCode = "/nubrisa/userAction/findPasswordVerificationCode";
    const std::string useOneTime = "/nubrisa/deviceAction/useOneTime";
    const std::string onlineRecharge = "/nubrisa/cardAction/onelineRechargeDevice";
    const std::string loginPath = "/nubrisa/userAction/login";
    // Recharge, password change and verification code show the connection-failure alert.
    // Times-card use, in either case spelling, shows the setting alert. Online recharge and log-in
    // show none.
    const Case cases[] = {
        {"recharge", recharge, withQuery(recharge), connectionFails},
        {"password change", passwordChange, withQuery(passwordChange), connectionFails},
        {"verification code", verificationCode, withQuery(verificationCode), connectionFails},
        {"times-card use", useOneTime, withQuery(useOneTime), NBLocalizedString("setting")},
        {"times-card use in another case", useOneTime,
         "/nubrisa/DEVICEACTION/useonetime?userId=10001", NBLocalizedString("setting")},
        {"online recharge report", onlineRecharge, withQuery(onlineRecharge), std::nullopt},
        {"log-in", loginPath, login, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults hold for the exact path; the other-case row reaches a path the stand-in does
        // not know, which answers 404 anyway.
        server->setFault(c.path, sim::Fault::httpError(500));
        OrderDelegate delegate;
        client.setDelegate(delegate.weak());
        bool succeeded = false;
        client.downLoadForURL_showData(c.text, [&](const kit::Value&) { succeeded = true; });
        auto waitAlert = kit::Interaction::topAlert();
        ASSERT_TRUE(waitAlert);

        ASSERT_TRUE(env.runUntil([&] { return !delegate.failures.empty(); }, replyTimeout));
        EXPECT_FALSE(succeeded);
        // Only the delegate event is noted: the success callback never runs on a failure.
        EXPECT_EQ(delegate.events, std::vector<std::string>{"delegate, alert shown"});
        EXPECT_EQ(delegate.failures[0].requestURL, c.text);
        EXPECT_EQ(delegate.failures[0].error.domain, kit::HttpError::Domain::Status);
        EXPECT_FALSE(waitAlert->isVisible());

        if (!c.failureTitle) {
            EXPECT_TRUE(noAlertOnScreen());
        } else {
            auto failureAlert = kit::Interaction::topAlert();
            ASSERT_TRUE(failureAlert);
            EXPECT_EQ(visibleTitles(), std::vector<std::string>{*c.failureTitle});
            EXPECT_EQ(failureAlert->numberOfButtons(), 0);
            // Visible at 1.99 s and gone 0.01 s later, so the failure alert lasts exactly two
            // seconds.
            env.runFor(1.99);
            EXPECT_TRUE(failureAlert->isVisible());
            env.runFor(0.01);
            EXPECT_FALSE(failureAlert->isVisible());
            EXPECT_TRUE(noAlertOnScreen());
        }
        server->clearFault(c.path);
    }
}

TEST_F(TWNetWorkWaitAlertTest, AFailureWithoutADelegateStillClosesTheWaitAlert) {
    // The base address is missing, so the request fails before anything is sent.
    kit::ScopedSettings noServer(kit::Value::object());
    client.downLoadForURL_showData(
        NBRequest::text("userAction", "findPasswordVerificationCode", {{"loginName", "x"}}),
        nullptr);
    // The wait alert, with an empty title, shows first. The failure comes on the next turn and
    // replaces it with the connection-failure alert, which closes after two seconds.
    EXPECT_EQ(visibleTitles(), std::vector<std::string>{""});
    env.runFor(0);
    EXPECT_EQ(visibleTitles(), std::vector<std::string>{NBLocalizedString("connectionFails")});
    env.runFor(2.0);
    EXPECT_TRUE(noAlertOnScreen());
}

TEST_F(TWNetWorkWaitAlertTest, WhileTheNetworkIsNotReachableNothingIsSentAndNoAlertShows) {
    network->setStatus(Status::NotReachable);
    // The probe stores NotReachable, so the log-in is dropped before any alert is put up.
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), Status::NotReachable);
    RecordingDelegate delegate;
    client.setDelegate(delegate.weak());
    int calls = 0;
    client.downLoadForURL_showData(login, [&](const kit::Value&) { ++calls; });
    EXPECT_TRUE(noAlertOnScreen());

    // Once the network is back, a request goes out and its alert closes with its reply: nothing
    // of the stopped request is left waiting.
    network->setStatus(Status::ReachableViaWiFi);
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), Status::ReachableViaWiFi);
    bool answered = false;
    client.downLoadForURL_showData(listFare, [&](const kit::Value&) { answered = true; });
    EXPECT_EQ(visibleTitles().size(), 1u);
    ASSERT_TRUE(env.runUntil([&] { return answered; }, replyTimeout));
    EXPECT_TRUE(noAlertOnScreen());
    env.runFor(10);
    EXPECT_TRUE(noAlertOnScreen());

    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(delegate.failures.empty());
    // The only success is the list request's; the dropped log-in adds nothing.
    EXPECT_EQ(delegate.successes.size(), 1u);  // The second request's only.
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_TRUE(server->requests("/nubrisa/userAction/login").empty());
}

TEST_F(TWNetWorkWaitAlertTest, TwoRequestsWaitingAtOnceEachKeepTheirOwnAlertAndCallback) {
    // The log-in's answer is held back until the vehicle list has overtaken it.
    server->setFault("/nubrisa/userAction/login", sim::Fault::delay(30));
    std::optional<kit::Value> loginReply;
    std::optional<kit::Value> listReply;
    client.downLoadForURL_showData(login, [&](const kit::Value& json) { loginReply = json; });
    auto loginAlert = kit::Interaction::topAlert();
    client.downLoadForURL_showData(listFare, [&](const kit::Value& json) { listReply = json; });
    auto listAlert = kit::Interaction::topAlert();
    ASSERT_TRUE(loginAlert && listAlert);
    // Both alerts are visible at once, their titles in sending order.
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{NBLocalizedString("isTheLogin"), ""}));

    ASSERT_TRUE(env.runUntil([&] { return listReply.has_value(); }, replyTimeout));
    EXPECT_FALSE(loginReply);
    EXPECT_EQ((*listReply)["list"].size(), 2u);
    EXPECT_FALSE(listAlert->isVisible());
    EXPECT_TRUE(loginAlert->isVisible());

    // Lets the held log-in answer go without waiting out the 30 s.
    server->releaseDelayedAnswers();
    ASSERT_TRUE(env.runUntil([&] { return loginReply.has_value(); }, replyTimeout));
    EXPECT_EQ((*loginReply)["user"]["loginName"], "13800138000");
    // The log-in's reply does not call the list callback a second time.
    EXPECT_EQ((*listReply)["list"].size(), 2u);  // Not called again.
    EXPECT_TRUE(noAlertOnScreen());
}

}  // namespace
