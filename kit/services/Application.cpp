#include "kit/services/Application.h"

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

bool Application::openURL(const std::string& url) {
    if (url.empty()) return false;
    std::lock_guard lock(mutex_);
    openedURLs_.push_back(url);
    return true;
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

void Application::reset() {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = false;
    openedURLs_.clear();
}

}  // namespace kit
