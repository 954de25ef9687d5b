#include "app/net/RZReachabilityManager.h"

#include <memory>

#include "kit/core/Log.h"
#include "kit/core/Semaphore.h"
#include "kit/net/SystemReachabilitySource.h"

namespace {

// How long the probe waits for the monitor's first reading.
constexpr double probeWaitSeconds = 0.1;

}  // namespace

RZReachabilityManager::RZReachabilityManager()
    : monitor_(std::make_shared<kit::SystemReachabilitySource>()) {}

RZReachabilityManager& RZReachabilityManager::sharedManager() {
    // Never destroyed: its background queue and timer must not be torn down while the process
    // exits and other statics go away.
    static RZReachabilityManager* const instance = new RZReachabilityManager();
    return *instance;
}

RZReachabilityManager::Status RZReachabilityManager::netWorkReachable() {
    auto& manager = sharedManager();
    // Shared with the callback: a reading that comes after the wait has given up still finds a
    // live semaphore to signal.
    auto reading = std::make_shared<kit::Semaphore>(0);
    // The callback goes in before the restart, so that a first reading taken at once is not
    // missed; each probe replaces the previous probe's callback.
    manager.monitor_.setStatusCallback([reading](Status status) {
        reading->signal();
        kit::logf("网络状态返回: %d", static_cast<int>(status));
    });
    manager.monitor_.startMonitoring();
    reading->wait(probeWaitSeconds);
    return manager.status();
}

RZReachabilityManager::Status RZReachabilityManager::status() const { return monitor_.status(); }

bool RZReachabilityManager::isReachable() const { return monitor_.isReachable(); }

kit::Reachability& RZReachabilityManager::monitor() { return monitor_; }
