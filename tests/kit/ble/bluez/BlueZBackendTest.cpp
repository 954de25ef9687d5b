#include "kit/ble/bluez/BlueZBackend.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "tests/kit/ble/BleFixture.h"
#include "tests/kit/ble/bluez/FakeBlueZ.h"
#include "tests/support/PrivateBus.h"

namespace kit::ble::test {
namespace {

using Events = std::vector<std::string>;

constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr const char* kAdapter1 = "org.bluez.Adapter1";
constexpr const char* kCharacteristic1 = "org.bluez.GattCharacteristic1";
constexpr const char* kUUID = "0000ffe0-0000-1000-8000-00805f9b34fb";
constexpr double kTimeout = 5.0;
const std::string kDev = FakeBlueZ::kDevice;
const std::string kChar = FakeBlueZ::kCharacteristic;

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A central on the backend over a FakeBlueZ on a private bus. BlueZ's answers come over a real
// socket and are waited for with runUntil; the backend's time-outs pass with runFor.
class BlueZBackendTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        ASSERT_TRUE(bluez->ready());
    }

    void start() {
        bus = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(bus, nullptr);
        backend = BlueZBackend::create(bus, BlueZBackend::Options{kTimeout});
        central = CentralManager::create(recorder, queue, backend);
    }

    // A fresh BlueZ under `name`, for the next case of a table.
    void restartBlueZ(const std::string& name = "org.bluez") {
        bluez.reset();
        bluez = std::make_unique<FakeBlueZ>(privateBus.address(), name);
    }
    // The central, the backend and its bus let go at the end of a case.
    void stop() {
        central.reset();
        backend.reset();
        bus.reset();
    }

    bool waitForEvent(const std::string& line) {
        return env.runUntil([&] { return has(recorder->events(), line); }, 10.0);
    }
    bool waitForCall(const std::string& line) {
        return env.runUntil([&] { return has(bluez->calls(), line); }, 10.0);
    }
    bool drainUntilCalled(const std::string& member) {
        return env.runUntil([&] {
            for (const auto& call : bluez->calls()) {
                if (call.rfind(member, 0) == 0) return true;
            }
            return false;
        }, 10.0);
    }
    // As waitForEvent, with the clock run on a little at a time while it waits.
    bool waitAdvancing(const std::string& line) {
        for (int i = 0; i < 100; ++i) {
            if (env.runUntil([&] { return has(recorder->events(), line); }, 0.05)) return true;
            env.runFor(0.05);
        }
        return false;
    }
    // Lets whatever is on its way over the bus arrive and be handled, for the cases that check
    // that nothing comes: a bounded real wait, far longer than a message takes on a local socket.
    void drain() { env.runUntil([] { return false; }, 0.2); }

    // Started on a powered adapter, with the device found by a scan.
    std::shared_ptr<Peripheral> found() {
        bluez->addAdapter();
        start();
        EXPECT_TRUE(waitForEvent("state PoweredOn"));
        central->scanForPeripherals({kService}, ScanDuplicates::Filter);
        EXPECT_TRUE(waitForCall("StartDiscovery /org/bluez/hci0"));
        bluez->addDevice(kDev, "NB001", {kUUID});
        EXPECT_TRUE(waitForEvent("discover " + kDev + " name=NB001 services=FFE0"));
        auto seen = recorder->discovered();
        return seen.empty() ? nullptr : seen.back();
    }

    std::shared_ptr<Peripheral> connected() {
        auto peripheral = found();
        if (!peripheral) return nullptr;
        central->connect(peripheral);
        EXPECT_TRUE(waitForEvent("connect " + kDev));
        return peripheral;
    }

