#pragma once
// The names BlueZ gives itself and its objects' interfaces on D-Bus, and the way it writes an
// attribute's UUID.
#include <cctype>
#include <string>

#include "kit/ble/Types.h"

namespace kit::ble::bluez {

inline constexpr const char* kBlueZ = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kGattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristicInterface = "org.bluez.GattCharacteristic1";

// The 128-bit, lower-case text of `uuid`, the form BlueZ uses.
inline std::string uuidText(const UUID& uuid) {
    std::string text = uuid.string();
    if (text.size() == 4) text = "0000" + text + "-0000-1000-8000-00805f9b34fb";
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace kit::ble::bluez
