/*
 * Runs the update check. checkVersion builds the lookup address from settings and sends a GET
 * through one static HTTP client; the reply is decoded as JSON and passed to compareStoreVersion.
 * That takes the first version among the results and compares it part by part with the installed
 * short version. Only a newer store version raises an alert, whose "updateNow" button opens the
 * store page built from settings.
 */
#include "account/settings/Verlo.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/AppSettings.h"
#include "app/Localization.h"
#include "kit/core/Log.h"
#include "kit/services/Application.h"
#include "kit/store/Bundle.h"
#include "kit/store/Settings.h"
#include "kit/ui/AlertView.h"

namespace {

// A function-local static shared by every check, so the client outlives checkVersion while a
// request is in flight.
kit::HttpClient& storeClient() {
    static kit::HttpClient client;
    return client;
}

// A missing setting reads as empty text, which the URL builders treat as unset.
std::string setting(const char* key) { return kit::Settings::shared().string(key).value_or(""); }

std::string infoText(std::string_view key) {
    const kit::Value* value = kit::lookup(kit::Bundle::main().infoDictionary(), key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The dot-separated parts of a version.
std::vector<std::string_view> versionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = version.find('.');
        parts.push_back(version.substr(0, dot));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

int sign(int value) { return (value > 0) - (value < 0); }

// One part against another: the value of the leading digits, compared as digit texts so that no
// length of number overflows, then the rest as text.
int compareParts(std::string_view a, std::string_view b) {
    auto split = [](std::string_view part) {
        std::size_t digits = 0;
        while (digits < part.size() && isDigit(part[digits])) ++digits;
        std::string_view number = part.substr(0, digits);
        while (!number.empty() && number.front() == '0') number.remove_prefix(1);
        return std::pair{number, part.substr(digits)};
    };
    const auto [numberA, restA] = split(a);
    const auto [numberB, restB] = split(b);
    // With leading zeros stripped, a longer digit run is the larger number: "10" against "9" gives
    // 1, while "007" and "7" tie.
    if (numberA.size() != numberB.size()) return numberA.size() < numberB.size() ? -1 : 1;
    if (const int byDigits = numberA.compare(numberB)) return sign(byDigits);
    // Equal numbers fall back to the rest as text: "2a" comes before "2b", and "2" before "2a"
    // because an empty rest sorts first.
    return sign(restA.compare(restB));
}

// The first text "version" among the results of a lookup reply.
std::optional<std::string> storeVersionIn(const kit::Value& json) {
    const kit::Value* results = json.is_object() ? kit::lookup(json, "results") : nullptr;
    if (!results || !results->is_array()) return std::nullopt;
    for (const auto& result : *results) {
        if (!result.is_object()) continue;
        const kit::Value* version = kit::lookup(result, "version");
        // A numeric version is turned into text, so such a reply still compares; results that are
        // not objects or have no version are skipped.
        if (version && (version->is_string() || version->is_number())) return kit::describe(*version);
    }
    return std::nullopt;
}

}  // namespace

std::string Verlo::lookupURL() {
    const std::string host = setting(appsettings::kStoreLookupHost);
    const std::string id = setting(appsettings::kStoreAppId);
    if (host.empty() || id.empty()) return {};
    return "http://" + host + "/lookup?id=" + id;
}

std::string Verlo::storePageURL() {
    const std::string host = setting(appsettings::kStorePageHost);
    const std::string id = setting(appsettings::kStoreAppId);
    if (host.empty() || id.empty()) return {};
    return "https://" + host + "/app/id" + id;
}

std::string Verlo::installedVersion() { return infoText("CFBundleShortVersionString"); }

int Verlo::compareVersions(std::string_view a, std::string_view b) {
    const auto partsA = versionParts(a);
    const auto partsB = versionParts(b);
    const std::size_t count = std::max(partsA.size(), partsB.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view partA = i < partsA.size() ? partsA[i] : std::string_view();
        const std::string_view partB = i < partsB.size() ? partsB[i] : std::string_view();
        // A missing part is an empty view, which counts as 0: "1.0" equals "1.0.0", and "1.0.1"
        // comes after "1.0".
        if (const int order = compareParts(partA, partB)) return order;
    }
    return 0;
}

void Verlo::checkVersion(std::function<void()> finished) {
    const std::string url = lookupURL();
    if (url.empty()) {
        kit::log("版本检查: 未设置应用商店地址");
        // finished runs on this early return too, so a caller is told the check ended even when
        // nothing was sent.
        if (finished) finished();
        return;
    }
    kit::HttpRequest request;
    request.method = kit::HttpRequest::Method::Get;
    request.url = url;
    storeClient().send(std::move(request),
                       [finished = std::move(finished)](kit::HttpResult result) {
                           handleStoreLookupResponse(result);
                           if (finished) finished();
                       });
}

void Verlo::handleStoreLookupResponse(const kit::HttpResult& result) {
    // No reply, an error, an empty or undecodable body: nothing to say.
    if (!result.response || result.response->body.empty()) return;
    const kit::JsonReply reply = kit::decodeJsonReply(*result.response);
    if (!reply.json) return;
    compareStoreVersion(*reply.json);
}

void Verlo::compareStoreVersion(const kit::Value& json) {
    const auto storeVersion = storeVersionIn(json);
    const std::string installed = installedVersion();
    // An unknown store version or an empty installed one shows nothing; only a strictly newer
    // store version, such as "1.0.10" against "1.0.9", raises the offer.
    if (!storeVersion || installed.empty()) return;
    if (compareVersions(installed, *storeVersion) < 0) showAlertWithAppStoreVersion(*storeVersion);
}

void Verlo::showAlertWithAppStoreVersion(const std::string& version) {
    auto alert = std::make_shared<kit::AlertView>(
        NBLocalizedString("UpgradeRemind"),
        infoText("CFBundleName") + NBLocalizedString("SelectUpdate") + "v" + version,
        std::weak_ptr<kit::AlertViewDelegate>(), NBLocalizedString("UpdateLater"),
        std::vector<std::string>{NBLocalizedString("updateNow")});
    // No delegate object is given; the static handler answers, so nothing has to stay alive for
    // the button to work.
    alert->setClickedHandler(&Verlo::alertView_clickedButtonAtIndex);
    alert->show();
}

void Verlo::alertView_clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    if (buttonIndex != 1) return;
    const std::string page = storePageURL();
    if (page.empty()) {
        kit::log("版本检查: 未设置应用商店页面地址");
        return;
    }
    kit::Application::shared().openURL(page);
}
