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

void Application::reset() {
    std::lock_guard lock(mutex_);
    networkActivityIndicatorVisible_ = false;
}

}  // namespace kit
