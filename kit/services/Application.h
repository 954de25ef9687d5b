#pragma once
// The running application as the phone presents it: its state (active, inactive, in the
// background), the badge number of its icon, the network activity indicator of the status bar,
// the delegate that hears of launch, state changes and URLs handed to the app by other apps, and
// the opening of URLs in other apps (the store, a browser), which is only recorded since no other
// app runs here.
//
// The state, badge, indicator and opened URLs are safe from any thread. The delegate is called on
// the main thread: launch() and the entry points below (receiveURL, setStateAndNotify) are
// main-thread only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/Value.h"

namespace kit {

enum class ApplicationState { Active, Inactive, Background };

// Launch option keys.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // `launchOptions` is a dictionary (or null) of the launch option keys above.
    virtual bool application_didFinishLaunchingWithOptions(const Value& launchOptions) = 0;
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
    // A URL handed to the app without its source application.
    virtual bool application_handleOpenURL(const std::string&) { return false; }
    // A URL handed to the app by the application whose identifier is `source`.
    virtual bool application_openURL_sourceApplication_annotation(const std::string&,
                                                                  const std::string&,
                                                                  const Value&) {
        return false;
    }
};

class Application {
public:
    // The process's application object.
    static Application& shared();

    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;

    // Hands `url` to the app that opens it; answers false for an empty URL. The URL itself is
    // not logged (it may be a setting).
    bool openURL(const std::string& url);
    // The URLs opened so far, oldest first.
    std::vector<std::string> openedURLs() const;


    ApplicationState applicationState() const;
    // Sets the state without telling the delegate (a test placing the app).
    void setApplicationState(ApplicationState state);

    int applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(int number);

    std::shared_ptr<ApplicationDelegate> delegate() const;

    // Launch: keeps `delegate`, calls its launch operation with `launchOptions` and makes the app
    // active (the delegate hears applicationDidBecomeActive). Answers what the launch answered.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions = {});
    // Moves to `state` as the phone does, telling the delegate of every step: active to
    // background passes through inactive (will resign active, did enter background); background
    // to active passes through inactive (will enter foreground, did become active).
    void setStateAndNotify(ApplicationState state);
    // Another app hands `url` over to this app; an empty `source` is a URL without source.
    bool receiveURL(const std::string& url, const std::string& source = {},
                    const Value& annotation = {});
    // The process is ending: the delegate hears applicationWillTerminate.
    void terminate();

    // For tests: back to the state at launch (active, badge 0, no delegate, no URL opened).
    void reset();

private:
    mutable std::mutex mutex_;
    bool networkActivityIndicatorVisible_ = false;
    std::vector<std::string> openedURLs_;
    ApplicationState state_ = ApplicationState::Active;
    int badge_ = 0;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace kit
