// The BlueZ stand-in seen from a plain D-Bus client, the way a BlueZ backend sees real BlueZ:
// object manager, adapter, discovery filter, devices, connection, GATT objects, notifications,
// writes and reads, and each fault on demand.
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "sim/bluez/BlueZStandIn.h"
#include "sim/purifier/SimulatedPurifier.h"
#include "tests/support/PrivateBus.h"

namespace {

using kit::ble::Bytes;
using kit::ble::UUID;
using Options = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, std::map<std::string, sdbus::Variant>>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kFFE0 = "0000ffe0-0000-1000-8000-00805f9b34fb";
constexpr const char* kFFE1 = "0000ffe1-0000-1000-8000-00805f9b34fb";

// Byte-for-byte conversions between text and payloads. The purifier's commands and replies are
// compared as strings, such as ">SysCon!", and a notification's byte array is shown as text in the
// event lines.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A variant as a short text, for the event lines.
std::string show(const sdbus::Variant& value) {
    // Each type is tried in turn and the first match wins. Any type not listed falls through to
    // its D-Bus signature in angle brackets, so an unexpected property still gives an event line.
    if (value.containsValueOfType<bool>()) return value.get<bool>() ? "true" : "false";
    if (value.containsValueOfType<std::string>()) return value.get<std::string>();
    if (value.containsValueOfType<std::int16_t>()) return std::to_string(value.get<std::int16_t>());
    if (value.containsValueOfType<std::vector<std::uint8_t>>()) return text(value.get<std::vector<std::uint8_t>>());
    if (value.containsValueOfType<std::vector<std::string>>()) {
        std::string joined;
        // String lists are joined with commas and no trailing comma, so {"a","b"} becomes "a,b"
        // and an empty list becomes "".
        for (const auto& item : value.get<std::vector<std::string>>()) joined += (joined.empty() ? "" : ",") + item;
        return joined;
    }
    if (value.containsValueOfType<sdbus::ObjectPath>()) return value.get<sdbus::ObjectPath>();
    return "<" + value.peekValueType() + ">";
}

// A D-Bus client of the stand-in: records the object manager's and the properties' signals as
// lines ("added PATH IFACE", "removed PATH IFACE", "changed PATH NAME=VALUE") and makes
// asynchronous calls whose answers the test waits for.
class Client {
public:
    // If the address cannot be opened, bus_ stays null and no match is installed. connected()
    // reports this; uniqueName() and the call helpers dereference bus_ and must not be used then.
    explicit Client(const std::string& address) : bus_(kit::dbus::Bus::openAddress(address)) {
        if (!bus_) return;
        // The handler captures a shared_ptr copy of the event store instead of this, so the
        // handler never reaches back into the Client object itself.
        auto events = events_;
        // The rule takes only signals whose sender is org.bluez. The match stays installed for as
        // long as match_ holds the slot.
        match_ = bus_->connection().addMatch(
            "type='signal',sender='org.bluez'", [events](sdbus::Message& message) {
                const auto member = message.getMemberName();
                std::vector<std::string> lines;
                if (member == "InterfacesAdded") {
                    sdbus::ObjectPath path;
                    Interfaces interfaces;
                    message >> path >> interfaces;
                    for (const auto& [name, properties] : interfaces) {
                        // Only interfaces with the org.bluez. prefix become lines, so standard
                        // freedesktop interfaces listed in the same signal add nothing.
                        if (name.rfind("org.bluez.", 0) == 0) lines.push_back("added " + std::string(path) + " " + name);
                    }
                } else if (member == "InterfacesRemoved") {
                    sdbus::ObjectPath path;
                    std::vector<std::string> interfaces;
                    message >> path >> interfaces;
                    for (const auto& name : interfaces) {
                        if (name.rfind("org.bluez.", 0) == 0) lines.push_back("removed " + std::string(path) + " " + name);
                    }
                } else if (member == "PropertiesChanged") {
                    std::string interface;
                    std::map<std::string, sdbus::Variant> changed;
                    message >> interface >> changed;
                    for (const auto& [name, value] : changed) {
                        // The path comes from the message header and the interface name is
                        // dropped. A property of the same name on two interfaces of one object
                        // therefore gives the same line. Invalidated property names are not read.
                        lines.push_back("changed " + message.getPath() + " " + name + "=" + show(value));
                    }
                }
                // The lines are built before the lock is taken, so the mutex is held only for the
                // append.
                std::lock_guard lock(events->mutex);
                events->lines.insert(events->lines.end(), lines.begin(), lines.end());
            });
    }

