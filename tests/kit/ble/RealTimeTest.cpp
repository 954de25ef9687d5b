/*
 * Runs one whole central session against the simulated radio on real threads: power-on, scan,
 * connect, service and characteristic discovery, subscription, an echoed write, then disconnect.
 * Each step starts only after runUntil has seen the previous one finish, within a five-second
 * bound. The recorder collects the delegate events, and the device's hook list shows what reached
 * the device and in what order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/ble/CentralManager.h"
#include "tests/kit/ble/BleFixture.h"

namespace kit::ble::test {
namespace {

// True only when some recorded line equals `line` exactly, so a prefix or a partial match does not
// count.
bool has(const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

// The central's queue, the radio's queue and the test thread are real threads here.
TEST(RealTimeTest, ConnectsAndRoundTripsANotification) {
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    ScopedSimulatedRadio scoped(SimulatedRadioTiming{0.01, 0.01, 0.005, 0.005});
    auto device = makeDevice("dev1", "Purifier");
    device->echo = true;
    scoped.radio().add(device);
    auto queue = std::make_shared<Queue>("test.ble.realtime");
    auto recorder = std::make_shared<Recorder>(queue);
    // The set-up runs from the delegate, on the central's queue, as a link would do it.
    recorder->onConnect = [recorder = std::weak_ptr(recorder)](
                              CentralManager&, const std::shared_ptr<Peripheral>& peripheral) {
        // The recorder is captured weakly because this lambda is stored in the recorder itself; a
        // shared capture would form a cycle that keeps it alive.
        peripheral->setDelegate(recorder);
        peripheral->discoverServices({kService});
    };
    auto central = CentralManager::create(recorder, queue);
    // ASSERT ends the test on a time-out, so no later step runs against a central that never
    // powered on.
    ASSERT_TRUE(env.runUntil([&] { return central->state() == ManagerState::PoweredOn; }, 5.0));

    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    ASSERT_TRUE(env.runUntil([&] { return !recorder->discovered().empty(); }, 5.0));
    auto peripheral = recorder->discovered().front();
    central->stopScan();
    central->connect(peripheral);
    // No discoverServices call is made here: onConnect starts it, so services appear without
    // further action from the test.
    ASSERT_TRUE(env.runUntil([&] { return !peripheral->services().empty(); }, 5.0));
    auto service = peripheral->services().front();
    peripheral->discoverCharacteristics({kCharacteristic}, service);
    ASSERT_TRUE(env.runUntil([&] { return !service->characteristics().empty(); }, 5.0));
    auto characteristic = service->characteristics().front();
    peripheral->setNotifyValue(true, characteristic);
    ASSERT_TRUE(env.runUntil([&] { return characteristic->isNotifying(); }, 5.0));

    // Written from this thread, echoed by the device on the radio's thread, reported on the
    // central's.
    peripheral->writeValue(bytes(">SysCon!"), characteristic, WriteType::WithoutResponse);
    ASSERT_TRUE(env.runUntil([&] { return has(recorder->events(), "value FFE1 >SysCon!"); }, 5.0));
    // Every delegate callback must have run on the central's queue, even though the echo comes
    // from the radio's thread.
    EXPECT_FALSE(recorder->ranOffQueue());
    EXPECT_FALSE(device->overlapped());
    // Discovery does not appear as a device hook; only the connection, the subscription and the
    // write do, in that order.
    EXPECT_EQ(device->hooks(),
              (std::vector<std::string>{"connect", "subscribe FFE1", "write FFE1 >SysCon!"}));

    central->cancelPeripheralConnection(peripheral);
    ASSERT_TRUE(env.runUntil([&] { return has(recorder->events(), "disconnect dev1"); }, 5.0));
}

}  // namespace
}  // namespace kit::ble::test
