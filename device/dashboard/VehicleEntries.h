#pragma once
// Reading the vehicle list the one way the whole dashboard reads it. An entry is either a
// service record as the server sent it or one built from the store (all texts); a name, a
// serial or an id may come as a text or as a number, and is read as the text of the value, as
// every server value is read in the app. Main thread only, like the list itself.
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Value.h"

namespace vehicleentries {

// The text of the entry's value of `key`, as a format's "%@" shows it; none when the entry has
// no such key or holds null there.
std::optional<std::string> text(const kit::Value& entry, std::string_view key);

// The chosen vehicle's name (the current vehicle's carDeviceName); none when there is none.
std::optional<std::string> chosenName();

// The last entry of the vehicle list whose "deviceName" reads as `name`; none when no entry
// has it.
std::optional<kit::Value> lastNamed(const std::optional<std::string>& name);

// The "deviceId" of the last entry named `name`, as text; none when no entry has that name or
// the entry has no id.
std::optional<std::string> lastIdNamed(const std::optional<std::string>& name);

// Whether an entry of the chosen vehicle's name names `serial` as its purifier.
bool isChosenVehiclesSerial(const std::optional<std::string>& serial);

}  // namespace vehicleentries