    bool connected() const { return bus_ != nullptr; }
    std::string uniqueName() const { return bus_->uniqueName(); }

    std::vector<std::string> events() const {
        // Returns a copy taken under the lock, so saw(), count() and indexOf() scan without
        // holding the mutex while the handler may append.
        std::lock_guard lock(events_->mutex);
        return events_->lines;
    }
    bool saw(const std::string& line) const {
        auto lines = events();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t count(const std::string& line) const {
        auto lines = events();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // The position of the first line `line`, or the end.
    std::size_t indexOf(const std::string& line) const {
        auto lines = events();
        // A missing line yields lines.size(). EXPECT_LT orderings therefore treat an absent line
        // as later than every present one.
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    void forget() {
        // After clearing, saw() reports only lines that came afterwards. Tests clear first where
        // the same line may already have appeared in an earlier phase.
        std::lock_guard lock(events_->mutex);
        events_->lines.clear();
    }

    // The answer of a call: none while it has not come, "" for success, else the error's name.
    struct Answer {
        // error is both the result and the completion flag: it is nullopt until the reply arrives
        // and "" on success. done() is therefore also true for a successful call. value and
        // objects are filled only by read() and managedObjects().
        std::mutex mutex;
        std::optional<std::string> error;
        std::vector<std::uint8_t> value;
        ManagedObjects objects;
        bool done() {
            std::lock_guard lock(mutex);
            return error.has_value();
        }
        std::string result() {
            std::lock_guard lock(mutex);
            return error.value_or("<no answer>");
        }
    };

    template <typename... Args>
    std::shared_ptr<Answer> call(const std::string& path, const std::string& interface, const std::string& method,
                                 Args&&... args) {
        // The reply callback owns a shared_ptr to the answer, so the result has somewhere to land
        // even if the caller has dropped its copy. The handler takes only the error, so any output
        // arguments of the method are ignored.
        auto answer = std::make_shared<Answer>();
        // Proxies are cached per path, so repeated calls to one object share a single proxy.
        auto& proxy = proxyAt(path);
        proxy.callMethodAsync(method)
            .onInterface(interface)
            .withTimeout(std::chrono::seconds(5))
            .withArguments(std::forward<Args>(args)...)
            .uponReplyInvoke([answer](const sdbus::Error* error) {
                std::lock_guard lock(answer->mutex);
                answer->error = error ? error->getName() : "";
            });
        return answer;
    }

    std::shared_ptr<Answer> read(const std::string& path, const Options& options = {}) {
        auto answer = std::make_shared<Answer>();
        proxyAt(path)
            .callMethodAsync("ReadValue")
            .onInterface(kCharacteristic)
            .withTimeout(std::chrono::seconds(5))
            .withArguments(options)
            .uponReplyInvoke([answer](const sdbus::Error* error, std::vector<std::uint8_t> value) {
                std::lock_guard lock(answer->mutex);
                // The value and the error are set under one lock. By the time done() sees an error
                // value, the read bytes are already stored.
                answer->value = std::move(value);
                answer->error = error ? error->getName() : "";
            });
        return answer;
    }

    // A call with a short time-out, for calls that are never answered.
    std::shared_ptr<Answer> callBriefly(const std::string& path, const std::string& interface,
                                        const std::string& method) {
        auto answer = std::make_shared<Answer>();
        proxyAt(path)
            .callMethodAsync(method)
            .onInterface(interface)
            .withTimeout(std::chrono::milliseconds(300))
            .uponReplyInvoke([answer](const sdbus::Error* error) {
                std::lock_guard lock(answer->mutex);
                answer->error = error ? error->getName() : "";
            });
        return answer;
    }

    std::shared_ptr<Answer> managedObjects() {
        auto answer = std::make_shared<Answer>();
        // GetManagedObjects is asked of the root path. The answer maps each object path to its
        // interfaces and their properties. No time-out is set here, so the library's default
        // applies.
        proxyAt("/")
            .callMethodAsync("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .uponReplyInvoke([answer](const sdbus::Error* error, ManagedObjects objects) {
                std::lock_guard lock(answer->mutex);
                answer->objects = std::move(objects);
                answer->error = error ? error->getName() : "";
            });
        return answer;
    }

private:
    sdbus::IProxy& proxyAt(const std::string& path) {
        // operator[] inserts an empty pointer on first use. The proxy for the org.bluez
        // destination is then created and its registration finished before the proxy is returned
        // for a call.
        auto& proxy = proxies_[path];
        if (!proxy) {
            proxy = sdbus::createProxy(bus_->connection(), "org.bluez", path);
            proxy->finishRegistration();
        }
        return *proxy;
    }

    struct Events {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Members are destroyed in reverse order, so the proxies and the match slot go before bus_ is
    // released.
    std::shared_ptr<kit::dbus::Bus> bus_;
    // Kept in its own shared object so the signal handler and the Client can each hold it.
    std::shared_ptr<Events> events_ = std::make_shared<Events>();
    sdbus::Slot match_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
};

class BlueZStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        radio->add(purifier);
        standIn = sim::BlueZStandIn::start(privateBus.address(), radio);
        ASSERT_NE(standIn, nullptr);
        client = std::make_unique<Client>(privateBus.address());
        ASSERT_TRUE(client->connected());
        purifierPath = standIn->devicePath(*purifier);
        servicePath = purifierPath + "/service000a";
        characteristicPath = servicePath + "/char000b";
    }

    // Waits for `predicate`: bus answers come on the socket (a bounded real wait), the radio's
    // work comes due as virtual time runs.
    bool until(const std::function<bool()>& predicate) {
        // Each round lets runUntil check the predicate within a bound of 0.1 and then advances the
        // environment a further 0.05. With 60 rounds, that is at most 60 × 0.15 = 9 of the
        // environment's time when every round uses its full bound. The predicate is checked once
        // more after the last round.
        for (int round = 0; round < 60; ++round) {
            if (env.runUntil(predicate, 0.1)) return true;
            env.runFor(0.05);
        }
        return predicate();
    }

    std::string answerOf(const std::shared_ptr<Client::Answer>& answer) {
        // The result of until is not checked. If no answer ever comes, result() returns "<no
        // answer>", so the test's comparison fails with a readable value.
        until([&] { return answer->done(); });
        return answer->result();
    }

    // The default filter asks for the FFE0 service over LE with duplicate reports. The filter is
    // set before StartDiscovery, and the helper returns once the purifier's Device1 object has
    // been added.
    void discover(Options filter = {{"UUIDs", sdbus::Variant(std::vector<std::string>{kFFE0})},
                                    {"Transport", sdbus::Variant(std::string("le"))},
                                    {"DuplicateData", sdbus::Variant(true)}}) {
        ASSERT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "SetDiscoveryFilter", filter)), "");
        ASSERT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "");
        ASSERT_TRUE(until([&] { return client->saw("added " + purifierPath + " " + kDevice); }));
    }

    void connectPurifier() {
        discover();
        ASSERT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "");
        // ServicesResolved=true is the point by which the GATT objects exist; the connection test
        // below checks that order.
        ASSERT_TRUE(until([&] { return client->saw("changed " + purifierPath + " ServicesResolved=true"); }));
    }

    void subscribe() {
        ASSERT_EQ(answerOf(client->call(characteristicPath, kCharacteristic, "StartNotify")), "");
    }

    std::shared_ptr<Client::Answer> write(const std::string& command, const std::string& type = "command") {
        Options options;
        if (!type.empty()) options["type"] = sdbus::Variant(type);
        return client->call(characteristicPath, kCharacteristic, "WriteValue", bytes(command), options);
    }

    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    std::shared_ptr<kit::ble::SimulatedRadio> radio =
        kit::ble::SimulatedRadio::create({.advertisingInterval = 0.1, .connectDelay = 0, .transferDelay = 0, .stateDelay = 0});
    // "NB20190001" is the name the discovery test expects in the Device1 Name property.
    std::shared_ptr<sim::SimulatedPurifier> purifier = sim::SimulatedPurifier::create("NB20190001");
    std::unique_ptr<sim::BlueZStandIn> standIn;
    std::unique_ptr<Client> client;
    std::string purifierPath;
    std::string servicePath;
    std::string characteristicPath;
};

