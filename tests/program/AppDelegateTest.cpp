// The application delegate on the manual clock: launch, the saved log-in test, push payloads and
// notification routes, the device token, the push client id and the payment hand-back.
#include <gtest/gtest.h>

#include <thread>
#include <typeindex>

#include "account/login/LoginViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "program/AppDelegate.h"
#include "app/AppSettings.h"
#include "program/MainStoryboard.h"
#include "app/PushClientId.h"
#include "app/net/NBRequest.h"
#include "app/pay/RSASHA1Signature.h"
#include "app/store/BXKeychain.h"
#include "app/store/DB.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/services/RemoteNotifications.h"
#include "kit/services/ShareService.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"
#include "tests/app/PaymentKeys.h"

namespace {

using kit::ApplicationState;

// These values go both into the test settings and into the signed payment results, so a hand-back
// built from them matches this merchant.
constexpr const char* kPartner = "2088101122136241";
constexpr const char* kSeller = "pay@nubrisa.example";
constexpr const char* kHost = "safepay";
// kSource begins with the configured pay source prefix, which marks URLs from this source as
// payment hand-backs.
constexpr const char* kSource = "com.alipay.iphoneclient";

// The dashboard stand-in at the container's root.
class RootScreen : public kit::ViewController {};

// Members are built in declaration order before the constructor body runs. The body then resets
// the shared application, notification and push singletons, clears the user model and the push
// client id, and puts the container into a window. The delegate is created last, after all of that
// is in place. The destructor closes any alert a case left open, then runs before the members are
// destroyed in reverse order.
class AppDelegateTest : public testing::Test {
protected:
    AppDelegateTest()
        : settings_(kit::Value{{appsettings::kShareAppKey, "0a1b2c3d4e5f"},
                               {appsettings::kSinaWeiboAppKey, "1234567890"},
                               {appsettings::kQZoneAppId, "1104567890"},
                               {appsettings::kWeChatAppId, "wx0123456789abcdef"},
                               {appsettings::kPushAppId, "pushAppId0123456789abcd"},
                               {appsettings::kPushAppKey, "pushAppKey0123456789abc"},
                               {appsettings::kPushAppSecret, "pushAppSecret0123456789"},
                               {appsettings::kPaySourcePrefix, "com.alipay"},
                               {appsettings::kPayCallbackHost, kHost},
                               {appsettings::kPayPartner, kPartner},
                               {appsettings::kPaySeller, kSeller},
                               {appsettings::kPayVerificationKey, paytest::providerKeys().publicKey}}) {
        kit::Application::shared().reset();
        kit::LocalNotificationCenter::shared().reset();
        kit::RemoteNotifications::shared().reset();
        // Every push client the delegate asks for is a fake, and push_ keeps the latest one so
        // tests can drive it and read what it was given.
        kit::PushService::setFactory([this](const kit::PushCredentials& credentials,
                                            kit::WeakPtr<kit::PushClientDelegate> delegate) {
            auto client = std::make_shared<kit::FakePushClient>(credentials, delegate);
            push_ = client;
            return client;
        });
        NBUserModel::sharedInstance().removeAllObjects();
        setPushClientId(std::nullopt);
        registerMainStoryboard();
        root_ = std::make_shared<RootScreen>();
        container_ = std::make_shared<kit::SideMenuController>(root_);
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        (void)container_->view();
        // runFor(0) runs every task queued so far without moving the clock.
        env_.runFor(0);
        app_ = std::make_shared<AppDelegate>();
    }

    ~AppDelegateTest() override {
        for (const auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        // An empty factory means no push client can be made, so no test leaves one behind.
        kit::PushService::setFactory({});
        kit::Application::shared().reset();
        DB::closeDb();
    }

    // Work posted during launch is run at time zero before the caller checks anything. The
    // launch's own answer is returned.
    bool launch(const kit::Value& options = kit::Value::object()) {
        bool answer = kit::Application::shared().launch(app_, options);
        env_.runFor(0);
        return answer;
    }

    static kit::Value launchFromPush() {
        // Launch options carrying a remote notification, which counts as being opened from a push.
        return kit::Value{{kit::kLaunchOptionsRemoteNotificationKey, kit::Value{{"aps", {{"alert", "hi"}}}}}};
    }

    // A saved log-in whose user row the store holds.
    static void saveLogIn(const std::string& name = "13800138000") {
        // Stores a user row with id 12 under the given name, with every other field empty except
        // one phone number.
        NuBrisa::
            insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                12, name, "e10adc3949ba59abbe56e057f20f883e", "", "", "", "", "", "", "", "", "",
                "13900000000", "", "", "", "");
        // Saves the keychain record the delegate reads to decide whether a log-in is saved: the
        // name and the password, both as text.
        BXKeychain::save_data(AppDelegate::kSavedLoginKey,
                              kit::Value{{AppDelegate::kSavedNameKey, name},
                                         {AppDelegate::kSavedPasswordKey, "123456"}});
    }

