#pragma once
// Positions from GeoClue2 (org.freedesktop.GeoClue2, on the system bus on a real desktop): each
// start of updates asks the manager for a client, gives it the app's desktop id and the accuracy
// it needs, starts it, and reports every position its LocationUpdated signal announces (the
// Location object's Latitude, Longitude and Accuracy), one position per batch, on the main run
// loop.
//
// - GeoClue missing, refusing the app (AccessDenied) or not answering within the bound: no
//   position, as with location services off, and one log line saying why. Start alone may take
//   longer (GeoClue's agent asks the user): a client GeoClue starts after the bound still
//   reports its positions.
// - Only the connection that answered the manager speaks for the client: a LocationUpdated from
//   any other sender is ignored, and so is a position whose coordinates are not numbers in range.
// - Main thread: startUpdates() and the end of its Updates; every call to GeoClue is
//   asynchronous and bounded. Ending the updates stops the client, and stops it again when GeoClue
//   answers a Start that was still waiting (for the user's permission) by then.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/services/LocationSource.h"

namespace kit::dbus {
class Bus;
}

namespace kit {

class GeoClueLocationSource : public LocationSource {
public:
    // GeoClue's accuracy levels (GClueAccuracyLevel).
    enum class Accuracy : unsigned { Country = 1, City = 4, Neighborhood = 5, Street = 6, Exact = 8 };

    struct Options {
        // The app's desktop id, by which GeoClue's agent asks the user and keeps the answer.
        std::string desktopId;
        // As the phone asks its location manager: the best accuracy, a new position for every
        // 10 metres moved.
        Accuracy accuracy = Accuracy::Exact;
        std::uint32_t distanceThresholdMetres = 10;
        // Bound on every call to GeoClue.
        double timeoutSeconds = 10;
    };

    // `bus` must not be null.
    GeoClueLocationSource(std::shared_ptr<dbus::Bus> bus, Options options);

    std::unique_ptr<Updates> startUpdates(Report report) override;

private:
    std::shared_ptr<dbus::Bus> bus_;
    Options options_;
    // The number of the latest run of updates (main thread).
    std::shared_ptr<std::uint64_t> sessions_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace kit
