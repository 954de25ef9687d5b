// The backend end to end against the stand-in of BlueZ serving a simulated device: what a central
// sees of the device over BlueZ is what it sees over the simulated radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "kit/ble/bluez/BlueZBackend.h"
#include "kit/core/Log.h"
#include "kit/core/Queue.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/dbus/Bus.h"
#include "sim/bluez/BlueZStandIn.h"
#include "tests/kit/ble/BleFixture.h"
#include "tests/support/PrivateBus.h"

namespace kit::ble::test {
namespace {

using Events = std::vector<std::string>;

// True only when some event equals `line` exactly; a prefix or substring does not match.
bool has(const Events& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

class StandInRoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateBus.started()) << privateBus.error();
        device->echo = true;
        radio->add(device);
        standIn = sim::BlueZStandIn::start(privateBus.address(), radio);
        ASSERT_NE(standIn, nullptr);
        bus = kit::dbus::Bus::openAddress(privateBus.address());
        ASSERT_NE(bus, nullptr);
        backend = BlueZBackend::create(bus, BlueZBackend::Options{5.0});
        central = CentralManager::create(recorder, queue, backend);
        path = standIn->devicePath(*device);
    }

    // The radio's delays pass on the manual clock, BlueZ's messages on the socket: both are let
    // run, a little at a time, until `line` is recorded (bounded in virtual and real time).
    bool waitFor(const std::string& line) {
        // 400 rounds of 0.02 bound the wait at about 8 seconds, both of manual-clock time and of
        // real time.
        for (int i = 0; i < 400; ++i) {
            if (has(recorder->events(), line)) return true;
            // Manual-clock time first, for the radio's delays; then a short real wait for messages
            // arriving on the socket.
            env.runFor(0.02);
            if (env.runUntil([&] { return has(recorder->events(), line); }, 0.02)) return true;
        }
        return false;
    }

    // Connects `peripheral` (its services discovered on each connection), finds FFE1 and turns
    // its notifications on.
    void connectAndSubscribe(const std::shared_ptr<Peripheral>& peripheral,
                             std::shared_ptr<Characteristic>& characteristic) {
        // The recorder owns this handler, so it holds the recorder weakly; a strong capture would
        // form a cycle.
        recorder->onConnect = [recorder = std::weak_ptr(recorder)](
                                  CentralManager&, const std::shared_ptr<Peripheral>& connected) {
            connected->setDelegate(recorder);
            // The handler stays installed, so the later reconnection in the first test waits for
            // this same services line.
            connected->discoverServices({kService});
        };
        central->connect(peripheral);
        ASSERT_TRUE(waitFor("services " + path + " FFE0"));
        // front() is the first service discovered; the wait above guarantees that FFE0 was found.
        auto service = peripheral->services().front();
        peripheral->discoverCharacteristics({kCharacteristic}, service);
        ASSERT_TRUE(waitFor("characteristics FFE0 FFE1"));
        characteristic = service->characteristics().front();
        peripheral->setNotifyValue(true, characteristic);
        ASSERT_TRUE(waitFor("notifying FFE1 on"));
    }

    TaskEnvironment env;
    nbtest::PrivateBus privateBus;
    std::shared_ptr<SimulatedRadio> radio = SimulatedRadio::create();
    std::shared_ptr<TestDevice> device = makeDevice("purifier-1", "NB001");
    std::unique_ptr<sim::BlueZStandIn> standIn;
    std::shared_ptr<kit::dbus::Bus> bus;
    std::shared_ptr<BlueZBackend> backend;
    std::shared_ptr<Queue> queue = std::make_shared<Queue>("test.bluez.road");
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(queue);
    std::shared_ptr<CentralManager> central;
    std::string path;
};