    // The type of each screen above the root.
    std::vector<std::type_index> screensAboveRoot() const {
        std::vector<std::type_index> types;
        // Index 0 is the root screen, so the list starts at 1. typeid on the dereferenced pointer
        // gives each controller's dynamic type.
        const auto& stack = container_->viewControllers();
        for (size_t i = 1; i < stack.size(); ++i) types.emplace_back(typeid(*stack[i]));
        return types;
    }
    std::vector<std::type_index> loginShown() const { return {typeid(LoginViewController)}; }
    std::vector<std::type_index> messagesShown() const { return {typeid(TWMyMessageViewController)}; }

    // Unlike setApplicationState, this also notifies observers of the change, and draining the
    // loop lets their work finish.
    void setState(ApplicationState state) {
        kit::Application::shared().setStateAndNotify(state);
        env_.runFor(0);
    }

    kit::TaskEnvironment env_;
    // Gives each test a data folder of its own, so database and keychain state do not carry over
    // between tests.
    kit::ScopedDataFolder sandbox_;
    kit::ScopedSettings settings_;
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::Window>();
    std::shared_ptr<RootScreen> root_;
    std::shared_ptr<kit::SideMenuController> container_;
    std::shared_ptr<AppDelegate> app_;
    std::shared_ptr<kit::FakePushClient> push_;
    kit::ScopedShareService share_;
};

TEST_F(AppDelegateTest, LaunchPreparesMenusPushAndNotifications) {
    // The badge is set before launch to show that launching clears it to 0.
    kit::Application::shared().setApplicationIconBadgeNumber(4);
    EXPECT_TRUE(launch());

    EXPECT_TRUE(std::dynamic_pointer_cast<LeftMenuViewController>(container_->leftMenu()));
    EXPECT_TRUE(std::dynamic_pointer_cast<RightMenuViewController>(container_->rightMenu()));
    auto item = container_->leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    EXPECT_EQ(item->customView()->frame().size.width, 30);
    EXPECT_EQ(item->customView()->frame().size.height, 30);
    EXPECT_EQ(container_->navigationItem().backBarButtonItem(), item);

    ASSERT_TRUE(push_);
    EXPECT_EQ(push_->credentials().appId, "pushAppId0123456789abcd");
    EXPECT_EQ(push_->credentials().appKey, "pushAppKey0123456789abc");
    EXPECT_EQ(push_->credentials().appSecret, "pushAppSecret0123456789");
    // The app version in the credentials comes from the delegate, not from the test settings.
    EXPECT_EQ(push_->credentials().appVersion, "1.0.6");
    // Status 1 means the client has been started but has not yet reported a client id; a client id
    // moves it to 2.
    EXPECT_EQ(app_->sdkStatus, 1);
    EXPECT_FALSE(app_->clientId());
    EXPECT_EQ(kit::RemoteNotifications::shared().registrations(),
              std::vector<kit::RemoteNotificationType>{kit::RemoteNotificationType::Badge |
                                                       kit::RemoteNotificationType::Sound |
                                                       kit::RemoteNotificationType::Alert});
    EXPECT_EQ(kit::LocalNotificationCenter::shared().history().front().action,
              kit::LocalNotificationCenter::Action::CancelledAll);
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber(), 0);
    // A plain launch switches nothing.
    EXPECT_TRUE(screensAboveRoot().empty());

    // A second start-up keeps the client it has.
    auto first = push_;
    // Starting the push service a second time with other values keeps the first client and the app
    // id from the settings.
    app_->startSdkWith_appKey_appSecret("a", "b", "c");
    EXPECT_EQ(push_, first);
    EXPECT_EQ(app_->appID, "pushAppId0123456789abcd");
}

