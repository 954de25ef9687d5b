#pragma once
// The one source of the phone's position for the app: keeps the last valid coordinate that the
// device's location services reported. The weather and history requests send it as their city
// key and fall back to a default city while isUserLocationPoint() is false.
//
// Made on the main thread (sharedInstance); updates arrive and the point is read there.
#include <memory>
#include <string_view>
#include <vector>

#include "kit/core/WeakPtr.h"
#include "kit/services/LocationManager.h"

class userMapLoactionModel : public kit::LocationManagerDelegate {
public:
    // The app's instance, made on first use. Making it starts position updates.
    static userMapLoactionModel& sharedInstance();

    // Builds a position source as the app's instance does, on a system whose version reads
    // `systemVersion` (the app's instance uses Tools::getSystemVersion()).
    explicit userMapLoactionModel(std::string_view systemVersion);
    ~userMapLoactionModel() override = default;
    userMapLoactionModel(const userMapLoactionModel&) = delete;
    userMapLoactionModel& operator=(const userMapLoactionModel&) = delete;

    // Start and stop position updates; nothing when location services were off at creation.
    void startUserLocation();
    void stopUserLocation();

    // Whether the kept point is a real position: not exactly (0, 0), -90 < latitude < 90.1 and
    // -180 < longitude < 180.
    bool isUserLocationPoint() const;
    // The kept point; (0, 0) until a position arrives. Callers format it as "%.2f:%.2f".
    kit::Coordinate userLocationPoint() const { return userLocationPoint_; }

    // The device's update: the first location of the batch (the oldest) becomes the kept point
    // when it lies in the range above; (0, 0) itself is kept, though it does not count as valid.
    void locationManager_didUpdateLocations(kit::LocationManager& manager,
                                            const std::vector<kit::Location>& locations);

    // The manager; nullptr when location services were off at creation.
    kit::LocationManager* locationManager() const { return locationManager_.get(); }

private:
    void didUpdateLocations(kit::LocationManager& manager,
                            const std::vector<kit::Location>& locations) override;

    std::unique_ptr<kit::LocationManager> locationManager_;
    kit::Coordinate userLocationPoint_;
    kit::WeakPtrFactory<userMapLoactionModel> weakFactory_{this};
};
