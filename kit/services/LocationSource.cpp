/*
 * Keeps the process-wide choice of source and reads the "location" setting. The choice is one
 * static record under a mutex. installed() returns an explicit install as it is, and otherwise
 * builds a source from the settings at each call. settingsPosition validates the entry and logs a
 * bad one only when it differs from the last bad one logged.
 */
#include "kit/services/LocationSource.h"

#include <mutex>

#include "kit/core/Log.h"
#include "kit/services/FixedLocationSource.h"
#include "kit/store/Settings.h"

namespace kit {

namespace {

constexpr const char* kSettingKey = "location";

struct Installation {
    std::mutex mutex;
    // The flag tells install(nullptr), which switches services off, apart from no install at all,
    // which lets the settings decide.
    bool isExplicit = false;
    std::shared_ptr<LocationSource> source;
};

Installation& installation() {
    static Installation state;
    return state;
}

// A coordinate entry: a number, within the range of its kind.
bool readDegrees(const Value& entry, const char* key, double limit, double& out) {
    const Value* value = lookup(entry, key);
    if (!value || !value->is_number()) return false;
    double degrees = value->get<double>();
    // The negated test also rejects NaN, since every comparison with NaN is false. A latitude of
    // 91 fails and -90 passes.
    if (!(degrees >= -limit && degrees <= limit)) return false;
    out = degrees;
    return true;
}

}  // namespace

std::shared_ptr<LocationSource> LocationSource::installed() {
    {
        Installation& state = installation();
        std::lock_guard lock(state.mutex);
        if (state.isExplicit) return state.source;
    }
    // This runs outside the lock, so reading the settings never holds the installation mutex.
    return fromSettings();
}

void LocationSource::install(std::shared_ptr<LocationSource> source) {
    Installation& state = installation();
    std::lock_guard lock(state.mutex);
    state.isExplicit = true;
    state.source = std::move(source);
}

void LocationSource::uninstall() {
    Installation& state = installation();
    std::lock_guard lock(state.mutex);
    state.isExplicit = false;
    state.source.reset();
}

bool LocationSource::installedExplicitly(std::shared_ptr<LocationSource>& source) {
    Installation& state = installation();
    std::lock_guard lock(state.mutex);
    // Both the pointer and the flag are handed out, so a caller can restore exactly what install()
    // left.
    source = state.source;
    return state.isExplicit;
}

std::optional<Coordinate> LocationSource::settingsPosition() {
    auto entry = Settings::shared().value(kSettingKey);
    if (!entry) return std::nullopt;
    Coordinate position;
    // Both coordinates must pass, and longitude allows up to 180.
    if (entry->is_object() && readDegrees(*entry, "latitude", 90, position.latitude) &&
        readDegrees(*entry, "longitude", 180, position.longitude)) {
        return position;
    }
    // Read at every use of the source: the same entry is told about once.
    static std::mutex mutex;
    static std::optional<Value> told;
    std::lock_guard lock(mutex);
    // The same bad entry read ten times logs once. A bad entry that changes logs again, but
    // returning to the last logged entry after a valid one does not.
    if (told != entry) {
        told = entry;
        // Settings may hold secrets: name the key, never the value.
        kit::logf(
            "Setting \"%s\" ignored: it needs numeric \"latitude\" and \"longitude\" in degrees",
            kSettingKey);
    }
    return std::nullopt;
}

std::shared_ptr<LocationSource> LocationSource::fromSettings() {
    const std::optional<Coordinate> position = settingsPosition();
    if (!position) return nullptr;
    // Each call builds a new fixed source.
    return std::make_shared<FixedLocationSource>(*position);
}

}  // namespace kit
