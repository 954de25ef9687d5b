/*
 * Runs the app's side of launch, notifications, push and opened URLs. At launch it connects the
 * sharing platforms and fills the side menu, adding its menu button. It then starts the push
 * client and asks for remote notifications. A notification leads to the message centre only while
 * the saved log-in holds; checkLogingType returns false for a held log-in and otherwise switches
 * to the log-in screen itself, so callers write !checkLogingType(). Push payloads become local
 * notices while the app is not active, and needLocal keeps the last one until the next foreground.
 * URLs from the payment source are checked and end in a "paySusses" post or a failure alert; other
 * URLs go to the share service.
 */
#include "program/AppDelegate.h"

#include <algorithm>

#include "account/messages/TWMyMessageViewController.h"
#include "app/AppSettings.h"
#include "app/PushClientId.h"
#include "app/pay/ProviderPayment.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBSavedLogIn.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "app/store/userMapLoactionModel.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Utf8.h"
#include "kit/services/RemoteNotifications.h"
#include "kit/services/ShareService.h"
#include "kit/store/Settings.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"

namespace {

// Local notices made from push payloads carry {kNotifKey: kRemoteNotif} in their userInfo, and
// isRemoteNotice looks for exactly that pair.
constexpr const char* kNotifKey = "notif";
constexpr const char* kRemoteNotif = "remoteNotif";

// A missing setting reads as an empty string, so callers treat empty as unset, as with the pay
// prefix and the callback host below.
std::string setting(const char* key) {
    return kit::Settings::shared().string(key).value_or("");
}

// False for userInfo that is not an object, for a missing key, and for a non-string value.
bool isRemoteNotice(const kit::Value& userInfo) {
    const kit::Value* notif = userInfo.is_object() ? kit::lookup(userInfo, kNotifKey) : nullptr;
    return notif && notif->is_string() && notif->get<std::string>() == kRemoteNotif;
}

// Gives the value of one hex digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the percent escapes; none for a broken escape or a result that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two characters after the '%'. "a%4" (size 3, i = 1, 1 + 2 = 3) has none,
        // while "%41" (i = 0, 2 < 3) decodes to 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexDigit(text[i + 1]);
        int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%e4" gives 14 * 16 + 4 = 228. A '+' is kept as it is, not turned into a space.
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two hex digits; the loop's ++i then moves past the second one.
        i += 2;
    }
    // UTF-8 is checked on the whole result, so a character whose bytes come from several escapes
    // in a row still decodes.
    if (!kit::isValidUtf8(out)) return std::nullopt;
    return out;
}

// The only two parts of a URL the payment path compares or parses.
struct UrlParts {
    std::string host;
    std::string query;
};

// scheme://host[:port][/path][?query][#fragment]; none without "://".
std::optional<UrlParts> splitURL(std::string_view url) {
    size_t schemeEnd = url.find("://");
    // A URL that starts with "://" has no scheme and is rejected like one without "://".
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    // The fragment is cut first, so a '?' after '#' never starts the query.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    UrlParts parts;
    size_t hostEnd = rest.find_first_of("/?:");
    parts.host = std::string(rest.substr(0, hostEnd));
    // The query starts at the first '?' anywhere after the scheme, even inside the path.
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
    }
    return parts;
}

}  // namespace

