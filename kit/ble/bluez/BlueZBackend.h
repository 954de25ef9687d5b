#pragma once
// The central role on the computer's own Bluetooth: a Backend that drives BlueZ (bluetoothd)
// over D-Bus, beside the simulated radio. It speaks BlueZ's documented interfaces: the object
// tree from org.freedesktop.DBus.ObjectManager at "/", org.bluez.Adapter1 (Powered, discovery
// with a filter), org.bluez.Device1 (Connect, Disconnect, Name, RSSI, UUIDs, Connected,
// ServicesResolved), org.bluez.GattService1 and org.bluez.GattCharacteristic1 (ReadValue,
// WriteValue, StartNotify, Value in PropertiesChanged).
//
// How the central's contract maps onto BlueZ:
// - State: PoweredOn or PoweredOff after the adapter's Powered property (and PowerState, where
//   BlueZ has it: off from "on-disabling"), followed as it changes.
//   No adapter, or no BlueZ on the bus (or no bus at all), is PoweredOff, the state the app
//   treats as Bluetooth switched off; a bus that refuses this process BlueZ's objects is
//   Unauthorized. Unknown until the first answer. The first adapter in path order is used
//   ("/org/bluez/hci0" on most machines) and kept while it is there.
// - Scanning sets the discovery filter (the asked services, LE only, every advertisement
//   reported) and starts discovery; stopping the last scan stops it. A device is reported when
//   an advertisement of it is seen during the scan (it appears with an RSSI, or its RSSI or
//   advertised data change), with its advertised name, services and RSSI.
// - A peripheral's identifier is its device's object path.
// - connect() calls Device1.Connect and reports the connection when the call answers;
//   cancelPeripheralConnection() reports the disconnection at once and calls Disconnect.
//   Connected turning false, or the device object going, is a disconnection with an error,
//   reported after `Options::dropGrace` unless the adapter went off or away meanwhile.
// - Service discovery answers from the GATT objects once the device's ServicesResolved is true
//   (waiting for it when it is not yet); characteristic discovery from the service's children.
// - setNotifyValue() calls StartNotify / StopNotify; while notifying, every change of the
//   characteristic's Value is a notification. readValue() calls ReadValue. A write without
//   response is WriteValue with the option type "command", reported to nobody.
// - Every BlueZ call is asynchronous and bounded by `Options::timeout` on the run loop's clock;
//   its D-Bus errors (and the time-out) become the step's Error. Nothing blocks the caller's
//   thread: the subscription to BlueZ's signals, the one call that waits for the bus, is made
//   once as the backend's first work on its queue.
//
// Threads: the bus's messages arrive on the bus's own thread, which only reads them into plain
// values and hands them to the backend's serial queue; the backend's state lives on that queue
// (on the run loop's thread under a manual clock), and reports reach each central on its own
// queue through CentralShared::post, in the order the queue handled them.
//
// Only messages from the current owner of the name "org.bluez" are believed; values of the wrong
// D-Bus type count as absent, and a characteristic value longer than an attribute can be (512
// bytes) is dropped.
#include <memory>
#include <string>
#include <vector>

#include "kit/ble/Backend.h"

namespace kit::dbus {
class Bus;
}

namespace kit::ble {

class BlueZBackend : public Backend, public std::enable_shared_from_this<BlueZBackend> {
public:
    struct Options {
        // The longest wait for an answer of BlueZ (a call, or the services being resolved)
        // before the step fails with a time-out, in seconds of the run loop's clock.
        double timeout = 20.0;
        // How long the drop of a connection waits before it is reported, in seconds of the run
        // loop's clock. BlueZ tells of the drops that its adapter's losing power (from below, by
        // the user's Bluetooth switch or rfkill, or on a BlueZ without PowerState) or going away
        // causes before it tells of the adapter; a drop that the adapter's change overtakes ends
        // quietly with the state change, as the backend's contract asks.
        double dropGrace = 1.0;
    };

    // A backend on BlueZ as `bus` serves it. A null bus gives a backend that stays PoweredOff.
    static std::shared_ptr<BlueZBackend> create(std::shared_ptr<kit::dbus::Bus> bus,
                                                Options options);
    static std::shared_ptr<BlueZBackend> create(std::shared_ptr<kit::dbus::Bus> bus);
    ~BlueZBackend() override;

    BlueZBackend(const BlueZBackend&) = delete;
    BlueZBackend& operator=(const BlueZBackend&) = delete;

    // The state the centrals are told (Unknown until BlueZ first answered).
    ManagerState state() const;
    // The object path of the adapter in use; empty when there is none.
    std::string adapterPath() const;

    // Backend
    void attach(const std::shared_ptr<CentralShared>& central) override;
    void detach(const std::shared_ptr<CentralShared>& central) override;
    void scan(const std::shared_ptr<CentralShared>& central, std::vector<UUID> services,
              ScanDuplicates duplicates) override;
    void stopScan(const std::shared_ptr<CentralShared>& central) override;
    void connect(const std::shared_ptr<CentralShared>& central,
                 const std::shared_ptr<PeripheralShared>& peripheral) override;
    void cancelConnection(const std::shared_ptr<CentralShared>& central,
                          const std::shared_ptr<PeripheralShared>& peripheral) override;
    void discoverServices(const std::shared_ptr<PeripheralShared>& peripheral,
                          std::vector<UUID> uuids) override;
    void discoverCharacteristics(const std::shared_ptr<PeripheralShared>& peripheral,
                                 std::vector<UUID> uuids,
                                 const std::shared_ptr<Service>& service) override;
    void setNotifyValue(const std::shared_ptr<PeripheralShared>& peripheral, bool enabled,
                        const std::shared_ptr<Characteristic>& characteristic) override;
    void readValue(const std::shared_ptr<PeripheralShared>& peripheral,
                   const std::shared_ptr<Characteristic>& characteristic) override;
    void writeValue(const std::shared_ptr<PeripheralShared>& peripheral, Bytes data,
                    const std::shared_ptr<Characteristic>& characteristic, WriteType type) override;

    // Opaque; public so that the source can build it.
    struct State;

private:
    BlueZBackend();
    std::shared_ptr<State> state_;
};

}  // namespace kit::ble