// The adapter is listed powered and not discovering, with a non-empty address. Powering the radio
// off is seen as a Powered=false change, and discovery is then refused with NotReady.
TEST_F(BlueZStandInTest, TheObjectManagerListsThePoweredAdapterAndPowerFollowsTheRadio) {
    auto objects = client->managedObjects();
    ASSERT_EQ(answerOf(objects), "");
    auto adapter = objects->objects.find(sdbus::ObjectPath("/org/bluez/hci0"));
    ASSERT_NE(adapter, objects->objects.end());
    auto& properties = adapter->second.at(kAdapter);
    EXPECT_TRUE(properties.at("Powered").get<bool>());
    EXPECT_FALSE(properties.at("Discovering").get<bool>());
    EXPECT_FALSE(properties.at("Address").get<std::string>().empty());

    radio->setState(kit::ble::ManagerState::PoweredOff);
    ASSERT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Powered=false"); }));
    EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "org.bluez.Error.NotReady");

    // Switching the adapter on through its property switches the radio on.
    client->forget();
    // org.freedesktop.DBus.Properties.Set takes the interface, the property name and the new value
    // wrapped in a variant.
    ASSERT_EQ(answerOf(client->call("/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Set",
                                    std::string(kAdapter), std::string("Powered"), sdbus::Variant(true))),
              "");
    ASSERT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Powered=true"); }));
    EXPECT_EQ(radio->state(), kit::ble::ManagerState::PoweredOn);
}

