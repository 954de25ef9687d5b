/*
 * The constructor sets up the device's location manager and starts updates at once. Each update
 * batch may replace the kept point through the public handler, and readers test the point with
 * isUserLocationPoint before using it. With services off nothing runs and the point stays (0, 0).
 */
#include "app/store/userMapLoactionModel.h"

#include <string>

#include "app/store/Tools.h"
#include "kit/core/Value.h"

namespace {

// The platform asks for when-in-use permission from version 8 on.
constexpr double kFirstVersionWithWhenInUse = 7.9;

// Strict bounds: latitude 90 passes and -90 does not; longitude 180 and -180 both fail.
bool inRange(kit::Coordinate point) {
    return point.latitude > -90 && point.latitude < 90.1 && point.longitude > -180 &&
           point.longitude < 180;
}

}  // namespace

userMapLoactionModel& userMapLoactionModel::sharedInstance() {
    // Never destroyed, so that code running at exit can still reach it.
    static userMapLoactionModel* instance = new userMapLoactionModel(Tools::getSystemVersion());
    return *instance;
}

userMapLoactionModel::userMapLoactionModel(std::string_view systemVersion) {
    // With location services off there is no manager for the life of this object.
    if (!kit::LocationManager::locationServicesEnabled()) return;
    locationManager_ = std::make_unique<kit::LocationManager>();
    locationManager_->setDelegate(
        kit::WeakPtr<kit::LocationManagerDelegate>(weakFactory_.getWeakPtr()));
    locationManager_->setDesiredAccuracy(kit::LocationAccuracy::Best);
    locationManager_->setDistanceFilter(10);
    // The comparison is with 7.9, not 8, so any version text whose leading number exceeds 7.9 asks
    // for when-in-use permission.
    if (kit::leadingDouble(systemVersion) > kFirstVersionWithWhenInUse) {
        locationManager_->requestWhenInUseAuthorization();
    }
    locationManager_->startUpdatingLocation();
}

void userMapLoactionModel::startUserLocation() {
    if (locationManager_) locationManager_->startUpdatingLocation();
}

void userMapLoactionModel::stopUserLocation() {
    if (locationManager_) locationManager_->stopUpdatingLocation();
}

bool userMapLoactionModel::isUserLocationPoint() const {
    // (0, 0) is the starting value, so it counts as no position yet.
    return !(userLocationPoint_.latitude == 0 && userLocationPoint_.longitude == 0) &&
           inRange(userLocationPoint_);
}

void userMapLoactionModel::locationManager_didUpdateLocations(
    kit::LocationManager& /*manager*/, const std::vector<kit::Location>& locations) {
    if (locations.empty()) return;
    const kit::Coordinate& first = locations.front().coordinate;
    // Only the first location is tried: when it is out of range the batch is dropped, even if
    // later ones are valid.
    if (inRange(first)) userLocationPoint_ = first;
}

void userMapLoactionModel::didUpdateLocations(kit::LocationManager& manager,
                                              const std::vector<kit::Location>& locations) {
    // The override only forwards, so code that calls the public handler feeds updates the same
    // way.
    locationManager_didUpdateLocations(manager, locations);
}