// The order matters: sharing is set up, then the menus, then the push client. Only after that is a
// notification the app was launched from handled.
bool AppDelegate::application_didFinishLaunchingWithOptions(const kit::Value& launchOptions) {
    kit::ShareService::shared().registerApp(setting(appsettings::kShareAppKey));
    initializePlat();

    auto container = kit::SideMenuController::shared();
    auto& main = kit::Storyboard::named("Main");
    auto left = main.instantiate("LeftMenuViewController");
    auto right = main.instantiate("RightMenuViewController");
    // Without a container the menus are instantiated but attached to nothing, and no menu button
    // is made.
    if (container) {
        container->setRightMenu(right);
        container->setLeftMenu(left);

        auto button = std::make_shared<kit::Button>(kit::Rect{0, 0, 30, 30});
        button->setImage(kit::Image::named("菜单"));
        // The button's action captures the container weakly. The container holds the button
        // through its bar item, so a strong capture would keep the container alive through its own
        // button.
        std::weak_ptr<kit::SideMenuController> weakContainer = container;
        button->addAction(
            [weakContainer](kit::Control&) {
                if (auto menu = weakContainer.lock()) menu->toggleLeftMenu();
            },
            kit::ControlEvent::TouchUpInside);
        auto item = std::make_shared<kit::BarButtonItem>(button);
        container->setLeftBarButtonItem(item);
        // The same item serves as the back button, so a pushed screen also shows the menu button.
        container->navigationItem().setBackBarButtonItem(item);
    }

    creatNotifiSDK(launchOptions);

    const kit::Value* remote = launchOptions.is_object()
                                   ? kit::lookup(launchOptions, kit::kLaunchOptionsRemoteNotificationKey)
                                   : nullptr;
    // When the log-in does not hold, checkLogingType has already shown the log-in screen and the
    // message centre is left alone.
    if (remote && !checkLogingType()) {
        // The saved log-in holds: load its user before the message centre asks for its messages.
        auto record = BXKeychain::load(kSavedLoginKey);
        // With no saved record or no string name, no user is loaded, but the message centre is
        // still shown.
        const kit::Value* name = record ? kit::lookup(*record, kSavedNameKey) : nullptr;
        if (name && name->is_string()) {
            NBUserModel::sharedInstance().loadUserModelFromNuBrisa(
                NuBrisa::fandloginName(NuBrisaText(name->get<std::string>())));
        }
        switchToMessageCentre();
    }
    return true;
}

// Both microblogs share one redirect URL. SMS is connected with no settings.
void AppDelegate::initializePlat() {
    auto& share = kit::ShareService::shared();
    const std::string redirect = setting(appsettings::kMicroblogRedirectURL);
    share.connectPlatform(kit::SharePlatform::SinaWeibo,
                          {{"appKey", setting(appsettings::kSinaWeiboAppKey)},
                           {"appSecret", setting(appsettings::kSinaWeiboAppSecret)},
                           {"redirectUri", redirect}});
    share.connectPlatform(kit::SharePlatform::TencentWeibo,
                          {{"appKey", setting(appsettings::kTencentWeiboAppKey)},
                           {"appSecret", setting(appsettings::kTencentWeiboAppSecret)},
                           {"redirectUri", redirect}});
    share.connectPlatform(kit::SharePlatform::QZone,
                          {{"appId", setting(appsettings::kQZoneAppId)},
                           {"appKey", setting(appsettings::kQZoneAppKey)}});
    const std::string wechat = setting(appsettings::kWeChatAppId);
    share.connectPlatform(kit::SharePlatform::WechatSession, {{"appId", wechat}});
    share.connectPlatform(kit::SharePlatform::WechatTimeline, {{"appId", wechat}});
    share.connectPlatform(kit::SharePlatform::Sms);
}

// Clears every pending local notification and the badge each time it runs.
void AppDelegate::creatNotifiSDK(const kit::Value&) {
    startSdkWith_appKey_appSecret(setting(appsettings::kPushAppId), setting(appsettings::kPushAppKey),
                                  setting(appsettings::kPushAppSecret));
    registerRemoteNotification();
    kit::LocalNotificationCenter::shared().cancelAll();
    kit::Application::shared().setApplicationIconBadgeNumber(0);
}

void AppDelegate::startSdkWith_appKey_appSecret(const std::string& id, const std::string& key,
                                                const std::string& secret) {
    // Only the first start counts; a later call keeps the first client and its keys. sdkStatus
    // goes 0 (starting), 1 (client made), 2 (client registered, set in
    // pushClientDidRegisterClient).
    if (pushClient) return;
    sdkStatus = 0;
    appID = id;
    appKey = key;
    appSecret = secret;
    // The client id stays cleared until the push service reports one.
    setPushClientId(std::nullopt);
    pushClient = kit::PushService::start({id, key, secret, kAppVersion},
                                         kit::WeakPtr<kit::PushClientDelegate>(weakFactory_.getWeakPtr()));
    if (pushClient) sdkStatus = 1;
}