    // Connected, with FFE1 found and notifying; the events so far are forgotten.
    std::shared_ptr<Characteristic> subscribed(const std::shared_ptr<Peripheral>& peripheral) {
        peripheral->setDelegate(recorder);
        bluez->resolveServices();
        peripheral->discoverServices({kService});
        EXPECT_TRUE(waitForEvent("services " + kDev + " FFE0"));
        auto service = peripheral->services().front();
        peripheral->discoverCharacteristics({kCharacteristic}, service);
        EXPECT_TRUE(waitForEvent("characteristics FFE0 FFE1"));
        auto characteristic = service->characteristics().front();
        peripheral->setNotifyValue(true, characteristic);
        EXPECT_TRUE(waitForEvent("notifying FFE1 on"));
        recorder->take();
        bluez->takeCalls();
        return characteristic;
    }

public:
    TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    std::unique_ptr<FakeBlueZ> bluez = std::make_unique<FakeBlueZ>(privateBus.address());
    std::shared_ptr<kit::dbus::Bus> bus;
    std::shared_ptr<BlueZBackend> backend;
    std::shared_ptr<Queue> queue = std::make_shared<Queue>("test.bluez.central");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(queue);
    std::shared_ptr<CentralManager> central;
};

TEST_F(BlueZBackendTest, TheStateComesFromTheAdapterAsBlueZShowsItAtTheStart) {
    struct Case {
        const char* name;
        std::function<void(FakeBlueZ&)> setUp;
        const char* state;
        const char* logged;
    };
    const Case cases[] = {
        {"no BlueZ on the bus", nullptr, "PoweredOff", "BlueZ (bluetoothd) is not running"},
        {"no adapter", [](FakeBlueZ&) {}, "PoweredOff", "BlueZ has no Bluetooth adapter"},
        {"adapter off", [](FakeBlueZ& fake) { fake.addAdapter(false); }, "PoweredOff",
         "using the Bluetooth adapter /org/bluez/hci0"},
        {"adapter on", [](FakeBlueZ& fake) { fake.addAdapter(true); }, "PoweredOn",
         "using the Bluetooth adapter /org/bluez/hci0"},
        {"Powered of the wrong type",
         [](FakeBlueZ& fake) {
             fake.add(FakeBlueZ::kAdapter, {{kAdapter1, {{"Powered", std::string("yes")}}}});
         },
         "PoweredOff", "using the Bluetooth adapter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::LogCapture log;
        // A fake under another name leaves "org.bluez" unowned.
        restartBlueZ(c.setUp ? "org.bluez" : "org.example.NotBlueZ");
        ASSERT_TRUE(bluez->ready());
        if (c.setUp) c.setUp(*bluez);
        recorder->take();
        start();
        EXPECT_TRUE(waitForEvent(std::string("state ") + c.state));
        EXPECT_EQ(central->state(), c.state == std::string("PoweredOn") ? ManagerState::PoweredOn
                                                                         : ManagerState::PoweredOff);
        EXPECT_TRUE(log.contains(c.logged));
        stop();
    }
}

TEST_F(BlueZBackendTest, TheStateFollowsPoweredAndTheAdapterComingAndGoing) {
    bluez->addAdapter(true);
    start();
    ASSERT_TRUE(waitForEvent("state PoweredOn"));

    // Only BlueZ speaks for the adapter: another client on the bus claiming it is off is not
    // believed.
    FakeBlueZ stranger(privateBus.address(), "org.example.Stranger");
    ASSERT_TRUE(stranger.ready());
    stranger.signalOnly(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", false}});
    drain();
    EXPECT_EQ(recorder->events(), Events{"state PoweredOn"});

    bluez->change(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", false}});
    ASSERT_TRUE(waitForEvent("state PoweredOff"));
    bluez->change(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", true}});
    ASSERT_TRUE(env.runUntil([&] { return recorder->events().size() == 3; }, 10.0));
    bluez->remove(FakeBlueZ::kAdapter);
    ASSERT_TRUE(env.runUntil([&] { return recorder->events().size() == 4; }, 10.0));
    bluez->addAdapter(true);
    ASSERT_TRUE(env.runUntil([&] { return recorder->events().size() == 5; }, 10.0));
    EXPECT_EQ(recorder->take(), (Events{"state PoweredOn", "state PoweredOff", "state PoweredOn",
                                        "state PoweredOff", "state PoweredOn"}));
}

TEST_F(BlueZBackendTest, AnotherAdapterTakingOverIsToldAsBluetoothOffAndOnAgain) {
    // Two adapters; the first carries the connection and a scan. As it is unplugged, BlueZ
    // takes its devices down, then the adapter, and the second is used: the central hears that
    // its scan and connection ended from the state, as when the only adapter goes and comes back.
    bluez->add("/org/bluez/hci1", {{kAdapter1, {{"Powered", true}}}});
    auto peripheral = connected();
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(backend->adapterPath(), FakeBlueZ::kAdapter);
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    ASSERT_TRUE(drainUntilCalled("SetDiscoveryFilter"));
    recorder->take();
    bluez->takeCalls();
    bluez->remove(kDev);
    bluez->remove(FakeBlueZ::kAdapter);
    ASSERT_TRUE(waitAdvancing("state PoweredOn"));
    env.runFor(1.0);
    drain();
    EXPECT_EQ(recorder->take(), (Events{"state PoweredOff", "state PoweredOn"}));
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    EXPECT_EQ(backend->adapterPath(), "/org/bluez/hci1");
    // A scan now runs on the adapter in use.
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    EXPECT_TRUE(waitForCall("StartDiscovery /org/bluez/hci1"));
}

TEST_F(BlueZBackendTest, BlueZLeavingTheBusIsBluetoothOffAndItsReturnIsOn) {
    auto peripheral = connected();
    ASSERT_NE(peripheral, nullptr);
    auto characteristic = subscribed(peripheral);
    bluez->holdNext("ReadValue");
    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitForCall("ReadValue " + kChar));
    // BlueZ stops with a connection up and a read under way, and starts again.
    bluez.reset();
    ASSERT_TRUE(waitAdvancing("state PoweredOff"));
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    bluez = std::make_unique<FakeBlueZ>(privateBus.address());
    ASSERT_TRUE(bluez->ready());
    bluez->addAdapter();
    ASSERT_TRUE(waitAdvancing("state PoweredOn"));
    drain();
    EXPECT_EQ(recorder->take(), (Events{"state PoweredOff", "state PoweredOn"}));
    // The new BlueZ serves the next connection.
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    ASSERT_TRUE(waitForCall("StartDiscovery /org/bluez/hci0"));
    bluez->addDevice(kDev, "NB001", {kUUID});
    ASSERT_TRUE(waitForEvent("discover " + kDev + " name=NB001 services=FFE0"));
    central->connect(peripheral);
    EXPECT_TRUE(waitForEvent("connect " + kDev));
}

TEST_F(BlueZBackendTest, CreatingTheBackendWaitsForNothingFromTheBus) {
    bluez->addAdapter();
    bus = kit::dbus::Bus::openAddress(privateBus.address());
    ASSERT_NE(bus, nullptr);
    // The bus stalls. Should the creation wait for it, the watchdog lets the bus go on after a
    // few seconds, so that the test fails rather than hangs.
    const pid_t daemon = privateBus.daemonPid();
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    std::mutex mutex;
    std::condition_variable done;
    bool created = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(3), [&] { return created; });
        ::kill(daemon, SIGCONT);
    });
    const auto before = std::chrono::steady_clock::now();
    backend = BlueZBackend::create(bus, BlueZBackend::Options{kTimeout});
    const auto took = std::chrono::steady_clock::now() - before;
    {
        std::lock_guard lock(mutex);
        created = true;
    }
    done.notify_all();
    watchdog.join();
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // Once the bus answers, BlueZ is followed as usual.
    central = CentralManager::create(recorder, queue, backend);
    EXPECT_TRUE(waitForEvent("state PoweredOn"));
    bluez->change(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", false}});
    EXPECT_TRUE(waitForEvent("state PoweredOff"));
}

TEST_F(BlueZBackendTest, WithoutABusBluetoothStaysOff) {
    kit::LogCapture log;
    backend = BlueZBackend::create(nullptr);
    central = CentralManager::create(recorder, queue, backend);
    ASSERT_TRUE(waitForEvent("state PoweredOff"));
    central->scanForPeripherals({kService}, ScanDuplicates::Allow);
    env.runFor(1.0);
    EXPECT_EQ(recorder->take(), Events{"state PoweredOff"});
    EXPECT_TRUE(log.contains("scan refused"));
}

TEST_F(BlueZBackendTest, ScanningFiltersDiscoveryAndReportsWhatIsAdvertised) {
    for (auto duplicates : {ScanDuplicates::Filter, ScanDuplicates::Allow}) {
        SCOPED_TRACE(duplicates == ScanDuplicates::Allow ? "duplicates allowed" : "filtered");
        restartBlueZ();
        bluez->addAdapter();
        start();
        ASSERT_TRUE(waitForEvent("state PoweredOn"));
        recorder->take();
        central->scanForPeripherals({kService}, duplicates);
        ASSERT_TRUE(waitForCall("StartDiscovery /org/bluez/hci0"));
        EXPECT_EQ(bluez->takeCalls(),
                  (Events{std::string("SetDiscoveryFilter /org/bluez/hci0 DuplicateData=1 "
                                      "Transport=le UUIDs=") +
                              kUUID,
                          "StartDiscovery /org/bluez/hci0"}));

        // A device of another service, and one not heard in this discovery (no RSSI), are not
        // reported; nor is a name of the wrong type taken for a name.
        bluez->addDevice("/org/bluez/hci0/dev_2", "Heart", {"0000180d-0000-1000-8000-00805f9b34fb"});
        bluez->add("/org/bluez/hci0/dev_3",
                   {{kDevice1, {{"Name", std::string("Cached")}, {"UUIDs", std::vector<std::string>{kUUID}}}}});
        bluez->add("/org/bluez/hci0/dev_4",
                   {{kDevice1,
                     {{"Name", std::uint32_t{7}},
                      {"RSSI", std::int16_t{-70}},
                      {"UUIDs", std::vector<std::string>{kUUID}}}}});
        ASSERT_TRUE(waitForEvent("discover /org/bluez/hci0/dev_4 name=(none) services=FFE0"));
        bluez->addDevice(kDev, "NB001", {kUUID});
        ASSERT_TRUE(waitForEvent("discover " + kDev + " name=NB001 services=FFE0"));
        // The next advertisement of the device.
        bluez->change(kDev, kDevice1, {{"RSSI", std::int16_t{-48}}});
        if (duplicates == ScanDuplicates::Allow) {
            ASSERT_TRUE(env.runUntil([&] { return recorder->events().size() == 3; }, 10.0));
        } else {
            drain();
        }
        Events expected{"discover /org/bluez/hci0/dev_4 name=(none) services=FFE0",
                        "discover " + kDev + " name=NB001 services=FFE0"};
        if (duplicates == ScanDuplicates::Allow) expected.push_back(expected.back());
        EXPECT_EQ(recorder->take(), expected);

        central->stopScan();
        ASSERT_TRUE(waitForCall("StopDiscovery /org/bluez/hci0"));
        bluez->change(kDev, kDevice1, {{"RSSI", std::int16_t{-40}}});
        drain();
        EXPECT_TRUE(recorder->events().empty());
        stop();
    }
}

TEST_F(BlueZBackendTest, ADiscoveryBlueZRefusedIsAskedForAgainByTheNextScan) {
    kit::LogCapture log;
    bluez->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent("state PoweredOn"));
    bluez->failNext("StartDiscovery", "org.bluez.Error.Failed");
    central->scanForPeripherals({kService}, ScanDuplicates::Allow);
    ASSERT_TRUE(env.runUntil([&] { return log.contains("BlueZ could not start discovery"); }, 10.0));
    bluez->takeCalls();
    central->scanForPeripherals({kService}, ScanDuplicates::Allow);
    ASSERT_TRUE(waitForCall("StartDiscovery /org/bluez/hci0"));
    bluez->addDevice(kDev, "NB001", {kUUID});
    EXPECT_TRUE(waitForEvent("discover " + kDev + " name=NB001 services=FFE0"));
}