TEST_F(BlueZStandInTest, DiscoveryShowsOnlyTheFilteredServiceWithNameUUIDsAndEachAdvertisementsRSSI) {
    // This peripheral offers only service 180D, so the FFE0 filter must keep it out. Asking for
    // its path works, but no object exists at it.
    auto other = std::make_shared<kit::ble::SimulatedPeripheral>("heart-1", "Pulse", std::vector<UUID>{UUID("180D")});
    radio->add(other);
    discover();
    EXPECT_TRUE(client->saw("changed /org/bluez/hci0 Discovering=true"));

    auto objects = client->managedObjects();
    ASSERT_EQ(answerOf(objects), "");
    EXPECT_EQ(objects->objects.count(sdbus::ObjectPath(standIn->devicePath(*other))), 0u);
    auto& device = objects->objects.at(sdbus::ObjectPath(purifierPath)).at(kDevice);
    EXPECT_EQ(device.at("Name").get<std::string>(), "NB20190001");
    EXPECT_EQ(device.at("Address").get<std::string>(), sim::BlueZStandIn::deviceAddress(purifier->identifier()));
    EXPECT_EQ(device.at("AddressType").get<std::string>(), "random");
    EXPECT_EQ(device.at("UUIDs").get<std::vector<std::string>>(), std::vector<std::string>{kFFE0});
    EXPECT_EQ(device.at("RSSI").get<std::int16_t>(), -60);
    EXPECT_FALSE(device.at("Connected").get<bool>());
    EXPECT_EQ(device.at("Adapter").get<sdbus::ObjectPath>(), "/org/bluez/hci0");

    // With duplicates asked for, each advertisement is news even when nothing changed.
    ASSERT_TRUE(until([&] { return client->count("changed " + purifierPath + " RSSI=-60") >= 3; }));

    ASSERT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StopDiscovery")), "");
    EXPECT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Discovering=false"); }));
}

TEST_F(BlueZStandInTest, DiscoveryCallsOutOfTurnAndBadFiltersAreRefusedWithBlueZsErrors) {
    // StopDiscovery before any StartDiscovery fails, and a second StartDiscovery while one is
    // running answers InProgress.
    EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StopDiscovery")), "org.bluez.Error.Failed");
    ASSERT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "");
    EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "org.bluez.Error.InProgress");

    const std::vector<std::pair<std::string, Options>> bad = {
        {"not a UUID", {{"UUIDs", sdbus::Variant(std::vector<std::string>{"ffe0-nope"})}}},
        {"UUIDs of the wrong type", {{"UUIDs", sdbus::Variant(std::string(kFFE0))}}},
        {"unknown transport", {{"Transport", sdbus::Variant(std::string("radio"))}}},
        {"DuplicateData not a boolean", {{"DuplicateData", sdbus::Variant(std::string("yes"))}}},
        {"unknown key", {{"Colour", sdbus::Variant(true)}}},
    };
    // Each bad filter is sent on its own. The case's text is streamed into the expectation, so a
    // failure names the filter that was accepted.
    for (const auto& [what, filter] : bad) {
        EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "SetDiscoveryFilter", filter)),
                  "org.bluez.Error.InvalidArguments")
            << what;
    }
}