TEST_F(StandInRoadTest, ScansConnectsSubscribesWritesAndSeesTheEndsOfTheLink) {
    // Scanning starts only once the central reports the adapter as powered.
    ASSERT_TRUE(waitFor("state PoweredOn"));
    central->scanForPeripherals({kService}, ScanDuplicates::Allow);
    ASSERT_TRUE(waitFor("discover " + path + " name=NB001 services=FFE0"));
    auto peripheral = recorder->discovered().front();
    EXPECT_EQ(peripheral->name(), "NB001");
    central->stopScan();
    std::shared_ptr<Characteristic> characteristic;
    ASSERT_NO_FATAL_FAILURE(connectAndSubscribe(peripheral, characteristic));

    // The device echoes what is written as a notification.
    peripheral->writeValue(bytes(">Enable!"), characteristic, WriteType::WithoutResponse);
    ASSERT_TRUE(waitFor("value FFE1 >Enable!"));
    EXPECT_TRUE(has(device->hooks(), "write FFE1 >Enable!"));

    // The link dropped from the device's side, then found and connected again.
    recorder->take();
    standIn->dropConnection(*device);
    ASSERT_TRUE(waitFor("disconnect " + path + " error PeripheralDisconnected"));
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    ASSERT_TRUE(waitFor("discover " + path + " name=NB001 services=FFE0"));
    central->connect(peripheral);
    ASSERT_TRUE(waitFor("services " + path + " FFE0"));

    // Bluetooth switched off and on. (BlueZ may tell of the link's end before the power's.)
    recorder->take();
    standIn->setPowered(false);
    ASSERT_TRUE(waitFor("state PoweredOff"));
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    // Whatever order the disconnect and power lines came in, PoweredOff must be the last event.
    EXPECT_EQ(recorder->events().back(), "state PoweredOff");
    recorder->take();
    standIn->setPowered(true);
    ASSERT_TRUE(waitFor("state PoweredOn"));
    // When power comes back, PoweredOn is the only event, so no reconnection or discovery happens
    // by itself.
    EXPECT_EQ(recorder->take(), Events{"state PoweredOn"});
}

TEST_F(StandInRoadTest, AnAdapterThatGoesIsBluetoothOffAndOneThatComesBackIsOn) {
    ASSERT_TRUE(waitFor("state PoweredOn"));
    standIn->setAdapterPresent(false);
    ASSERT_TRUE(waitFor("state PoweredOff"));
    // An empty adapter path means the backend is left with no adapter.
    EXPECT_EQ(backend->adapterPath(), "");
    // Exactly these two events, so losing the adapter reports nothing beyond PoweredOff.
    EXPECT_EQ(recorder->take(), (Events{"state PoweredOn", "state PoweredOff"}));
    standIn->setAdapterPresent(true);
    ASSERT_TRUE(waitFor("state PoweredOn"));
    EXPECT_EQ(backend->adapterPath(), sim::BlueZStandIn::kAdapterPath);
}

TEST_F(StandInRoadTest, AWriteBlueZRefusesIsLoggedAndTheLinkCarriesOn) {
    ASSERT_TRUE(waitFor("state PoweredOn"));
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    ASSERT_TRUE(waitFor("discover " + path + " name=NB001 services=FFE0"));
    auto peripheral = recorder->discovered().front();
    std::shared_ptr<Characteristic> characteristic;
    ASSERT_NO_FATAL_FAILURE(connectAndSubscribe(peripheral, characteristic));

    kit::LogCapture log;
    // Only the next WriteValue is refused, so "first" fails while "second" is written and echoed
    // back.
    standIn->failNext("WriteValue", "org.bluez.Error.NotPermitted");
    peripheral->writeValue(bytes("first"), characteristic, WriteType::WithoutResponse);
    peripheral->writeValue(bytes("second"), characteristic, WriteType::WithoutResponse);
    ASSERT_TRUE(waitFor("value FFE1 second"));
    EXPECT_FALSE(has(recorder->events(), "value FFE1 first"));
    // The refusal surfaces only in the log, under its D-Bus error name.
    EXPECT_TRUE(log.contains("org.bluez.Error.NotPermitted"));
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
}

}  // namespace
}  // namespace kit::ble::test
