#pragma once
// The running application as the phone presents it: its state (active, inactive, in the
// background), the badge number of its icon, the network activity indicator of the status bar,
// the delegate that hears of launch, state changes, tapped notices and URLs handed to the app by
// other apps, and the opening of URLs in other apps (the store, a browser). Opening takes https
// addresses only; each is recorded, and handed to the installed URLOpener when there is one (on
// a desktop, its browser); without one (tests, the tour, the demo) the record is all there is.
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

struct LocalNotification;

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
    // The user tapped one of the app's local notices.
    virtual void application_didReceiveLocalNotification(const LocalNotification&) {}
    // A URL handed to the app without its source application.
    virtual bool application_handleOpenURL(const std::string&) { return false; }
    // A URL handed to the app by the application whose identifier is `source`.
    virtual bool application_openURL_sourceApplication_annotation(const std::string&,
                                                                  const std::string&,
                                                                  const Value&) {
        return false;
    }
};

// Opens a URL in another app. Called on the main thread with an https address; answers at once
// and does its work without holding the caller.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    virtual void open(const std::string& url) = 0;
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

    // Hands `url` to the app that opens it. Only an https address with a host is opened, as
    // libcurl's URL parser reads it (kit::parseUrl): any other (empty, another scheme such as
    // http, file or javascript, no host as in "https://:443/x", not UTF-8, a control character, a
    // blank of any kind, an invisible formatting character such as U+202E or any other character
    // that shows nothing, a backslash before the path) is refused with a log line, and the answer
    // is false. The URL itself is not logged (it may be a setting).
    bool openURL(const std::string& url);
    // Whether openURL() takes `url`.
    static bool isOpenableURL(const std::string& url);
    // The opener used from now on; nullptr records only.
    void setURLOpener(std::shared_ptr<URLOpener> opener);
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
    // The user tapped `notification`, one of the app's local notices: the delegate hears
    // application_didReceiveLocalNotification. Main thread.
    void receiveLocalNotification(const LocalNotification& notification);
    // Another app hands `url` over to this app; an empty `source` is a URL without source.
    bool receiveURL(const std::string& url, const std::string& source = {},
                    const Value& annotation = {});
    // The process is ending: the delegate hears applicationWillTerminate.
    void terminate();

    // For tests: back to the state at launch (active, badge 0, no delegate, no URL opened, no
    // opener).
    void reset();

private:
    mutable std::mutex mutex_;
    bool networkActivityIndicatorVisible_ = false;
    std::vector<std::string> openedURLs_;
    std::shared_ptr<URLOpener> urlOpener_;
    ApplicationState state_ = ApplicationState::Active;
    int badge_ = 0;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace kit
