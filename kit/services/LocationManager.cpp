/*
 * The manager takes the installed source when updates start and keeps the returned Updates handle,
 * whose life bounds reporting. Stopping drops the handle, and each batch passes through deliver to
 * the delegate.
 */
#include "kit/services/LocationManager.h"

#include "kit/core/Log.h"

namespace kit {

// The source is resolved again at each call, so a changed setting shows at once.
bool LocationManager::locationServicesEnabled() { return LocationSource::installed() != nullptr; }

void LocationManager::requestWhenInUseAuthorization() {
    // Repeated requests change nothing and log once.
    if (authorizationRequested_) return;
    authorizationRequested_ = true;
    kit::log("Location: when-in-use authorisation requested");
}

void LocationManager::startUpdatingLocation() {
    if (updates_) return;
    auto source = LocationSource::installed();
    if (!source) {
        kit::log("Location: services are off; no updates");
        return;
    }
    updates_ = source->startUpdates(
        [weak = weakFactory_.getWeakPtr()](const std::vector<Location>& locations) {
            if (auto self = weak.lock()) self->deliver(locations);
        });
}

void LocationManager::stopUpdatingLocation() { updates_.reset(); }

void LocationManager::deliver(const std::vector<Location>& locations) {
    // This drops a batch reported while no handle is stored, for example one reported
    // synchronously inside startUpdates before its result is assigned.
    if (!updates_) return;
    if (auto delegate = delegate_.lock()) delegate->didUpdateLocations(*this, locations);
}

}  // namespace kit
