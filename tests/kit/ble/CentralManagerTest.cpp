/*
 * Tests of the central manager against the fixture's simulated radio. Each test adds devices,
 * drives the central, advances the manual clock with env.runFor and compares the lines the
 * Recorder wrote with the expected ones. The fixture's timing constants give every wait its
 * arithmetic: a first discovery needs kAdvertising, a connection kConnect and a state report
 * kState. take() consumes the lines, so each check sees only what happened since the previous one.
 * Table-driven tests reuse one fixture and call radio.remove at the end of each pass, so the next
 * pass can add a fresh "dev1".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/ble/Backend.h"
#include "kit/ble/CentralManager.h"
#include "tests/kit/ble/BleFixture.h"

namespace kit::ble::test {
namespace {

using Events = std::vector<std::string>;

// Counts exact matches of one recorded line, so a test can check how often a report came without
// depending on the order it came in.
std::size_t countOf(const Events& events, const std::string& line) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), line));
}

// Empty subclass that gives these tests their own suite name while keeping BleTest's SetUp, radio,
// queue, recorder and central.
class CentralManagerTest : public BleTest {};

TEST_F(CentralManagerTest, ReportsTheRadioStateAfterCreation) {
    auto other = std::make_shared<Recorder>(queue);
    auto second = CentralManager::create(other, queue);
    // A new central starts Unknown and learns the radio's state only once kState (0.01 s) has
    // passed on the clock, as the next lines check.
    EXPECT_EQ(second->state(), ManagerState::Unknown);
    EXPECT_TRUE(other->events().empty()) << "never inside the call";
    env.runFor(kState);
    EXPECT_EQ(second->state(), ManagerState::PoweredOn);
    EXPECT_EQ(other->take(), Events{"state PoweredOn"});
}

TEST_F(CentralManagerTest, ScanWithoutDuplicatesReportsEachDeviceOncePerScan) {
    add("dev1", "Purifier");
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    EXPECT_TRUE(central->isScanning());
    // 0.099 s is one millisecond short of kAdvertising (0.1 s), so nothing may be reported yet;
    // the first advertisement is due at exactly 0.1 s.
    env.runFor(kAdvertising - 0.001);
    EXPECT_TRUE(recorder->events().empty()) << "the first advertisement comes an interval later";
    // This second covers about ten advertisement intervals, but Filter lets the device be reported
    // only once per scan.
    env.runFor(1.0);
    EXPECT_EQ(recorder->take(), Events{"discover dev1 name=Purifier services=FFE0"});

    // A new scan replaces the old one and reports the device again, as the same object.
    central->scanForPeripherals({kService}, ScanDuplicates::Filter);
    env.runFor(1.0);
    EXPECT_EQ(recorder->take(), Events{"discover dev1 name=Purifier services=FFE0"});
    // discovered() still holds both reports after the take() calls, so the two entries can be
    // compared for identity.
    auto seen = recorder->discovered();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(CentralManagerTest, ScanWithDuplicatesReportsEveryAdvertisement) {
    add("dev1", "Purifier");
    central->scanForPeripherals({kService}, ScanDuplicates::Allow);
    // 10 × 0.1 s with the first advertisement one interval after the scan starts gives reports at
    // 0.1, 0.2, … 1.0 s: exactly ten.
    env.runFor(10 * kAdvertising);
    auto events = recorder->take();
    EXPECT_EQ(events.size(), 10u);
    EXPECT_EQ(countOf(events, "discover dev1 name=Purifier services=FFE0"), 10u);
    auto seen = recorder->discovered();
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](auto& p) { return p == seen[0]; }))
        << "one Peripheral object per device";

    // stopScan takes effect at once, and a following second of advertisements reaches no one.
    central->stopScan();
    EXPECT_FALSE(central->isScanning());
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CentralManagerTest, ScanReportsOnlyDevicesOfferingAnAskedService) {
    add("purifier", "Purifier", {kService});
    add("other", "Other", {UUID("180D")});
    add("both", "Both", {UUID("180D"), kService});
    add("unnamed", std::nullopt, {kService});
    struct Case {
        std::vector<UUID> services;
        Events expected;
    };
    // The services column joins the UUIDs without a separator ("180DFFE0"), lines come in the
    // order devices were added, and an empty filter matches every device.
    const Case cases[] = {
        {{kService},
         {"discover purifier name=Purifier services=FFE0",
          "discover both name=Both services=180DFFE0",
          "discover unnamed name=(none) services=FFE0"}},
        {{UUID("180D")},
         {"discover other name=Other services=180D", "discover both name=Both services=180DFFE0"}},
        {{UUID("FFF0")}, {}},
        {{},
         {"discover purifier name=Purifier services=FFE0",
          "discover other name=Other services=180D", "discover both name=Both services=180DFFE0",
          "discover unnamed name=(none) services=FFE0"}},
    };
    // Each pass starts a new scan, which replaces the previous one, so Filter reports every
    // matching device afresh.
    for (const auto& c : cases) {
        central->scanForPeripherals(c.services, ScanDuplicates::Filter);
        env.runFor(1.0);
        EXPECT_EQ(recorder->take(), c.expected);
    }
}

TEST_F(CentralManagerTest, DevicesOutOfRangeOrConnectedDoNotAdvertise) {
    auto near = add("near");
    auto far = add("far");
    far->setInRange(false);
    // connect() returns null when the connection did not come up, so the test stops here rather
    // than reading a bogus scan result.
    ASSERT_TRUE(connect(*near));
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    env.runFor(1.0);
    // Neither the out-of-range device nor the connected one advertises, so even an Allow scan
    // stays silent for a full second.
    EXPECT_TRUE(recorder->take().empty());

    far->setInRange(true);
    // Back in range, one interval is enough for exactly one advertisement to be heard.
    env.runFor(kAdvertising);
    EXPECT_EQ(recorder->take(), Events{"discover far name=Purifier services=FFE0"});
}

TEST_F(CentralManagerTest, ConnectsAfterTheDelayWithTheNameRevealedOnConnection) {
    auto device = add("dev1", std::nullopt);
    device->setConnectedName("Revealed");
    auto peripheral = find(*device);
    // The device advertises no name, so the Peripheral has none until the connection reveals it.
    EXPECT_EQ(peripheral->name(), std::nullopt);

    central->connect(peripheral);
    central->connect(peripheral);  // already connecting: nothing more
    EXPECT_EQ(peripheral->state(), PeripheralState::Connecting);
    // At 0.049 s, one millisecond before kConnect, neither the central nor the device has seen the
    // connection; both see it at 0.05 s.
    env.runFor(kConnect - 0.001);
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(device->hooks().empty());
    env.runFor(0.001);
    EXPECT_EQ(recorder->take(), Events{"connect dev1"});
    EXPECT_EQ(device->takeHooks(), Events{"connect"});
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
    EXPECT_EQ(peripheral->name(), "Revealed");
    EXPECT_TRUE(device->isConnected());

    // A second connect() of a connected peripheral does nothing.
    central->connect(peripheral);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CentralManagerTest, ConnectionAttemptsFailWithAnError) {
    struct Case {
        const char* name;
        std::function<void(TestDevice&)> arrange;
        std::string expected;
    };
    // Each way of failing maps to its own error: a failing connect step gives ConnectionFailed, an
    // unreachable device ConnectionTimeout.
    const Case cases[] = {
        {"connect step fails",
         [](TestDevice& device) { device.setFailure(SimulatedPeripheral::Step::Connect, true); },
         "fail dev1 error ConnectionFailed"},
        {"out of range", [](TestDevice& device) { device.setInRange(false); },
         "fail dev1 error ConnectionTimeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = add("dev1");
        auto peripheral = find(*device);
        c.arrange(*device);
        central->connect(peripheral);
        // Both failures are reported within kConnect, the time a successful connection would have
        // taken.
        env.runFor(kConnect);
        EXPECT_EQ(recorder->take(), Events{c.expected});
        EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
        EXPECT_FALSE(device->isConnected());
        // The device's connect hook never ran, so it saw no half-made connection.
        EXPECT_TRUE(device->hooks().empty());
        // Takes the device off the radio so the next case can add another "dev1".
        radio.remove(device);
    }
}

TEST_F(CentralManagerTest, FailureAtConnectClearsOnceSetBack) {
    auto device = add("dev1");
    auto peripheral = find(*device);
    device->setFailure(SimulatedPeripheral::Step::Connect, true);
    central->connect(peripheral);
    env.runFor(kConnect);
    // The failure flag stays set until cleared; the second attempt after clearing it succeeds,
    // giving one fail line then one connect line.
    device->setFailure(SimulatedPeripheral::Step::Connect, false);
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(recorder->take(), (Events{"fail dev1 error ConnectionFailed", "connect dev1"}));
}

TEST_F(CentralManagerTest, CancelOfAConnectedPeripheralReportsADisconnectionWithoutError) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    ASSERT_TRUE(subscribe(peripheral));
    device->takeHooks();

    central->cancelPeripheralConnection(peripheral);
    EXPECT_TRUE(recorder->events().empty()) << "never inside the call";
    // The disconnection is reported on the next turn of the queue with no clock delay, so
    // runFor(0) is enough.
    env.runFor(0);
    EXPECT_EQ(recorder->take(), Events{"disconnect dev1"});
    EXPECT_EQ(device->takeHooks(), Events{"disconnect"});
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    EXPECT_TRUE(peripheral->services().empty());
    EXPECT_FALSE(device->isConnected());

    // Cancelling again, now disconnected, reports nothing.
    central->cancelPeripheralConnection(peripheral);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CentralManagerTest, CancelOfAConnectionAttemptEndsItSilently) {
    auto device = add("dev1");
    auto peripheral = find(*device);
    central->connect(peripheral);
    // Cancels halfway through the 0.05 s attempt, at 0.025 s; the peripheral becomes Disconnected
    // at once and nothing is ever reported.
    env.runFor(kConnect / 2);
    central->cancelPeripheralConnection(peripheral);
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(device->hooks().empty());
    EXPECT_FALSE(device->isConnected());

    // A new attempt is not confused by the cancelled one.
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(recorder->take(), Events{"connect dev1"});
}

TEST_F(CentralManagerTest, ConnectionsLostOnTheDeviceSideReportAnError) {
    struct Case {
        const char* name;
        std::function<void(TestDevice&)> drop;
        std::string expected;
    };
    const Case cases[] = {
        {"device disconnects", [](TestDevice& device) { device.disconnect(); },
         "disconnect dev1 error PeripheralDisconnected"},
        {"out of range", [](TestDevice& device) { device.setInRange(false); },
         "disconnect dev1 error ConnectionTimeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = add("dev1");
        auto peripheral = connect(*device);
        auto characteristic = subscribe(peripheral);
        ASSERT_TRUE(characteristic);
        device->takeHooks();

        c.drop(*device);
        // Device-side losses are also reported without a clock delay; the error tells which side
        // ended the link.
        env.runFor(0);
        EXPECT_EQ(recorder->take(), Events{c.expected});
        EXPECT_EQ(device->takeHooks(), Events{"disconnect"});
        EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
        EXPECT_TRUE(peripheral->services().empty());
        // The lost connection takes the characteristic's notifying state with it, and the device
        // has no subscriber left, so notify refuses.
        EXPECT_FALSE(characteristic->isNotifying());
        EXPECT_FALSE(device->notify(kCharacteristic, bytes("late")));
        radio.remove(device);
    }
}

TEST_F(CentralManagerTest, SubscriptionsDoNotSurviveAReconnection) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    ASSERT_TRUE(subscribe(peripheral));
    central->cancelPeripheralConnection(peripheral);
    // Cancel and connect in the same turn give the disconnect line before the connect line, and
    // the new connection starts with no services and no subscription.
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(recorder->take(), (Events{"disconnect dev1", "connect dev1"}));
    EXPECT_TRUE(peripheral->services().empty());
    EXPECT_FALSE(device->notify(kCharacteristic, bytes("x")));
}

TEST_F(CentralManagerTest, OneDeviceConnectsToOneCentralAtATime) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto otherRecorder = std::make_shared<Recorder>(queue);
    auto other = CentralManager::create(otherRecorder, queue);
    // Lets the second central's first state report arrive, then discards it from its recorder.
    env.runFor(kState);
    otherRecorder->take();
    // The other central learnt of the device before it was connected.
    central->cancelPeripheralConnection(peripheral);
    // The device advertises only while disconnected, so the other central can discover it during
    // this single interval.
    other->scanForPeripherals({}, ScanDuplicates::Filter);
    env.runFor(kAdvertising);
    other->stopScan();
    central->connect(peripheral);
    env.runFor(kConnect);
    ASSERT_EQ(otherRecorder->discovered().size(), 1u);
    auto theirs = otherRecorder->discovered().front();
    // The same device discovered by two centrals gives each its own Peripheral object.
    EXPECT_NE(theirs, peripheral) << "each central has its own Peripheral objects";
    other->connect(theirs);
    env.runFor(kConnect);
    // The list also holds the discovery line, so only the last line is the failed connection; the
    // device is held by the first central.
    EXPECT_EQ(otherRecorder->take().back(), "fail dev1 error ConnectionFailed");
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
}

TEST_F(CentralManagerTest, PowerOffEndsScansAndConnectionsAndReportsOnlyTheState) {
    auto connected = add("dev1");
    auto connecting = add("dev2");
    auto peripheral = connect(*connected);
    ASSERT_TRUE(subscribe(peripheral));
    auto attempt = find(*connecting);
    connected->takeHooks();
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    central->connect(attempt);

    // Power-off ends the scan, the connection and the attempt synchronously, as the checks before
    // any runFor show.
    radio.setState(ManagerState::PoweredOff);
    EXPECT_EQ(radio.state(), ManagerState::PoweredOff);
    EXPECT_FALSE(central->isScanning());
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    EXPECT_EQ(attempt->state(), PeripheralState::Disconnected);
    env.runFor(1.0);
    // Only the state change is reported; the ended connection and the cancelled attempt produce no
    // delegate lines.
    EXPECT_EQ(recorder->take(), Events{"state PoweredOff"});
    EXPECT_EQ(central->state(), ManagerState::PoweredOff);
    EXPECT_EQ(connected->takeHooks(), Events{"disconnect"});
    // The device that was still being connected never had a connect hook, so no disconnect hook
    // runs for it either.
    EXPECT_TRUE(connecting->hooks().empty());
    EXPECT_TRUE(peripheral->services().empty());

    // Nothing can be started while the radio is off.
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    // While the radio is off, scan and connect requests are dropped without any report.
    central->connect(peripheral);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_FALSE(central->isScanning());

    radio.setState(ManagerState::PoweredOn);
    env.runFor(kState);
    EXPECT_EQ(recorder->take(), Events{"state PoweredOn"});
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(recorder->take(), Events{"connect dev1"});
}

TEST_F(CentralManagerTest, EveryStateChangeIsReportedInOrder) {
    radio.setState(ManagerState::PoweredOff);
    // Setting the state it already has produces no report, so three transitions give three lines,
    // all delivered once kState has passed.
    radio.setState(ManagerState::PoweredOff);  // no change, no report
    radio.setState(ManagerState::Unauthorized);
    radio.setState(ManagerState::PoweredOn);
    env.runFor(kState);
    EXPECT_EQ(recorder->take(),
              (Events{"state PoweredOff", "state Unauthorized", "state PoweredOn"}));
}

TEST_F(CentralManagerTest, DeliversOnItsQueueInTheOrderEventsHappened) {
    auto first = add("dev1");
    auto second = add("dev2");
    auto a = connect(*first);
    auto b = connect(*second);
    central->cancelPeripheralConnection(b);
    first->disconnect();
    central->connect(b);
    central->scanForPeripherals({}, ScanDuplicates::Filter);
    radio.setState(ManagerState::PoweredOff);
    // All these changes happen within one turn, and nothing reaches the delegate before the queue
    // runs.
    EXPECT_TRUE(recorder->events().empty());
    env.runFor(1.0);
    // The reconnection of dev2 and the scan are both cut off by the power-off, so only these three
    // lines arrive, in the order their causes happened.
    EXPECT_EQ(recorder->take(),
              (Events{"disconnect dev2", "disconnect dev1 error PeripheralDisconnected",
                      "state PoweredOff"}));
    // Every delegate call of the test ran as work of the central's queue.
    EXPECT_FALSE(recorder->ranOffQueue());
}

TEST_F(CentralManagerTest, ACentralDestroyedWithWorkPendingReceivesNothing) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    ASSERT_TRUE(subscribe(peripheral));
    device->takeHooks();
    // Work of several kinds under way: a discovery, a notification, advertisements.
    peripheral->discoverServices({});
    ASSERT_TRUE(device->notify(kCharacteristic, bytes("pending")));
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    // And a central whose first state report is still on its way.
    auto fresh = CentralManager::create(recorder, queue);

    central.reset();
    fresh.reset();
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
    // The device sees its connection end.
    EXPECT_EQ(device->takeHooks(), Events{"disconnect"});
    EXPECT_FALSE(device->isConnected());

    // The peripheral lives on as a disconnected object whose requests go nowhere.
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    // Requests on the orphaned peripheral report nothing.
    peripheral->discoverServices({});
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CentralManagerTest, ACentralDestroyedByItsOwnDelegateIsClean) {
    auto device = add("dev1");
    auto peripheral = find(*device);
    recorder->onConnect = [&](CentralManager&, const std::shared_ptr<Peripheral>&) {
        // Destroys the central from inside its own delegate callback, while it is delivering the
        // connection.
        central.reset();
    };
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_FALSE(central);
    env.runFor(1.0);
    EXPECT_EQ(recorder->take(), Events{"connect dev1"});
    EXPECT_FALSE(device->isConnected());
    // Destroying the central ended the connection, so the device saw connect then disconnect.
    EXPECT_EQ(device->hooks(), (Events{"connect", "disconnect"}));
}

TEST_F(CentralManagerTest, ADelegateDestroyedWithEventsPendingReceivesNothing) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto characteristic = subscribe(peripheral);
    ASSERT_TRUE(characteristic);
    std::weak_ptr<Recorder> weak = recorder;
    device->notify(kCharacteristic, bytes("late"));
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    device->disconnect();
    recorder.reset();
    // The weak pointer expiring shows that neither the central nor the peripheral kept the
    // recorder alive.
    ASSERT_TRUE(weak.expired());
    env.runFor(1.0);
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);

    // A delegate set later hears what happens from then on.
    auto next = std::make_shared<Recorder>(queue);
    central->setDelegate(next);
    // Stops the Allow scan so its discoveries do not clutter the new delegate's lines.
    central->stopScan();
    central->connect(peripheral);
    env.runFor(kConnect);
    EXPECT_EQ(next->take(), Events{"connect dev1"});
}

TEST_F(CentralManagerTest, ARadioDestroyedWithConnectionsUpLeavesItsCentralsDisconnected) {
    auto own = SimulatedRadio::create();
    auto device = makeDevice("own", "Own");
    own->add(device);
    // A central on a radio of its own rather than the fixture's current one.
    auto ownCentral = CentralManager::create(recorder, queue, own);
    env.runFor(kState);
    ownCentral->scanForPeripherals({}, ScanDuplicates::Filter);
    env.runFor(kAdvertising);
    ASSERT_EQ(recorder->discovered().size(), 1u);
    auto peripheral = recorder->discovered().front();
    // Makes this peripheral report to the recorder, so the fixture's subscribe helper can read its
    // lines.
    peripheral->setDelegate(recorder);
    ownCentral->connect(peripheral);
    env.runFor(kConnect);
    ASSERT_TRUE(subscribe(peripheral));
    ownCentral->scanForPeripherals({}, ScanDuplicates::Allow);
    ASSERT_TRUE(device->notify(kCharacteristic, bytes("pending")));

    // Drops the test's radio pointer; the checks that follow run immediately and show the
    // central's link, scan and device were all torn down.
    own.reset();
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    EXPECT_TRUE(peripheral->services().empty());
    EXPECT_FALSE(ownCentral->isScanning());
    EXPECT_FALSE(device->isConnected());
    // The device no longer refers to any radio.
    EXPECT_EQ(device->radio(), nullptr);

    // Nothing more reaches the central, whatever it asks.
    ownCentral->connect(peripheral);
    ownCentral->scanForPeripherals({}, ScanDuplicates::Allow);
    peripheral->discoverServices({});
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

TEST(BackendTest, AScopedRadioIsCurrentForItsLifeAndPutsThePreviousBack) {
    TaskEnvironment env;
    auto before = Backend::current();
    ASSERT_TRUE(before);
    // Repeated calls give the same backend object.
    EXPECT_EQ(Backend::current(), before) << "made once";
    {
        ScopedSimulatedRadio scoped;
        EXPECT_EQ(Backend::current(), scoped.shared());
        {
            ScopedSimulatedRadio inner;
            // Nested scoped radios stack, and each one's end puts the one before it back as
            // current.
            EXPECT_EQ(Backend::current(), inner.shared());
        }
        EXPECT_EQ(Backend::current(), scoped.shared());
    }
    EXPECT_EQ(Backend::current(), before);
}

TEST(BackendTest, DestroyingAScopedRadioWithAConnectionUpIsClean) {
    TaskEnvironment env;
    auto queue = std::make_shared<Queue>("test.ble.scoped");
    auto recorder = std::make_shared<Recorder>(queue);
    std::shared_ptr<CentralManager> central;
    std::shared_ptr<Peripheral> peripheral;
    auto device = makeDevice("dev1", "Purifier");
    {
        ScopedSimulatedRadio scoped;
        scoped.radio().add(device);
        // Created without a radio argument, so it uses the scoped radio that is current at this
        // point.
        central = CentralManager::create(recorder, queue);
        env.runFor(1.0);
        central->scanForPeripherals({}, ScanDuplicates::Filter);
        env.runFor(1.0);
        ASSERT_EQ(recorder->discovered().size(), 1u);
        peripheral = recorder->discovered().front();
        central->connect(peripheral);
        env.runFor(1.0);
        ASSERT_EQ(peripheral->state(), PeripheralState::Connected);
        // Due at 1.0 s of a radio that is about to be destroyed; the 2 s run below would let it
        // fire if that radio's work survived it.
        device->after(1.0, [] { ADD_FAILURE() << "work of a radio that is gone ran"; });
    }
    EXPECT_EQ(peripheral->state(), PeripheralState::Disconnected);
    EXPECT_FALSE(device->isConnected());
    recorder->take();
    env.runFor(2.0);
    // The central outlives its radio, and a scan it starts afterwards reports nothing.
    central->scanForPeripherals({}, ScanDuplicates::Allow);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
}

}  // namespace
}  // namespace kit::ble::test