TEST_F(BlueZStandInTest, AClientThatLeavesTheBusEndsItsDiscovery) {
    {
        Client other(privateBus.address());
        ASSERT_TRUE(other.connected());
        ASSERT_EQ(answerOf(other.call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "");
        ASSERT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Discovering=true"); }));
        // Another client's discovery is not this one's to stop.
        EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StopDiscovery")), "org.bluez.Error.Failed");
    }
    EXPECT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Discovering=false"); }));
}

TEST_F(BlueZStandInTest, ConnectAnswersWhenLinkedThenTheGattObjectsAppearBeforeServicesResolved) {
    discover();
    ASSERT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "");
    ASSERT_TRUE(until([&] { return client->saw("changed " + purifierPath + " ServicesResolved=true"); }));
    // The four positions must rise in this order: connected, then the service, then the
    // characteristic, then services resolved. A missing line would take the value events().size()
    // from indexOf.
    const auto connected = client->indexOf("changed " + purifierPath + " Connected=true");
    const auto service = client->indexOf("added " + servicePath + " org.bluez.GattService1");
    const auto characteristic = client->indexOf("added " + characteristicPath + " " + kCharacteristic);
    const auto resolved = client->indexOf("changed " + purifierPath + " ServicesResolved=true");
    EXPECT_LT(connected, service);
    EXPECT_LT(service, characteristic);
    EXPECT_LT(characteristic, resolved);

    auto objects = client->managedObjects();
    ASSERT_EQ(answerOf(objects), "");
    auto& gatt = objects->objects.at(sdbus::ObjectPath(characteristicPath)).at(kCharacteristic);
    EXPECT_EQ(gatt.at("UUID").get<std::string>(), kFFE1);
    EXPECT_EQ(gatt.at("Service").get<sdbus::ObjectPath>(), servicePath);
    // The characteristic must offer read, write-without-response and notify, in this order.
    EXPECT_EQ(gatt.at("Flags").get<std::vector<std::string>>(),
              (std::vector<std::string>{"read", "write-without-response", "notify"}));
    EXPECT_EQ(objects->objects.at(sdbus::ObjectPath(servicePath)).at("org.bluez.GattService1").at("UUID").get<std::string>(),
              kFFE0);

    // A second Connect on a connected device is refused rather than repeated.
    EXPECT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "org.bluez.Error.AlreadyConnected");
}

TEST_F(BlueZStandInTest, ACommandWrittenAsACommandIsAnsweredByThePurifiersNotification) {
    connectPurifier();
    subscribe();
    EXPECT_TRUE(client->saw("changed " + characteristicPath + " Notifying=true"));
    // A second StartNotify while notifying is refused with InProgress.
    EXPECT_EQ(answerOf(client->call(characteristicPath, kCharacteristic, "StartNotify")), "org.bluez.Error.InProgress");

    ASSERT_EQ(answerOf(write(">SysCon!")), "");
    // The purifier's reply reaches the client as a change to the characteristic's Value, shown as
    // text by show().
    ASSERT_TRUE(until([&] { return client->saw("changed " + characteristicPath + " Value=>CtrStat-E!"); }));
    EXPECT_EQ(purifier->commands(), std::vector<std::string>{">SysCon!"});

    // The same reply twice is signalled twice.
    ASSERT_EQ(answerOf(write(">SysCon!")), "");
    // The second reply has the same bytes as the first. Counting exactly two lines shows that an
    // unchanged Value is still signalled.
    EXPECT_TRUE(until([&] { return client->count("changed " + characteristicPath + " Value=>CtrStat-E!") == 2; }));

    ASSERT_EQ(answerOf(client->call(characteristicPath, kCharacteristic, "StopNotify")), "");
    EXPECT_TRUE(until([&] { return client->saw("changed " + characteristicPath + " Notifying=false"); }));
    // StopNotify when not notifying fails.
    EXPECT_EQ(answerOf(client->call(characteristicPath, kCharacteristic, "StopNotify")), "org.bluez.Error.Failed");
}

TEST_F(BlueZStandInTest, AReadAnswersTheDevicesValue) {
    // The value is set before connecting, so the first read already returns it.
    purifier->setValue(UUID("FFE1"), bytes("ready"));
    connectPurifier();
    auto answer = client->read(characteristicPath);
    ASSERT_EQ(answerOf(answer), "");
    EXPECT_EQ(text(answer->value), "ready");
    // The offset is sent as a uint16 in the options dictionary. An offset of 3 into the five bytes
    // of "ready" is refused with InvalidOffset.
    EXPECT_EQ(answerOf(client->read(characteristicPath, {{"offset", sdbus::Variant(std::uint16_t{3})}})),
              "org.bluez.Error.InvalidOffset");
}

