#pragma once
// The names BlueZ gives itself and its objects' interfaces on D-Bus.
namespace kit::ble::bluez {

inline constexpr const char* kBlueZ = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kGattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristicInterface = "org.bluez.GattCharacteristic1";

}  // namespace kit::ble::bluez