void AppDelegate::registerRemoteNotification() {
    kit::RemoteNotifications::shared().registerForRemoteNotificationTypes(
        kit::RemoteNotificationType::Badge | kit::RemoteNotificationType::Sound |
        kit::RemoteNotificationType::Alert);
}

bool AppDelegate::checkLogingType() {
    // The one fail-closed test the dashboard asks too: anything unexpected counts as no saved
    // log-in, so the user is asked to log in rather than let through. A log-in the phone could not
    // save holds for this run, in memory.
    if (NBSavedLogIn::userRow() || NBUserModel::sharedInstance().isUnsavedLogIn()) return false;

    // Shows the log-in screen as the root, without animation. It still returns true when there is
    // no screen or no container to show it in.
    auto login = kit::Storyboard::named("Main").instantiate("LoginViewController");
    auto container = kit::SideMenuController::shared();
    if (login && container) {
        container->popToRootAndSwitchToViewController(login, kit::Animated::No);
    } else {
        kit::log("AppDelegate: no log-in screen to switch to");
    }
    return true;
}

std::optional<std::string> AppDelegate::clientId() const { return pushClientId(); }

void AppDelegate::switchToMessageCentre() {
    if (auto container = kit::SideMenuController::shared()) {
        container->popToRootAndSwitchToViewController(std::make_shared<TWMyMessageViewController>(),
                                                      kit::Animated::No);
    }
}

// "<ab12 cd34>" becomes "ab12cd34": any run of '<' or '>' at either end goes, and so does every
// space. The token is kept even without a push client but is only handed to one.
void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    const std::string& tokenDescription) {
    std::string_view text = tokenDescription;
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
    std::string token(text);
    token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
    deviceToken = token;
    if (pushClient) pushClient->registerDeviceToken(deviceToken);
}

// While the app is active the user is already in it, so only the notices and the badge are
// cleared.
void AppDelegate::application_didReceiveRemoteNotification(const kit::Value&) {
    kit::LocalNotificationCenter::shared().cancelAll();
    kit::Application::shared().setApplicationIconBadgeNumber(0);
    // Only a message the user opened the app from leads to the message centre.
    if (kit::Application::shared().applicationState() != kit::ApplicationState::Active &&
        !checkLogingType()) {
        switchToMessageCentre();
    }
}

// Only notices made from push payloads lead to the message centre.
void AppDelegate::application_didReceiveLocalNotification(const kit::LocalNotification& notification) {
    if (isRemoteNotice(notification.userInfo) && !checkLogingType()) switchToMessageCentre();
}

// The id is stored before "regsetCID" is posted, so observers can read it through clientId().
void AppDelegate::pushClientDidRegisterClient(const std::string& id) {
    sdkStatus = 2;
    setPushClientId(id);
    kit::NotificationCenter::defaultCenter().post("regsetCID");
}

// The notice text is a JSON object's string msgTitle, or else the raw payload when it is not an
// object and is valid UTF-8. An object without a string msgTitle gives no text.
void AppDelegate::pushClientDidReceivePayload_fromApplication(const std::string& id, const std::string&) {
    payloadId = id;
    auto bytes = pushClient ? pushClient->retrivePayloadById(id) : std::nullopt;
    std::optional<std::string> text;
    if (bytes) {
        std::string raw(bytes->begin(), bytes->end());
        kit::Value parsed = kit::Value::parse(raw, nullptr, false);
        if (parsed.is_object()) {
            const kit::Value* title = kit::lookup(parsed, "msgTitle");
            if (title && title->is_string()) text = title->get<std::string>();
        } else if (kit::isValidUtf8(raw)) {
            text = std::move(raw);
        }
    }
    // Counted for each payload, including those that show nothing.
    ++lastPayloadIndex;
    // Nothing is shown while the app is active, nor for empty text. A shown notice is kept in
    // needLocal so the next foreground can route it.
    if (kit::Application::shared().applicationState() == kit::ApplicationState::Active) return;
    if (!text || text->empty()) return;
    kit::LocalNotification notice{*text, "", kit::Value{{kNotifKey, kRemoteNotif}}};
    kit::LocalNotificationCenter::shared().presentNow(notice);
    needLocal = notice;
}

