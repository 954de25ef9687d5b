#pragma once
// Where the device's positions come from: the stand-in for the phone's location hardware.
//
// One source serves the process. A source installed with install() wins; otherwise the
// settings decide at every use: a "location" entry {"latitude": <degrees>, "longitude":
// <degrees>} gives a FixedLocationSource, and no entry, or one that is not a position, means that
// the device's location services are off (installed() answers nullptr).
//
// Contract of a source: startUpdates() begins reporting batches of positions, oldest first;
// each report runs on the main thread, and none runs after the returned Updates object is gone.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/services/Location.h"

namespace kit {

class LocationSource {
public:
    using Report = std::function<void(const std::vector<Location>&)>;

    // Reporting runs while this lives; destroying it stops the updates.
    class Updates {
    public:
        virtual ~Updates() = default;
    };

    virtual ~LocationSource() = default;

    virtual std::unique_ptr<Updates> startUpdates(Report report) = 0;

    // The process's source, or nullptr when location services are off.
    static std::shared_ptr<LocationSource> installed();
    // Makes `source` the process's source; nullptr switches location services off. Stays until
    // uninstall() or the next install().
    static void install(std::shared_ptr<LocationSource> source);
    // Goes back to the source the settings describe.
    static void uninstall();
    // The source the settings describe (see above); a malformed entry is logged and ignored.
    static std::shared_ptr<LocationSource> fromSettings();
    // The position the "location" setting gives; none without one. An entry that is not a
    // position is ignored, as if absent, and logged once (again only when the entry changes).
    // The one reading of the setting, for whoever decides where positions come from.
    static std::optional<Coordinate> settingsPosition();

private:
    friend class ScopedLocationSource;
    // What install() set, if anything; for restoring it later.
    static bool installedExplicitly(std::shared_ptr<LocationSource>& source);
};

}  // namespace kit