TEST_F(BlueZStandInTest, WritesTheRadioCannotCarryAreRefusedAndReachNothing) {
    connectPurifier();
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"a write with response", "request", "org.bluez.Error.NotSupported"},
        {"an unknown type", "fast", "org.bluez.Error.InvalidArguments"},
        {"longer than the payload", "command", "org.bluez.Error.InvalidValueLength"},
    };
    for (const auto& [what, type, error] : cases) {
        // Only the length case sends the 24-byte command. The other cases send the 8-byte
        // ">SysCon!", so only the write type can cause their refusal.
        const std::string command = what == "longer than the payload" ? ">Set-AQI:p1,000,000,000!" : ">SysCon!";
        EXPECT_EQ(answerOf(write(command, type)), error) << what;
    }
    // The environment runs for 0.1 before the check, so any write that got through would have
    // reached the purifier by then.
    env.runFor(0.1);
    EXPECT_TRUE(purifier->commands().empty());
}

TEST_F(BlueZStandInTest, EachFaultOnDemandAnswersTheCallerAsBlueZWould) {
    discover();
    // A refused connection, then a normal one.
    standIn->failNext("Connect", "org.bluez.Error.Failed");
    EXPECT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "org.bluez.Error.Failed");
    EXPECT_FALSE(client->saw("changed " + purifierPath + " Connected=true"));
    ASSERT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "");
    ASSERT_TRUE(until([&] { return client->saw("changed " + purifierPath + " ServicesResolved=true"); }));
    subscribe();

    // A refused write reaches nothing; a write never answered runs out the caller's time.
    standIn->failNext("WriteValue", "org.bluez.Error.NotPermitted");
    EXPECT_EQ(answerOf(write(">SysCon!")), "org.bluez.Error.NotPermitted");
    // holdNext leaves the next StartNotify unanswered, so only the caller's 300 ms time-out ends
    // it.
    standIn->holdNext("StartNotify");
    EXPECT_EQ(answerOf(client->callBriefly(characteristicPath, kCharacteristic, "StartNotify")),
              "org.freedesktop.DBus.Error.NoReply");
    env.runFor(0.1);
    EXPECT_TRUE(purifier->commands().empty());

    // The link drops: services unresolved, GATT objects gone, disconnected; a reconnection works.
    client->forget();
    // Dropping the link is seen as ServicesResolved=false, the removal of the characteristic and
    // Connected=false. The events were cleared first, so these lines are new.
    standIn->dropConnection(*purifier);
    ASSERT_TRUE(until([&] { return client->saw("changed " + purifierPath + " Connected=false"); }));
    EXPECT_TRUE(client->saw("changed " + purifierPath + " ServicesResolved=false"));
    EXPECT_TRUE(client->saw("removed " + characteristicPath + " " + kCharacteristic));
    // The characteristic object is gone, so the bus itself answers UnknownObject.
    EXPECT_EQ(answerOf(write(">SysCon!")), "org.freedesktop.DBus.Error.UnknownObject");
    ASSERT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "");
    ASSERT_TRUE(until([&] { return client->saw("changed " + purifierPath + " ServicesResolved=true"); }));

    // The device goes.
    standIn->removeDevice(*purifier);
    ASSERT_TRUE(until([&] { return client->saw("removed " + purifierPath + " " + kDevice); }));
    EXPECT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "org.freedesktop.DBus.Error.UnknownObject");
}