TEST_F(BlueZBackendTest, ConnectsFindsFFE1AndCarriesNotificationsReadsAndWrites) {
    auto peripheral = connected();
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
    EXPECT_TRUE(has(bluez->calls(), "Connect " + kDev));

    // Discovery waits for BlueZ to have resolved the services.
    peripheral->setDelegate(recorder);
    recorder->take();
    peripheral->discoverServices({kService});
    drain();
    EXPECT_TRUE(recorder->events().empty());
    bluez->resolveServices();
    ASSERT_TRUE(waitForEvent("services " + kDev + " FFE0"));
    auto service = peripheral->services().front();
    peripheral->discoverCharacteristics({kCharacteristic}, service);
    ASSERT_TRUE(waitForEvent("characteristics FFE0 FFE1"));
    auto characteristic = service->characteristics().front();
    EXPECT_EQ(characteristic->properties(), CharacteristicProperty::Read |
                                                CharacteristicProperty::WriteWithoutResponse |
                                                CharacteristicProperty::Notify);
    peripheral->setNotifyValue(true, characteristic);
    ASSERT_TRUE(waitForEvent("notifying FFE1 on"));
    EXPECT_TRUE(has(bluez->calls(), "StartNotify " + kChar));

    bluez->change(kChar, kCharacteristic1, {{"Value", bytes(">S-ComfL2!")}});
    ASSERT_TRUE(waitForEvent("value FFE1 >S-ComfL2!"));

    // BlueZ shows a read's value as a change of Value too; the read is told once.
    bluez->change(kChar, kCharacteristic1, {{"Value", bytes("AB")}});
    ASSERT_TRUE(waitForEvent("value FFE1 AB"));
    recorder->take();
    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitForCall("ReadValue " + kChar));
    drain();
    ASSERT_TRUE(waitForEvent("value FFE1 AB"));
    drain();
    EXPECT_EQ(recorder->take(), Events{"value FFE1 AB"});

    peripheral->writeValue(bytes(">Enable!"), characteristic, WriteType::WithoutResponse);
    EXPECT_TRUE(waitForCall("WriteValue " + kChar + " >Enable! type=command"));
}

