/*
 * Answers questions about the vehicle list held by NBUserModel's shared instance. Every value is
 * read through text, so each comparison is between value texts. lastNamed scans the whole list,
 * lastIdNamed reads the id from lastNamed's result, and isChosenVehiclesSerial matches the current
 * car's name together with a serial in the same entry.
 */
#include "device/dashboard/VehicleEntries.h"

#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"

namespace vehicleentries {

std::optional<std::string> text(const kit::Value& entry, std::string_view key) {
    const kit::Value* value = kit::lookup(entry, key);
    if (!value) return std::nullopt;
    return kit::describe(*value);
}

std::optional<std::string> chosenName() {
    const auto& car = NBUserModel::sharedInstance().userCarModel();
    return car ? car->carDeviceName : std::nullopt;
}

std::optional<kit::Value> lastNamed(const std::optional<std::string>& name) {
    const auto& list = NBUserModel::sharedInstance().userCarListArray();
    if (!name || !list) return std::nullopt;
    std::optional<kit::Value> found;
    for (const kit::Value& entry : *list) {
        // Overwrites on every match, so the last matching entry wins.
        if (text(entry, "deviceName") == name) found = entry;
    }
    return found;
}

std::optional<std::string> lastIdNamed(const std::optional<std::string>& name) {
    const auto entry = lastNamed(name);
    return entry ? text(*entry, "deviceId") : std::nullopt;
}

bool isChosenVehiclesSerial(const std::optional<std::string>& serial) {
    const auto chosen = chosenName();
    const auto& list = NBUserModel::sharedInstance().userCarListArray();
    // An empty chosen name answers false, even when some entry also has an empty name.
    if (!chosen || chosen->empty() || !serial || !list) return false;
    for (const kit::Value& entry : *list) {
        if (text(entry, "deviceName") == chosen && text(entry, "deviceSn") == serial) return true;
    }
    return false;
}

}  // namespace vehicleentries
