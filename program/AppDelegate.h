#pragma once
// The application delegate: prepares the shell at launch (side menus, menu button, push client,
// remote-notification registration) and then routes what the platform hands the app as a whole:
// push messages and payloads, notification taps, activity changes and handed-back URLs (the
// payment provider's hand-back among them). Its outputs are switches of the side-menu container
// to the log-in screen or the message centre, the notifications "regsetCID" and "paySusses",
// local notifications, and starting and stopping position updates.
//
// Main thread only: the platform calls the application delegate there, and the push client
// delivers its callbacks there (kit::PushClient).
#include <memory>
#include <optional>
#include <string>

#include "app/pay/AlixPayResult.h"
#include "app/store/NBSavedLogIn.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/Application.h"
#include "kit/services/LocalNotificationCenter.h"
#include "kit/services/PushClient.h"

namespace kit {
class Window;
}

class AppDelegate : public kit::ApplicationDelegate, public kit::PushClientDelegate {
public:
    // The version the push client is started with.
    static constexpr const char* kAppVersion = "1.0.6";
    // The keychain record of the saved log-in and its two entries.
    static constexpr const char* kSavedLoginKey = NBSavedLogIn::kRecordKey;
    static constexpr const char* kSavedNameKey = NBSavedLogIn::kNameKey;
    static constexpr const char* kSavedPasswordKey = NBSavedLogIn::kPasswordKey;

    AppDelegate() = default;
    ~AppDelegate() override = default;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Launch; answers yes.
    bool application_didFinishLaunchingWithOptions(const kit::Value& launchOptions) override;
    // Connects the share platforms (none here yet).
    void initializePlat();
    void creatNotifiSDK(const kit::Value& launchOptions);
    void startSdkWith_appKey_appSecret(const std::string& appID, const std::string& appKey,
                                       const std::string& appSecret);
    void registerRemoteNotification();

    // The saved log-in test: answers yes when there is no saved log-in, after switching the
    // container to the log-in screen; no when a log-in is saved.
    bool checkLogingType();

    // `tokenDescription` is the token as the platform describes it, "<0a1b 2c3d ...>".
    void application_didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenDescription);
    void application_didFailToRegisterForRemoteNotificationsWithError(const std::string&) {}
    void application_didReceiveRemoteNotification(const kit::Value& userInfo);
    void application_didReceiveLocalNotification(const kit::LocalNotification& notification) override;

    void pushClientDidRegisterClient(const std::string& clientId) override;
    void pushClientDidReceivePayload_fromApplication(const std::string& payloadId,
                                                     const std::string& appId) override;

    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override {}

    bool application_handleOpenURL(const std::string& url) override;
    bool application_openURL_sourceApplication_annotation(const std::string& url,
                                                          const std::string& source,
                                                          const kit::Value& annotation) override;

    // The payment hand-back: posts "paySusses" for a verified successful payment of this
    // merchant, otherwise shows the alert "支付失败提示".
    void parse_application(const std::string& url);
    // The provider's result in a hand-back URL; none without a URL or for another host.
    std::optional<AlixPayResult> handleOpenURL(const std::string& url);
    std::optional<AlixPayResult> resultFromURL(const std::string& url);
    // The payment result dictionary of a result (the user info of "paySusses").
    static kit::Value getresult(const AlixPayResult& result);

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::PushClient> pushClient;
    std::string appKey;
    std::string appSecret;
    std::string appID;
    // The push client id; none until the push service reports it. It is kept as the app's
    // pushClientId() (app/PushClientId.h), where the dashboard's sync and the log-in read it.
    std::optional<std::string> clientId() const;
    int sdkStatus = 0;
    int lastPayloadIndex = 0;
    std::string payloadId;
    std::string deviceToken;
    std::optional<kit::LocalNotification> needLocal;

private:
    void switchToMessageCentre();
    bool isVerifiedPaymentOfThisMerchant(const AlixPayResult& result) const;

    kit::WeakPtrFactory<AppDelegate> weakFactory_{this};
};
