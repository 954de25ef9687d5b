#pragma once
// A scriptable BlueZ look-alike for the backend's own tests: it takes the name "org.bluez" on a
// private bus and serves whatever objects a test puts up, with properties of any D-Bus type (the
// wrong ones included), signals sent when the test says so, and calls answered as BlueZ answers
// them unless the test scripts an error or no answer at all. The full stand-in serving simulated
// purifiers is sim/bluez; this one shows the faults a well-behaved stand-in never makes.
//
// Default answers: Connect turns the device's Connected true, then answers; Disconnect answers,
// then turns Connected and ServicesResolved false; StartNotify / StopNotify answer, then set
// Notifying; ReadValue signals the characteristic's Value as changed, then answers it;
// everything else answers at once.
// Every call is recorded as one line: "Connect /org/bluez/hci0/dev_1",
// "WriteValue /org/bluez/hci0/dev_1/service1/char2 >OK type=command",
// "SetDiscoveryFilter UUIDs=0000ffe0-0000-1000-8000-00805f9b34fb Transport=le DuplicateData=1".
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kit::dbus {
class Bus;
}

namespace kit::ble::test {

class FakeBlueZ {
public:
    using Value = std::variant<bool, std::int16_t, std::uint32_t, std::string, sdbus::ObjectPath,
                               std::vector<std::string>, std::vector<std::uint8_t>>;
    using Props = std::map<std::string, Value>;
    using Interfaces = std::map<std::string, Props>;

    // `name`: the bus name to take ("org.bluez"; another one makes a stranger on the bus).
    explicit FakeBlueZ(const std::string& address, const std::string& name = "org.bluez");
    ~FakeBlueZ();
    bool ready() const { return ready_; }

    // Puts an object up, announced with InterfacesAdded unless `announce` is false (it is then
    // seen only by GetManagedObjects).
    void add(const std::string& path, const Interfaces& interfaces, bool announce = true);
    // Takes the object down with InterfacesRemoved.
    void remove(const std::string& path);
    // Changes properties with PropertiesChanged.
    void change(const std::string& path, const std::string& interface, const Props& changed);
    // Sends PropertiesChanged for `path` without keeping the change (a sender that is not
    // BlueZ, or a signal for an object never announced).
    void signalOnly(const std::string& path, const std::string& interface, const Props& changed);

    // The next call of `member` answers the D-Bus error `errorName`; "" leaves it unanswered.
    void failNext(const std::string& member, const std::string& errorName);
    void holdNext(const std::string& member) { failNext(member, ""); }

    std::vector<std::string> calls() const;
    std::vector<std::string> takeCalls();

    // Common objects: an adapter, a device under it advertising FFE0, and its GATT service
    // FFE0 with characteristic FFE1 (read, notify, write without response).
    static constexpr const char* kAdapter = "/org/bluez/hci0";
    static constexpr const char* kDevice = "/org/bluez/hci0/dev_1";
    static constexpr const char* kService = "/org/bluez/hci0/dev_1/service1";
    static constexpr const char* kCharacteristic = "/org/bluez/hci0/dev_1/service1/char2";
    void addAdapter(bool powered = true);
    // The device as a discovery finds it: Name (when given), UUIDs, RSSI.
    void addDevice(const std::string& path, const std::optional<std::string>& name,
                   std::vector<std::string> uuids, std::int16_t rssi = -50);
    // The service and characteristic of kDevice, then ServicesResolved true.
    void resolveServices();

private:
    struct Object;
    void answer(const std::string& path, const std::string& interface, sdbus::MethodCall call);
    void serve(const std::string& path, const Interfaces& interfaces);
    static std::string signatureOf(const Value& value);
    void emitChanged(const std::string& path, const std::string& interface, const Props& changed);
    void record(std::string line);

    std::shared_ptr<kit::dbus::Bus> bus_;
    bool ready_ = false;
    std::unique_ptr<sdbus::IObject> root_;
    mutable std::mutex mutex_;
    std::map<std::string, Interfaces> tree_;
    std::map<std::string, std::unique_ptr<sdbus::IObject>> objects_;
    std::map<std::string, std::string> scripted_;
    std::vector<sdbus::MethodCall> held_;
    std::vector<std::string> calls_;
};

}  // namespace kit::ble::test
