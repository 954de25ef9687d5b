#include "program/Launch.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "account/pay/PayStoryboard.h"
#include "program/AppDelegate.h"
#include "program/MainStoryboard.h"
#include "app/AppSettings.h"
#include "app/net/RZReachabilityManager.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/net/Url.h"
#include "kit/services/Application.h"
#include "kit/core/Value.h"
#include "kit/store/Bundle.h"
#include "kit/store/DataFolder.h"
#include "kit/store/SecretServiceStore.h"
#include "kit/store/Settings.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

// The Secret Service's items carry the app's identifier as their schema and its name in their
// label; the saved log-in is the one item the app keeps.
void useSecretServiceKeychain() {
    const kit::Value& info = kit::Bundle::main().infoDictionary();
    const std::string identifier = kit::describeKey(info, "CFBundleIdentifier");
    const std::string name = kit::describeKey(info, "CFBundleName");
    kit::SecretServiceStore::Options options;
    options.schemaName = (identifier == "(null)" ? std::string("com.tarnwell.nubrisa") : identifier) + ".Keychain";
    options.labelPrefix = name == "(null)" ? std::string("NuBrisa") : name;
    kit::SecretServiceStore::installWhenPresent(
        options, {{AppDelegate::kSavedLoginKey, AppDelegate::kSavedLoginKey}});
}

// Whether libcurl reads `address` as an http:// or https:// address with a host, in one piece: no
// blank, control character or NUL that would end it or start another line of a request, and
// nothing it cannot read (a port that is not a number up to 65535, a bad IPv6 address, a
// backslash in the host), on which every request would fail.
bool isWebAddress(std::string_view address) {
    const std::optional<kit::Url> url = kit::parseUrl(address, kit::UrlSchemes::Fetchable);
    return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

// Why the settings of a configured run cannot serve it; empty when they can. Names the key,
// never its value.
std::string unusableServerSetting() {
    const auto value = kit::Settings::shared().value(appsettings::kServerBaseURL);
    if (!value) return std::string(appsettings::kServerBaseURL) + " is missing";
    if (!value->is_string() || !isWebAddress(value->get<std::string>())) {
        return std::string(appsettings::kServerBaseURL) + " is not an http:// or https:// address";
    }
    return {};
}

}  // namespace

std::shared_ptr<AppDelegate> launchApplication(KeychainChoice keychain) {
    // Before any store reads its files.
    kit::DataFolder::prepareAtStart();
    // Before the delegate's first look at the saved log-in.
    if (keychain == KeychainChoice::secretServiceWhenPresent) useSecretServiceKeychain();
    registerMainStoryboard();
    registerPayStoryboard();

    // The main storyboard's first screen in the window, as the platform loads it before launch.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->window = std::make_shared<kit::Window>();
    delegate->window->setRootViewController(kit::Storyboard::named("Main").instantiateInitial());
    delegate->window->makeKeyAndVisible();
    kit::Application::shared().launch(delegate);
    return delegate;
}

std::unique_ptr<sim::World> startEmbeddedWorld(const sim::World::Options& options,
                                               std::string* error) {
    auto world = sim::World::start(options, error);
    if (!world) return nullptr;
    kit::Settings::shared().replace(world->settings());
    RZReachabilityManager::sharedManager().monitor().setSource(
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi));
    return world;
}

bool loadConfiguredSettings(const std::optional<std::string>& commandLineFile, bool& configured,
                            std::string* error) {
    const std::optional<std::filesystem::path> file =
        commandLineFile ? std::optional<std::filesystem::path>(*commandLineFile)
                        : kit::Settings::environmentFile();
    configured = file.has_value();
    if (!file) return true;
    std::string reason;
    if (kit::Settings::loadAtStart(*file, &reason)) {
        // Without the server's address the app would start with no server and say nothing
        // until a request failed.
        const std::string unusable = unusableServerSetting();
        if (unusable.empty()) return true;
        kit::Settings::shared().replace(kit::Value::object());
        reason = file->string() + ": " + unusable;
    }
    // The reason names the file and what is wrong with it, never a value.
    if (error) *error = "settings not loaded: " + reason;
    return false;
}