TEST_F(BlueZBackendTest, AFailedConnectionIsTheLinksFailure) {
    struct Case {
        const char* error;  // "" : never answered
        const char* event;
    };
    const Case cases[] = {
        {"org.bluez.Error.Failed", "fail /org/bluez/hci0/dev_1 error ConnectionFailed"},
        {"org.bluez.Error.NotPermitted", "fail /org/bluez/hci0/dev_1 error NotPermitted"},
        {"org.bluez.Error.InProgress", "fail /org/bluez/hci0/dev_1 error ConnectionFailed"},
        {"org.bluez.Error.NotReady", "fail /org/bluez/hci0/dev_1 error PoweredOff"},
        {"", "fail /org/bluez/hci0/dev_1 error ConnectionTimeout"},
        // Somebody else connected the device first: it is connected all the same.
        {"org.bluez.Error.AlreadyConnected", "connect /org/bluez/hci0/dev_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.error ? c.error : "no answer");
        restartBlueZ();
        auto peripheral = found();
        ASSERT_NE(peripheral, nullptr);
        recorder->take();
        bluez->takeCalls();
        bluez->failNext("Connect", c.error);
        central->connect(peripheral);
        ASSERT_TRUE(waitForCall("Connect " + kDev));
        EXPECT_EQ(peripheral->state(), PeripheralState::Connecting);
        if (!*c.error) {
            env.runFor(kTimeout - 0.1);
            drain();
            EXPECT_TRUE(recorder->events().empty()) << "not before the time-out";
            env.runFor(0.1);
            // The attempt is given up at BlueZ too.
            EXPECT_TRUE(waitForCall("Disconnect " + kDev));
        }
        ASSERT_TRUE(waitForEvent(c.event));
        EXPECT_EQ(recorder->take(), Events{c.event});
        stop();
    }
}

TEST_F(BlueZBackendTest, TheEndOfAConnectionIsReportedAsThePlatformReportsIt) {
    struct Case {
        const char* name;
        std::function<void(BlueZBackendTest&, const std::shared_ptr<Peripheral>&)> end;
        Events events;
    };
    const Case cases[] = {
        {"the device drops the link",
         [](BlueZBackendTest& t, const auto&) {
             t.bluez->change(kDev, kDevice1, {{"Connected", false}});
         },
         {"disconnect /org/bluez/hci0/dev_1 error PeripheralDisconnected"}},
        {"the device object goes",
         [](BlueZBackendTest& t, const auto&) { t.bluez->remove(kDev); },
         {"disconnect /org/bluez/hci0/dev_1 error PeripheralDisconnected"}},
        {"the central cancels",
         [](BlueZBackendTest& t, const auto& peripheral) {
             t.central->cancelPeripheralConnection(peripheral);
         },
         {"disconnect /org/bluez/hci0/dev_1"}},
        {"the adapter is switched off",
         [](BlueZBackendTest& t, const auto&) {
             t.bluez->change(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", false}});
         },
         {"state PoweredOff"}},
        {"the adapter starts switching off before the link drops",
         [](BlueZBackendTest& t, const auto&) {
             t.bluez->change(FakeBlueZ::kAdapter, kAdapter1,
                             {{"PowerState", std::string("on-disabling")}});
             t.bluez->change(kDev, kDevice1, {{"Connected", false}});
             t.bluez->change(FakeBlueZ::kAdapter, kAdapter1,
                             {{"Powered", false}, {"PowerState", std::string("off")}});
         },
         {"state PoweredOff"}},
        // A BlueZ without PowerState tells of the drops first when the adapter is switched off,
        // and removes the devices before the adapter when it is unplugged: the app hears of the
        // state alone, as when the adapter's change comes first.
        {"the link drops as the adapter is switched off",
         [](BlueZBackendTest& t, const auto&) {
             t.bluez->change(kDev, kDevice1, {{"Connected", false}});
             t.bluez->change(FakeBlueZ::kAdapter, kAdapter1, {{"Powered", false}});
         },
         {"state PoweredOff"}},
        {"the adapter is unplugged",
         [](BlueZBackendTest& t, const auto&) {
             t.bluez->change(kDev, kDevice1, {{"Connected", false}});
             t.bluez->remove(kDev);
             t.bluez->remove(FakeBlueZ::kAdapter);
         },
         {"state PoweredOff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartBlueZ();
        auto peripheral = connected();
        ASSERT_NE(peripheral, nullptr);
        auto characteristic = subscribed(peripheral);
        c.end(*this, peripheral);
        // A drop is told after a short wait on the clock; the wait passes here.
        ASSERT_TRUE(waitAdvancing(c.events.front()));
        env.runFor(1.0);
        EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
        EXPECT_TRUE(peripheral->services().empty());
        // Nothing of the old connection reaches the delegate any more.
        bluez->change(kChar, kCharacteristic1, {{"Value", bytes("late")}});
        drain();
        EXPECT_EQ(recorder->take(), c.events);
        stop();
    }
}

TEST_F(BlueZBackendTest, StepsThatBlueZLeavesUnansweredFailAfterTheTimeOut) {
    auto peripheral = connected();
    ASSERT_NE(peripheral, nullptr);
    peripheral->setDelegate(recorder);
    recorder->take();
    // Services never resolved.
    peripheral->discoverServices({kService});
    drain();
    env.runFor(kTimeout);
    ASSERT_TRUE(waitForEvent("services " + kDev + " error ConnectionTimeout"));

    // A notification set-up and a read never answered, then a read refused.
    auto characteristic = subscribed(peripheral);
    bluez->holdNext("StopNotify");
    peripheral->setNotifyValue(false, characteristic);
    bluez->holdNext("ReadValue");
    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitForCall("ReadValue " + kChar));
    env.runFor(kTimeout);
    ASSERT_TRUE(env.runUntil([&] { return recorder->events().size() == 2; }, 10.0));
    EXPECT_EQ(recorder->take(), (Events{"notifying FFE1 on error ConnectionTimeout",
                                        "value FFE1 (none) error ConnectionTimeout"}));
    bluez->failNext("ReadValue", "org.bluez.Error.NotPermitted");
    peripheral->readValue(characteristic);
    ASSERT_TRUE(waitForEvent("value FFE1 (none) error NotPermitted"));
}

TEST_F(BlueZBackendTest, HostileValuesAndVanishingObjectsAreIgnored) {
    kit::LogCapture log;
    auto peripheral = connected();
    ASSERT_NE(peripheral, nullptr);
    auto characteristic = subscribed(peripheral);

    // A value longer than an attribute, a Value that is not bytes, and a value from a stranger
    // on the bus are dropped; the next real one arrives.
    bluez->change(kChar, kCharacteristic1, {{"Value", std::vector<std::uint8_t>(100000, 'x')}});
    bluez->change(kChar, kCharacteristic1, {{"Value", std::string(">S-ComfL1!")}});
    FakeBlueZ stranger(privateBus.address(), "org.example.Stranger");
    ASSERT_TRUE(stranger.ready());
    stranger.signalOnly(kChar, kCharacteristic1, {{"Value", bytes(">Set-AQI:0")}});
    bluez->change(kChar, kCharacteristic1, {{"Value", bytes("ok")}});
    ASSERT_TRUE(waitForEvent("value FFE1 ok"));
    drain();
    EXPECT_EQ(recorder->take(), Events{"value FFE1 ok"});
    EXPECT_TRUE(log.contains("longer than an attribute"));

    // A write too long for an attribute is not sent.
    peripheral->writeValue(Bytes(600, 'x'), characteristic, WriteType::WithoutResponse);
    peripheral->writeValue(bytes("fits"), characteristic, WriteType::WithoutResponse);
    ASSERT_TRUE(waitForCall("WriteValue " + kChar + " fits type=command"));
    EXPECT_EQ(bluez->takeCalls().size(), 1u);

    // The device goes while a connection to it is under way: the attempt fails, and BlueZ's
    // late answer changes nothing.
    central->cancelPeripheralConnection(peripheral);
    ASSERT_TRUE(waitForEvent("disconnect " + kDev));
    recorder->take();
    bluez->holdNext("Connect");
    central->connect(peripheral);
    ASSERT_TRUE(waitForCall("Connect " + kDev));
    bluez->remove(kDev);
    ASSERT_TRUE(waitForEvent("fail " + kDev + " error ConnectionFailed"));
    env.runFor(kTimeout);
    drain();
    EXPECT_EQ(recorder->take(), Events{"fail " + kDev + " error ConnectionFailed"});
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
}

TEST_F(BlueZBackendTest, ABackendDestroyedWithCallsUnderWayAnswersNobody) {
    auto peripheral = found();
    ASSERT_NE(peripheral, nullptr);
    bluez->holdNext("Connect");
    central->connect(peripheral);
    ASSERT_TRUE(waitForCall("Connect " + kDev));
    recorder->take();
    backend.reset();
    bus.reset();
    bluez->change(kDev, kDevice1, {{"Connected", true}});
    env.runFor(kTimeout);
    drain();
    EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
}  // namespace kit::ble::test