TEST_F(AppDelegateTest, LaunchConnectsTheSharePlatformsAndHandsTheirURLsBack) {
    EXPECT_TRUE(launch());
    auto& share = kit::ShareService::shared();
    EXPECT_TRUE(share.isRegistered());
    EXPECT_EQ(share.configuredPlatforms(),
              (std::vector<kit::SharePlatform>{
                  kit::SharePlatform::SinaWeibo, kit::SharePlatform::TencentWeibo,
                  kit::SharePlatform::QZone, kit::SharePlatform::WechatSession,
                  kit::SharePlatform::WechatTimeline, kit::SharePlatform::Sms}));

    // A platform's hand-back reaches the share service, with or without a source; other URLs
    // are answered no.
    struct Case {
        std::string url;
        std::string source;
        bool handled;
    };
    // The first three schemes are built from the configured share keys and ids, and are taken
    // whether or not a source is given. A scheme with an id that was not configured is refused
    // even with a source.
    const std::vector<Case> cases = {
        {"wx0123456789abcdef://platformId=wechat", "", true},
        {"wb1234567890://response", "com.sina.weibo", true},
        {"tencent1104567890://qzapp", "com.tencent.mqq", true},
        {"wx0000000000000000://platformId=wechat", "com.tencent.xin", false},
        {"https://example.invalid/", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::Application::shared().receiveURL(c.url, c.source), c.handled) << c.url;
    }
}

TEST_F(AppDelegateTest, MainStoryboardHoldsEveryScene) {
    const auto& main = kit::Storyboard::named("Main");
    for (const char* scene : {"SideMenuController", "HomeViewController", "LeftMenuViewController",
                              "RightMenuViewController", "UserGuideVC", "LoginViewController",
                              "TWMyMessageViewController"}) {
        EXPECT_TRUE(main.hasScene(scene)) << scene;
    }
    EXPECT_TRUE(main.instantiateAs<LoginViewController>("LoginViewController"));
    EXPECT_TRUE(main.instantiateAs<TWMyMessageViewController>("TWMyMessageViewController"));
}

TEST_F(AppDelegateTest, LaunchGoesOnWithoutAPushClient) {
    // Clearing the factory before launch means no client can be made. The launch must still
    // succeed and set up the menus.
    kit::PushService::setFactory({});
    EXPECT_TRUE(launch());
    EXPECT_FALSE(app_->pushClient);
    EXPECT_EQ(app_->sdkStatus, 0);
    EXPECT_TRUE(container_->leftMenu());
    // The token is still cleaned and stored even though no client exists to receive it.
    app_->application_didRegisterForRemoteNotificationsWithDeviceToken("<0a1b>");
    EXPECT_EQ(app_->deviceToken, "0a1b");
}

TEST_F(AppDelegateTest, LaunchFromAPushWithoutSavedLogInShowsTheLogInAndLeavesTheUser) {
    // The name set here shows that a failed saved log-in test neither overwrites nor clears the
    // user model.
    NBUserModel::sharedInstance().setLogin_nameString("kept");
    EXPECT_TRUE(launch(launchFromPush()));
    EXPECT_EQ(screensAboveRoot(), loginShown());
    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString(), "kept");
    EXPECT_FALSE(NBUserModel::sharedInstance().userIDString());
}

TEST_F(AppDelegateTest, LaunchFromAPushWithSavedLogInLoadsTheUserAndShowsTheMessages) {
    saveLogIn();
    EXPECT_TRUE(launch(launchFromPush()));
    EXPECT_EQ(screensAboveRoot(), messagesShown());
    EXPECT_EQ(container_->viewControllers().front(), root_);
    // With a saved log-in, the user model is loaded from the stored row: id 12 and its log-in
    // name.
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "12");
    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString(), "13800138000");
}

