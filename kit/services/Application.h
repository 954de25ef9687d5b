#pragma once
// The running application as the phone presents it. Here: the network activity indicator of
// the status bar, and the opening of URLs in other apps (the store, a browser), which is only
// recorded since no other app runs here. Safe from any thread.
#include <mutex>
#include <string>
#include <vector>

namespace kit {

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

    // For tests: back to the state at launch.
    void reset();

private:
    mutable std::mutex mutex_;
    bool networkActivityIndicatorVisible_ = false;
    std::vector<std::string> openedURLs_;
};

}  // namespace kit
