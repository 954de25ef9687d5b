#pragma once
// A stand-in of BlueZ on a D-Bus bus of a test's own: it owns the name "org.bluez" and serves
// BlueZ's documented objects for the devices of a simulated radio, so that a BlueZ client is
// tested end to end without a Bluetooth adapter.
//
// What it serves:
// - "/": org.freedesktop.DBus.ObjectManager (GetManagedObjects, InterfacesAdded/Removed).
// - "/org/bluez/hci0": org.bluez.Adapter1 with Address, AddressType, Name, Alias, Class, Powered,
//   Discoverable, Pairable, Discovering, UUIDs; StartDiscovery, StopDiscovery,
//   SetDiscoveryFilter(a{sv}: UUIDs as, Transport s, DuplicateData b, RSSI n; Pathloss q,
//   Discoverable b and Pattern s are accepted and ignored), GetDiscoveryFilters, RemoveDevice(o).
//   Powered follows the radio's state (on only while the radio is PoweredOn) and may be set
//   through org.freedesktop.DBus.Properties.Set. Discovery and its filter are kept per client,
//   as BlueZ does, and end when that client leaves the bus.
// - "/org/bluez/hci0/dev_XX_XX_XX_XX_XX_XX": org.bluez.Device1 for each device a discovery saw,
//   with Address (a random static address made stably from the simulated device's identifier),
//   AddressType "random", Name (only once the device gave one), Alias, UUIDs (advertised
//   services, lower-case 128-bit), RSSI n, Connected, ServicesResolved, Paired, Trusted, Blocked,
//   Adapter; Connect, Disconnect. RSSI is signalled at every advertisement while a client asked
//   for DuplicateData, otherwise only when it changes. ServiceData and ManufacturerData are
//   absent, as for a device that advertises none: the simulated devices advertise none.
// - Once connected: ".../serviceNNNN" (org.bluez.GattService1: UUID, Primary, Device) and
//   ".../serviceNNNN/charNNNN" (org.bluez.GattCharacteristic1: UUID, Service, Value, Notifying,
//   Flags; ReadValue(a{sv}) -> ay, WriteValue(ay, a{sv}) with "type" "command" or "request",
//   StartNotify, StopNotify). NNNN are lower-case hexadecimal attribute handles.
//
// The order of events is BlueZ's: Connect answers once the link is up (Connected true), then the
// GATT objects appear (InterfacesAdded) and ServicesResolved turns true. A notification sets
// Value and signals it in PropertiesChanged. A disconnection turns ServicesResolved and
// Connected false and removes the GATT objects. When the adapter loses power, the connections
// end first and Powered turns false after them, as BlueZ tells of a power loss from below (the
// user's Bluetooth switch, rfkill; it has no PowerState here). Errors are BlueZ's org.bluez.Error.* names
// (NotReady while powered off, InProgress, AlreadyConnected, NotConnected, NotPermitted,
// NotSupported, InvalidArguments, InvalidValueLength, Failed).
//
// Inside, the stand-in is a central (kit::ble::CentralManager) on the given radio: every
// behaviour and fault of the simulated devices reaches the bus as it would reach any central.
// The radio's work and the stand-in's state live on a serial queue of its own (on the run
// loop's thread under a manual clock): radio delays pass with runFor(), bus answers arrive on
// the socket and are waited for with runUntil().
#include <memory>
#include <string>

namespace kit::ble {
class SimulatedPeripheral;
class SimulatedRadio;
}  // namespace kit::ble

namespace sim {

class BlueZStandIn {
public:
    static constexpr const char* kAdapterPath = "/org/bluez/hci0";

    // Connects to the bus at `address`, takes the name "org.bluez" and serves the adapter hci0
    // over `radio`. Answers nullptr, with a log line, when the bus cannot be reached or the name
    // cannot be had.
    static std::unique_ptr<BlueZStandIn> start(const std::string& address,
                                               std::shared_ptr<kit::ble::SimulatedRadio> radio);
    ~BlueZStandIn();
    BlueZStandIn(const BlueZStandIn&) = delete;
    BlueZStandIn& operator=(const BlueZStandIn&) = delete;

    // Faults on demand. failNext and holdNext apply to the calls that arrive after them; the
    // others take effect on the stand-in's queue (or, for a dropped link, the radio's).

    // hci0 appears or disappears (InterfacesAdded / InterfacesRemoved for it and its devices).
    void setAdapterPresent(bool present);
    // The adapter is switched off or on: sets the radio's state (PoweredOff / PoweredOn), which
    // the adapter's Powered property follows.
    void setPowered(bool powered);
    // The next call of `member` ("Connect", "WriteValue", "StartDiscovery"...), on any object,
    // answers the D-Bus error `errorName` ("org.bluez.Error.Failed") and does nothing else.
    void failNext(std::string member, std::string errorName);
    // The next call of `member` is never answered (the caller's time-out runs out).
    void holdNext(std::string member);
    // The link to the device drops as though from the device's side (Connected turns false).
    void dropConnection(const kit::ble::SimulatedPeripheral& device);
    // The device object goes (disconnected first when connected; InterfacesRemoved). A device
    // still advertising comes back at the next discovery that sees it.
    void removeDevice(const kit::ble::SimulatedPeripheral& device);

    // The object path and address of a simulated device, whether or not it is on the bus yet.
    std::string devicePath(const kit::ble::SimulatedPeripheral& device) const;
    static std::string deviceAddress(const std::string& identifier);
    static std::string devicePathFor(const std::string& identifier);

    // Opaque; public so that the source can build it.
    struct Impl;
    explicit BlueZStandIn(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace sim