// checkLogingType returns true when no usable log-in is saved, and then shows the log-in screen. A
// log-in counts only if the record is an object with a text name and a text password and a row for
// that name is stored.
TEST_F(AppDelegateTest, SavedLogInTestFailsClosed) {
    struct Case {
        const char* what;
        std::optional<kit::Value> record;
        bool rowStored;
        bool saved;
    };
    const std::string name = "13800138000";
    const Case cases[] = {
        {"name, password and row", kit::Value{{AppDelegate::kSavedNameKey, name}, {AppDelegate::kSavedPasswordKey, "x"}}, true, true},
        {"no record", std::nullopt, true, false},
        {"no row for the name", kit::Value{{AppDelegate::kSavedNameKey, name}, {AppDelegate::kSavedPasswordKey, "x"}}, false, false},
        {"no name", kit::Value{{AppDelegate::kSavedPasswordKey, "x"}}, true, false},
        {"null password", kit::Value{{AppDelegate::kSavedNameKey, name}, {AppDelegate::kSavedPasswordKey, nullptr}}, true, false},
        {"record is a list", kit::Value::array({name, "x"}), true, false},
        {"record is a text", kit::Value(name), true, false},
        {"name is a number", kit::Value{{AppDelegate::kSavedNameKey, 13800138000LL}, {AppDelegate::kSavedPasswordKey, "x"}}, true, false},
        {"password is a number", kit::Value{{AppDelegate::kSavedNameKey, name}, {AppDelegate::kSavedPasswordKey, 123456}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each case gets its own data folder, so a row stored for one case is gone in the
            // next. The database is closed before the folder goes away.
            kit::ScopedDataFolder sandbox;
            if (c.rowStored) saveLogIn(name);
            // saveLogIn also writes a keychain record, so that record is deleted and replaced by
            // the case's own record, if it has one.
            BXKeychain::delete_(AppDelegate::kSavedLoginKey);
            if (c.record) BXKeychain::save_data(AppDelegate::kSavedLoginKey, *c.record);
            container_->popToRootViewController(kit::Animated::No);
            env_.runFor(0);

            EXPECT_EQ(app_->checkLogingType(), !c.saved);
            env_.runFor(0);
            EXPECT_EQ(screensAboveRoot(), c.saved ? std::vector<std::type_index>{} : loginShown());
            DB::closeDb();
        }
    }
}

TEST_F(AppDelegateTest, PayloadPresentsANoticeOnlyWhileNotActive) {
    launch();
    struct Case {
        const char* what;
        std::optional<std::string> bytes;
        ApplicationState state;
        std::optional<std::string> notice;
    };
    // A notice needs a state other than Active and a non-empty text title. The title is the
    // msgTitle text of a JSON object, or the whole payload when it is not JSON. JSON without a
    // text msgTitle, missing or empty bytes, and bytes that are not UTF-8 give no notice.
    const Case cases[] = {
        {"JSON title in background", R"({"msgTitle":"abc","id":1})", ApplicationState::Background, "abc"},
        {"plain text in background", "abc", ApplicationState::Background, "abc"},
        {"plain text while inactive", "abc", ApplicationState::Inactive, "abc"},
        {"JSON title while active", R"({"msgTitle":"abc"})", ApplicationState::Active, std::nullopt},
        {"plain text while active", "abc", ApplicationState::Active, std::nullopt},
        {"JSON without title", R"({"title":"abc"})", ApplicationState::Background, std::nullopt},
        {"JSON title not a text", R"({"msgTitle":5})", ApplicationState::Background, std::nullopt},
        {"empty title", R"({"msgTitle":""})", ApplicationState::Background, std::nullopt},
        {"no bytes", std::nullopt, ApplicationState::Background, std::nullopt},
        {"empty bytes", "", ApplicationState::Background, std::nullopt},
        {"bytes not UTF-8", std::string("\xff\xfe"), ApplicationState::Background, std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::LocalNotificationCenter::shared().reset();
        // needLocal is cleared for each case, so a notice left by the previous case cannot satisfy
        // this one.
        app_->needLocal.reset();
        // The state is set without notifying observers, so only the payload handler sees it.
        kit::Application::shared().setApplicationState(c.state);
        const std::string id = "p" + std::to_string(index);
        push_->reportPayload(id, c.bytes);
        env_.runFor(0);
        // Every payload is counted and its id kept, whether or not it leads to a notice.
        EXPECT_EQ(app_->lastPayloadIndex, ++index);
        EXPECT_EQ(app_->payloadId, id);
        auto shown = kit::LocalNotificationCenter::shared().shown();
        if (c.notice) {
            // A payload notice carries the given title, an empty second field and the notif marker
            // that the local notification route looks for.
            kit::LocalNotification expected{*c.notice, "", kit::Value{{"notif", "remoteNotif"}}};
            EXPECT_EQ(shown, std::vector<kit::LocalNotification>{expected});
            EXPECT_EQ(app_->needLocal, expected);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_FALSE(app_->needLocal);
        }
    }
}

TEST_F(AppDelegateTest, LocalNotificationRoutes) {
    saveLogIn();
    launch();
    struct Case {
        const char* what;
        kit::Value userInfo;
        bool opensMessages;
    };
    // Only notif equal to the text "remoteNotif" leads to the messages. Any other text, a number
    // or no user info leaves the root alone.
    const Case cases[] = {
        {"payload notice", kit::Value{{"notif", "remoteNotif"}}, true},
        {"another notif text", kit::Value{{"notif", "ble"}}, false},
        {"notif not a text", kit::Value{{"notif", 1}}, false},
        {"no user info", kit::Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        container_->popToRootViewController(kit::Animated::No);
        env_.runFor(0);
        // Active: the state is not looked at on this route.
        app_->application_didReceiveLocalNotification({"abc", "", c.userInfo});
        env_.runFor(0);
        EXPECT_EQ(screensAboveRoot(), c.opensMessages ? messagesShown() : std::vector<std::type_index>{});
    }

    // Without a saved log-in the payload notice leads to the log-in screen instead.
    BXKeychain::delete_(AppDelegate::kSavedLoginKey);
    app_->application_didReceiveLocalNotification({"abc", "", kit::Value{{"notif", "remoteNotif"}}});
    env_.runFor(0);
    EXPECT_EQ(screensAboveRoot(), loginShown());
}

TEST_F(AppDelegateTest, APayloadNoticeFromTheBackgroundOpensTheMessagesOnTheWayBack) {
    saveLogIn();
    launch();
    setState(ApplicationState::Background);
    push_->reportPayload("p1", R"({"msgTitle":"new message"})");
    env_.runFor(0);
    // Payload work runs from the loop, so the drain must come before needLocal can be checked.
    ASSERT_TRUE(app_->needLocal);

    // Becoming active acts on the pending notice once: it opens the messages, clears needLocal and
    // clears the badge.
    setState(ApplicationState::Active);
    EXPECT_EQ(screensAboveRoot(), messagesShown());
    EXPECT_FALSE(app_->needLocal);
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber(), 0);

    // The next return finds nothing to act on.
    container_->popToRootViewController(kit::Animated::No);
    setState(ApplicationState::Background);
    setState(ApplicationState::Active);
    EXPECT_TRUE(screensAboveRoot().empty());
}

TEST_F(AppDelegateTest, PushMessageClearsTheBadgeAndOpensTheMessagesOnlyWhenNotActive) {
    saveLogIn();
    launch();
    kit::Application::shared().setApplicationIconBadgeNumber(3);
    // A push received while active clears the badge but does not switch screens.
    app_->application_didReceiveRemoteNotification(kit::Value{{"aps", {{"badge", 3}}}});
    env_.runFor(0);
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(screensAboveRoot().empty());

    kit::Application::shared().setApplicationState(ApplicationState::Inactive);
    app_->application_didReceiveRemoteNotification(kit::Value::object());
    env_.runFor(0);
    // Outside Active the same push opens the messages, and the latest local notification action is
    // a cancel-all.
    EXPECT_EQ(screensAboveRoot(), messagesShown());
    EXPECT_EQ(kit::LocalNotificationCenter::shared().history().back().action,
              kit::LocalNotificationCenter::Action::CancelledAll);
}

TEST_F(AppDelegateTest, DeviceTokenLosesItsBracketsAndBlanksAndGoesToThePushClient) {
    launch();
    // The angle brackets and the blank are stripped, and the push client receives the cleaned
    // token once.
    app_->application_didRegisterForRemoteNotificationsWithDeviceToken("<0a1b 2c3d>");
    EXPECT_EQ(app_->deviceToken, "0a1b2c3d");
    EXPECT_EQ(push_->deviceTokens(), std::vector<std::string>{"0a1b2c3d"});
}

TEST_F(AppDelegateTest, ClientIdReportedOnAnyThreadIsPostedOnTheMainThread) {
    launch();
    int posts = 0;
    bool onMain = false;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        "regsetCID", {}, [&](const kit::Notification& notification) {
            ++posts;
            onMain = kit::RunLoop::isMainThread();
            EXPECT_TRUE(notification.object.isNone());
            EXPECT_TRUE(notification.userInfo.is_null());
        });
    // The client id is reported from a thread other than the main one, and joining waits until the
    // report has returned.
    std::thread service([push = push_] { push->reportClientId("cid-42"); });
    service.join();
    // The report does not post at once. It queues the post on the main loop, so nothing is seen
    // until the loop runs.
    EXPECT_EQ(posts, 0);
    env_.runFor(0);
    kit::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(app_->clientId(), "cid-42");
    // After the report the delegate holds the id, and the push status moves to 2.
    EXPECT_EQ(app_->sdkStatus, 2);
}

// The payment hand-back.

std::string resultText(const std::string& partner = kPartner, const std::string& success = "true") {
    // Builds a result of quoted key="value" pairs joined by '&'. Only the partner and the success
    // flag vary. The body packs key=value pairs separated by '-'.
    return "partner=\"" + partner + "\"&seller_id=\"" + kSeller +
           "\"&out_trade_no=\"99\"&subject=\"月卡\"&body=\"cardType=3-deviceId=7-deviceName=A1-"
           "chargeType=3-orderId=99-userId=5\"&total_fee=\"300.00\"&notify_url=\"https%3A%2F%2Fnubrisa."
           "example%2Fnotify\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\""
           "&it_b_pay=\"30m\"&show_url=\"m.alipay.com\"&success=\"" +
           success + "\"";
}

std::string signedResult(const std::string& text, const std::string& privateKey) {
    // Signs the whole text with RSA-SHA1. If signing fails, the EXPECT records it and an empty
    // signature is appended.
    auto signature = RSASHA1Signature::sign(privateKey, text);
    EXPECT_TRUE(signature);
    return text + "&sign_type=\"RSA\"&sign=\"" + signature.value_or("") + "\"";
}

std::string handBackURL(const std::string& host, int status, const std::string& memo,
                        const std::string& result) {
    kit::Value query{{"memo", {{"ResultStatus", std::to_string(status)}, {"memo", memo}, {"result", result}}},
                     {"requestType", "safepay"}};
    return "NuBrisa://" + host + "/?" + NBRequest::escape(query.dump());
}

TEST_F(AppDelegateTest, PaymentHandBackPostsOnlyAVerifiedPaymentOfThisMerchant) {
    launch();
    const std::string valid = signedResult(resultText(), paytest::providerKeys().privateKey);
    std::string changedSignature = valid;
    // Swaps one character near the end, inside the sign value, so the text stays as it was and
    // only the signature changes.
    changedSignature[changedSignature.size() - 20] = changedSignature[changedSignature.size() - 20] == 'A' ? 'B' : 'A';
    std::string changedText = valid;
    // "  0.01" has the same six characters as "300.00", so the layout is kept and only the signed
    // text differs.
    changedText.replace(changedText.find("300.00"), 6, "  0.01");

    struct Case {
        const char* what;
        std::string url;
        bool posts;
        std::string alertMessage;
    };
    // Only a correctly signed success for this partner, on the exact host, posts. Every other case
    // shows one alert. The alert message is empty except for status 6001, where it carries the
    // memo. The host is matched with case.
    const Case cases[] = {
        {"valid", handBackURL(kHost, 9000, "", valid), true, ""},
        {"changed text", handBackURL(kHost, 9000, "", changedText), false, ""},
        {"changed signature", handBackURL(kHost, 9000, "", changedSignature), false, ""},
        {"another key", handBackURL(kHost, 9000, "", signedResult(resultText(), paytest::otherKeys().privateKey)), false, ""},
        {"status 6001", handBackURL(kHost, 6001, "用户中途取消", valid), false, "用户中途取消"},
        {"another merchant", handBackURL(kHost, 9000, "", signedResult(resultText("2088000000000000"), paytest::providerKeys().privateKey)), false, ""},
        {"not a success", handBackURL(kHost, 9000, "", signedResult(resultText(kPartner, "false"), paytest::providerKeys().privateKey)), false, ""},
        {"wrong host", handBackURL("platformapi", 9000, "", valid), false, ""},
        {"host in another case", handBackURL("SafePay", 9000, "", valid), false, ""},
        {"query not a result", "NuBrisa://safepay/?abc", false, ""},
        {"broken escape", "NuBrisa://safepay/?%7", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<kit::Notification> posted;
        auto token = kit::NotificationCenter::defaultCenter().addObserver(
            "paySusses", {}, [&](const kit::Notification& notification) { posted.push_back(notification); });
        // A URL from the payment source is always claimed as handled, even when the payment is
        // refused.
        EXPECT_TRUE(kit::Application::shared().receiveURL(c.url, kSource));
        env_.runFor(0);
        kit::NotificationCenter::defaultCenter().removeObserver(token);

        auto alerts = kit::AlertView::visibleAlerts();
        if (c.posts) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].object, kit::NotificationObject(app_.get()));
            // The posted user info holds the parsed result, with the body split into its own
            // fields.
            EXPECT_EQ(posted[0].userInfo["out_trade_no"], "99");
            EXPECT_EQ(posted[0].userInfo["body"]["orderId"], "99");
            EXPECT_TRUE(alerts.empty());
        } else {
            EXPECT_TRUE(posted.empty());
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title(), "支付失败提示");
            EXPECT_EQ(alerts[0]->message(), c.alertMessage);
            ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
            // The single button is pressed and the clock is given a second to close the alert, so
            // the next case finds only its own.
            alerts[0]->pressButton(0);
            env_.runFor(1);
        }
    }
}

