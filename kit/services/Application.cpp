#include "kit/services/Application.h"

#include <cctype>
#include <string_view>

#include "kit/core/Log.h"
#include "kit/services/LocalNotificationCenter.h"

namespace kit {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = visible;
}

bool Application::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return networkActivityIndicatorVisible_;
}

bool Application::isOpenableURL(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    // A host must follow, and nothing in the address may be a blank or a control character
    // (another program reads it as one argument, and a browser may read those its own way).
    const char afterScheme = url[scheme.size()];
    if (afterScheme == '/' || afterScheme == '?' || afterScheme == '#') return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool Application::openURL(const std::string& url) {
    if (!isOpenableURL(url)) {
        kit::log("Application: a link that is not an https address was not opened");
        return false;
    }
    std::shared_ptr<URLOpener> opener;
    {
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(url);
        opener = urlOpener_;
    }
    if (opener) opener->open(url);
    return true;
}

void Application::setURLOpener(std::shared_ptr<URLOpener> opener) {
    std::lock_guard lock(mutex_);
    urlOpener_ = std::move(opener);
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

ApplicationState Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::setApplicationState(ApplicationState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

int Application::applicationIconBadgeNumber() const {
    std::lock_guard lock(mutex_);
    return badge_;
}

void Application::setApplicationIconBadgeNumber(int number) {
    std::lock_guard lock(mutex_);
    badge_ = number;
}

std::shared_ptr<ApplicationDelegate> Application::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions) {
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
        state_ = ApplicationState::Inactive;
    }
    bool answer = delegate ? delegate->application_didFinishLaunchingWithOptions(launchOptions) : false;
    setApplicationState(ApplicationState::Active);
    if (delegate) delegate->applicationDidBecomeActive();
    return answer;
}

void Application::setStateAndNotify(ApplicationState state) {
    auto delegate = this->delegate();
    ApplicationState from = applicationState();
    if (from == state) return;
    if (from == ApplicationState::Active) {
        setApplicationState(ApplicationState::Inactive);
        if (delegate) delegate->applicationWillResignActive();
        from = ApplicationState::Inactive;
    }
    if (from == ApplicationState::Background) {
        if (delegate) delegate->applicationWillEnterForeground();
        setApplicationState(ApplicationState::Inactive);
        from = ApplicationState::Inactive;
    }
    if (state == ApplicationState::Background) {
        setApplicationState(ApplicationState::Background);
        if (delegate) delegate->applicationDidEnterBackground();
    } else if (state == ApplicationState::Active) {
        setApplicationState(ApplicationState::Active);
        if (delegate) delegate->applicationDidBecomeActive();
    }
}

void Application::receiveLocalNotification(const LocalNotification& notification) {
    if (auto delegate = this->delegate()) delegate->application_didReceiveLocalNotification(notification);
}

bool Application::receiveURL(const std::string& url, const std::string& source,
                             const Value& annotation) {
    auto delegate = this->delegate();
    if (!delegate) return false;
    if (source.empty()) return delegate->application_handleOpenURL(url);
    return delegate->application_openURL_sourceApplication_annotation(url, source, annotation);
}

void Application::terminate() {
    if (auto delegate = this->delegate()) delegate->applicationWillTerminate();
}

void Application::reset() {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = false;
    openedURLs_.clear();
    urlOpener_.reset();
    state_ = ApplicationState::Active;
    badge_ = 0;
    delegate_.reset();
}

}  // namespace kit
