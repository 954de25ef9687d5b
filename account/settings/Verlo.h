#pragma once
// The update check of the settings screen's "version" row. It asks the app store's lookup
// service (settings storeLookupHost and storeAppId) for the store's current version of the app
// and, when that is newer than the installed one, offers to open the app's page in the store
// (setting storePageHost). Nothing is kept between checks: each tap asks again, and an equal or
// older store version, a failed request or a reply without a version shows nothing.
//
// Versions are the kind the store reports, the app's short version ("1.0.6"), compared number by
// number: "1.0.10" is newer than "1.0.9".
//
// Static operations only. Main thread.
#include <functional>
#include <string>
#include <string_view>

#include "kit/core/Value.h"
#include "kit/net/HttpClient.h"

namespace kit {
class AlertView;
}

class Verlo {
public:
    Verlo() = delete;

    // Sends the lookup. `finished` (may be empty) runs on the main thread once the check has
    // ended, with the offer up or with nothing to show; right away when the settings name no
    // lookup address.
    static void checkVersion(std::function<void()> finished = {});
    // The offer: "UpgradeRemind", the app's name, "SelectUpdate", "v" and the store version;
    // buttons "UpdateLater" (0) and "updateNow" (1).
    static void showAlertWithAppStoreVersion(const std::string& version);
    // The offer's answer: "updateNow" opens the app's page in the store.
    static void alertView_clickedButtonAtIndex(kit::AlertView& alert, int buttonIndex);

    // Below 0, 0 or above 0 as version `a` comes before, equals or comes after version `b`.
    // Each dot-separated part counts by the value of its leading digits (leading zeros do not
    // count, a missing part is 0), then by the text after them.
    static int compareVersions(std::string_view a, std::string_view b);

    // "http://<storeLookupHost>/lookup?id=<storeAppId>"; empty when a setting is missing.
    static std::string lookupURL();
    // "https://<storePageHost>/app/id<storeAppId>"; empty when a setting is missing.
    static std::string storePageURL();

    // The installed app's short version (CFBundleShortVersionString).
    static std::string installedVersion();

private:
    static void handleStoreLookupResponse(const kit::HttpResult& result);
    static void compareStoreVersion(const kit::Value& json);
};