// Location stops both on resigning active and on entering the background;
// applicationDidBecomeActive starts it again.
void AppDelegate::applicationWillResignActive() {
    userMapLoactionModel::sharedInstance().stopUserLocation();
}

void AppDelegate::applicationDidEnterBackground() {
    userMapLoactionModel::sharedInstance().stopUserLocation();
}

void AppDelegate::applicationWillEnterForeground() {
    // The kept notice is cleared before the log-in check, so it routes to the message centre at
    // most once.
    if (!needLocal || !isRemoteNotice(needLocal->userInfo)) return;
    needLocal.reset();
    if (!checkLogingType()) switchToMessageCentre();
}

void AppDelegate::applicationDidBecomeActive() {
    userMapLoactionModel::sharedInstance().startUserLocation();
    kit::Application::shared().setApplicationIconBadgeNumber(0);
}

bool AppDelegate::application_handleOpenURL(const std::string& url) {
    return kit::ShareService::shared().handleOpenURL(url);
}

bool AppDelegate::application_openURL_sourceApplication_annotation(const std::string& url,
                                                                   const std::string& source,
                                                                   const kit::Value&) {
    const std::string prefix = setting(appsettings::kPaySourcePrefix);
    // An empty prefix matches no source, so every URL then goes to the share service. A URL from
    // the pay source returns true even when its payment fails.
    if (!prefix.empty() && source.starts_with(prefix)) {
        parse_application(url);
        return true;
    }
    return kit::ShareService::shared().handleOpenURL(url);
}

std::optional<AlixPayResult> AppDelegate::handleOpenURL(const std::string& url) {
    if (url.empty()) return std::nullopt;
    auto parts = splitURL(url);
    const std::string host = setting(appsettings::kPayCallbackHost);
    // The host must equal the setting exactly, case included; an unset host rejects every URL.
    if (!parts || host.empty() || parts->host != host) return std::nullopt;
    return resultFromURL(url);
}

std::optional<AlixPayResult> AppDelegate::resultFromURL(const std::string& url) {
    auto parts = splitURL(url);
    if (!parts) return std::nullopt;
    // The whole query is decoded before parsing, so a broken escape or a non-UTF-8 result gives no
    // result.
    auto query = percentDecoded(parts->query);
    if (!query) return std::nullopt;
    return AlixPayResult::parse(*query);
}

bool AppDelegate::isVerifiedPaymentOfThisMerchant(const AlixPayResult& result) const {
    return ProviderPayment::isVerifiedPaymentOfThisMerchant(result);
}

void AppDelegate::parse_application(const std::string& url) {
    auto result = handleOpenURL(url);
    // A URL that does not match, does not parse or is not verified for this merchant gets the
    // failure alert. Its message is empty when there is no result.
    if (result && isVerifiedPaymentOfThisMerchant(*result)) {
        kit::Value info = getresult(*result);
        // The post holds the delegate weakly, so nothing is posted once the delegate is gone. It
        // is always made on the main thread, straight away or queued on the run loop.
        auto post = [weak = weakFactory_.getWeakPtr(), info] {
            if (auto* self = weak.lock()) {
                kit::NotificationCenter::defaultCenter().post("paySusses", kit::NotificationObject(self), info);
            }
        };
        if (kit::RunLoop::isMainThread()) {
            post();
        } else {
            kit::RunLoop::post(post);
        }
        return;
    }
    auto alert = std::make_shared<kit::AlertView>("支付失败提示", result ? result->statusMessage : "",
                                                  std::weak_ptr<kit::AlertViewDelegate>(), "确定",
                                                  std::vector<std::string>{});
    alert->show();
}

kit::Value AppDelegate::getresult(const AlixPayResult& result) {
    return ProviderPayment::resultDictionary(result);
}