TEST_F(BlueZStandInTest, PowerOffEndsTheConnectionAndTheAdapterCanGoAndComeBack) {
    connectPurifier();
    client->forget();
    standIn->setPowered(false);
    // The fixture connected through discover(), so discovery was running; the wait ends once
    // power-off has also ended it.
    ASSERT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Discovering=false"); }));
    // Signals of one sender arrive in order: the connection's end first, then the power.
    const auto powered = client->indexOf("changed /org/bluez/hci0 Powered=false");
    // Checks that Powered=false was actually seen, since a missing line would make indexOf return
    // events().size() and the orderings below would pass vacuously.
    EXPECT_LT(powered, client->events().size());
    EXPECT_LT(client->indexOf("changed " + purifierPath + " Connected=false"), powered);
    EXPECT_LT(client->indexOf("removed " + servicePath + " org.bluez.GattService1"), powered);
    EXPECT_EQ(answerOf(client->call(purifierPath, kDevice, "Connect")), "org.bluez.Error.NotReady");

    standIn->setPowered(true);
    ASSERT_TRUE(until([&] { return client->saw("changed /org/bluez/hci0 Powered=true"); }));

    // With the adapter absent, both the adapter and its device objects are removed. Calls on the
    // adapter path then fail with UnknownObject.
    standIn->setAdapterPresent(false);
    ASSERT_TRUE(until([&] { return client->saw("removed /org/bluez/hci0 org.bluez.Adapter1"); }));
    EXPECT_TRUE(client->saw("removed " + purifierPath + " " + kDevice));
    EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")),
              "org.freedesktop.DBus.Error.UnknownObject");
    standIn->setAdapterPresent(true);
    ASSERT_TRUE(until([&] { return client->saw("added /org/bluez/hci0 org.bluez.Adapter1"); }));
    // Discovery ended at power-off, so a new StartDiscovery on the returned adapter succeeds
    // instead of answering InProgress.
    EXPECT_EQ(answerOf(client->call("/org/bluez/hci0", kAdapter, "StartDiscovery")), "");
}

TEST_F(BlueZStandInTest, ADeviceWithoutANameGetsItsNamePropertyOnceItRevealsOneWhenConnected) {
    auto stranger = sim::makeUnnamedDevice("stranger-1", "Stranger");
    radio->add(stranger);
    const auto path = standIn->devicePath(*stranger);
    discover();
    ASSERT_TRUE(until([&] { return client->saw("added " + path + " " + kDevice); }));
    auto before = client->managedObjects();
    ASSERT_EQ(answerOf(before), "");
    auto& device = before->objects.at(sdbus::ObjectPath(path)).at(kDevice);
    // An unnamed device has no Name key at all. Its Alias contains no ':', so it is not an address
    // with colons.
    EXPECT_EQ(device.count("Name"), 0u);
    EXPECT_EQ(device.at("Alias").get<std::string>().find(':'), std::string::npos);

    ASSERT_EQ(answerOf(client->call(path, kDevice, "Connect")), "");
    // The Name property appears only after Connect, as a change line.
    ASSERT_TRUE(until([&] { return client->saw("changed " + path + " Name=Stranger"); }));
    ASSERT_EQ(answerOf(client->call(path, kDevice, "Disconnect")), "");
    // Checked right after the Disconnect answer, without waiting. The Connected=false signal must
    // therefore come before the reply.
    EXPECT_TRUE(client->saw("changed " + path + " Connected=false"));
    // Disconnecting a device that is not connected answers NotConnected.
    EXPECT_EQ(answerOf(client->call(path, kDevice, "Disconnect")), "org.bluez.Error.NotConnected");
}

TEST(BlueZStandInStart, NoBusNoStandIn) {
    kit::TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.started()) << privateBus.error();
    auto radio = kit::ble::SimulatedRadio::create();
    EXPECT_EQ(sim::BlueZStandIn::start("unix:path=" + (privateBus.folder() / "none").string(), radio), nullptr);
    // The name is one owner's: a second stand-in on the same bus is refused.
    auto first = sim::BlueZStandIn::start(privateBus.address(), radio);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sim::BlueZStandIn::start(privateBus.address(), radio), nullptr);
}

TEST(BlueZStandInAddress, AddressesAreStableRandomStaticAndDistinct) {
    const auto a = sim::BlueZStandIn::deviceAddress("NB20190001");
    EXPECT_EQ(a, sim::BlueZStandIn::deviceAddress("NB20190001"));
    EXPECT_NE(a, sim::BlueZStandIn::deviceAddress("NB20190002"));
    // 17 characters means six two-digit hex octets and five separators.
    ASSERT_EQ(a.size(), 17u);
    // A first octet of at least 0xC0 has its top two bits set, which is the random static address
    // form in Bluetooth.
    EXPECT_GE(std::stoi(a.substr(0, 2), nullptr, 16), 0xC0);
    // devicePathFor gives the same path as the address with each ':' replaced by '_' under
    // "/org/bluez/hci0/dev_".
    EXPECT_EQ(sim::BlueZStandIn::devicePathFor("NB20190001"), "/org/bluez/hci0/dev_" + [&] {
        auto path = a;
        std::replace(path.begin(), path.end(), ':', '_');
        return path;
    }());
}

}  // namespace
