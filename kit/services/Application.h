#pragma once
// The running application as the phone presents it. Here: the network activity indicator of
// the status bar. Safe from any thread.
#include <mutex>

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

    // For tests: back to the state at launch.
    void reset();

private:
    mutable std::mutex mutex_;
    bool networkActivityIndicatorVisible_ = false;
};

}  // namespace kit
