#include "program/Launch.h"

#include <filesystem>

#include "account/pay/PayStoryboard.h"
#include "program/AppDelegate.h"
#include "program/MainStoryboard.h"
#include "app/net/RZReachabilityManager.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/services/Application.h"
#include "kit/store/DataFolder.h"
#include "kit/store/Settings.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

std::shared_ptr<AppDelegate> launchApplication() {
    // Before any store reads its files.
    kit::DataFolder::prepareAtStart();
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
    if (kit::Settings::loadAtStart(*file, &reason)) return true;
    // The reason names the file and what is wrong with it, never a value.
    if (error) *error = "settings not loaded: " + reason;
    return false;
}
