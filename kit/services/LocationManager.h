#pragma once
// Position updates for one client, as the phone's location manager gives them.
//
// - The manager reads from the process's LocationSource (see LocationSource.h) when updates
//   start; with no source, location services are off and starting does nothing.
// - Updates reach the delegate on the main thread, in batches, oldest position first, only
//   between startUpdatingLocation() and stopUpdatingLocation() (or the manager's end).
// - Desired accuracy and distance filter are kept for the source; the sources here report a
//   position only when they have a new one, so they need no filtering.
// - Use a manager on the main thread only.
#include <memory>
#include <vector>

#include "kit/core/WeakPtr.h"
#include "kit/services/Location.h"
#include "kit/services/LocationSource.h"

namespace kit {

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateLocations(LocationManager& manager,
                                    const std::vector<Location>& locations) = 0;
};

enum class LocationAccuracy { Best, NearestTenMeters, HundredMeters, Kilometer, ThreeKilometers };

class LocationManager {
public:
    LocationManager() = default;
    ~LocationManager() = default;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Whether the device's location services are on (a source is there).
    static bool locationServicesEnabled();

    void setDelegate(WeakPtr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    void setDesiredAccuracy(LocationAccuracy accuracy) { desiredAccuracy_ = accuracy; }
    LocationAccuracy desiredAccuracy() const { return desiredAccuracy_; }

    // In metres; 0 means every position.
    void setDistanceFilter(double meters) { distanceFilter_ = meters; }
    double distanceFilter() const { return distanceFilter_; }

    // Asks the user for position access while the app is in use. Recorded; the stand-in
    // sources do not ask anyone.
    void requestWhenInUseAuthorization();
    bool whenInUseAuthorizationRequested() const { return authorizationRequested_; }

    // Starting twice is the same as starting once.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updates_ != nullptr; }

private:
    void deliver(const std::vector<Location>& locations);

    WeakPtr<LocationManagerDelegate> delegate_;
    LocationAccuracy desiredAccuracy_ = LocationAccuracy::Best;
    double distanceFilter_ = 0;
    bool authorizationRequested_ = false;
    std::unique_ptr<LocationSource::Updates> updates_;
    WeakPtrFactory<LocationManager> weakFactory_{this};
};

}  // namespace kit