TEST_F(AppDelegateTest, HandBackWithoutVerificationKeyIsRefused) {
    launch();
    // For the rest of the test the settings have no verification key, so even a correctly signed
    // result must be refused.
    kit::ScopedSettings noKey(kit::Value{{appsettings::kPaySourcePrefix, "com.alipay"},
                                         {appsettings::kPayCallbackHost, kHost},
                                         {appsettings::kPayPartner, kPartner},
                                         {appsettings::kPaySeller, kSeller}});
    int posts = 0;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        "paySusses", {}, [&](const kit::Notification&) { ++posts; });
    kit::Application::shared().receiveURL(
        handBackURL(kHost, 9000, "", signedResult(resultText(), paytest::providerKeys().privateKey)), kSource);
    env_.runFor(0);
    kit::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
}

TEST_F(AppDelegateTest, URLsFromOtherSourcesAreNotPayments) {
    launch();
    const std::string url = handBackURL(kHost, 9000, "", signedResult(resultText(), paytest::providerKeys().privateKey));
    // The same URL from any other source, or from no source, is not taken as a payment and shows
    // no alert.
    EXPECT_FALSE(kit::Application::shared().receiveURL(url, "com.tencent.xin"));
    EXPECT_FALSE(kit::Application::shared().receiveURL(url));
    env_.runFor(0);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

TEST(AppDelegateResult, GetresultTakesTheFourteenEntriesAndTheBody) {
    AlixPayResult result;
    result.resultString =
        "partner=\"2088\"&seller_id=\"pay@nubrisa.example\"&out_trade_no=\"99\"&body=\"cardType=1-deviceId=7-"
        "deviceName=A1-chargeType=3-orderId=99-userId=5\"&total_fee=\"300.00\"&success=\"true\"";
    // The dictionary always holds the same fourteen keys, and those absent from the result read as
    // empty text. The body is split on '-' into its six pairs, each split on '='.
    kit::Value dictionary = AppDelegate::getresult(result);
    EXPECT_EQ(dictionary.size(), 14u);
    EXPECT_EQ(dictionary["partner"], "2088");
    EXPECT_EQ(dictionary["total_fee"], "300.00");
    EXPECT_EQ(dictionary["it_b_pay"], "");
    EXPECT_EQ(dictionary["show_url"], "");
    EXPECT_EQ(dictionary["body"], (kit::Value{{"cardType", "1"}, {"deviceId", "7"}, {"deviceName", "A1"},
                                              {"chargeType", "3"}, {"orderId", "99"}, {"userId", "5"}}));
}

}  // namespace
