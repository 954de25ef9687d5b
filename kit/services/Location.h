#pragma once
// Positions as the device's location services report them.
namespace kit {

// Latitude and longitude in degrees.
struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct Location {
    Coordinate coordinate;
    // Radius of uncertainty in metres; negative when the source does not say.
    double horizontalAccuracy = -1;
    friend bool operator==(const Location&, const Location&) = default;
};

}  // namespace kit
