/*
 * Tests of a connected Peripheral's requests (service and characteristic discovery, notification
 * state, reads and writes) against a TestDevice on the fixture's simulated radio. A request's
 * result reaches the recorder one transfer delay (kTransfer, 0.01 s) later, so tests advance the
 * clock to just before that delay and then to it. The device's Step failure flags, the
 * characteristic's properties and the connection state decide whether a request reports a result,
 * an error or nothing. Device hooks and delegate lines are compared separately, so a request can
 * be seen reaching the device without being reported, and the other way round.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/ble/Peripheral.h"
#include "kit/core/RunLoop.h"
#include "tests/kit/ble/BleFixture.h"

namespace kit::ble::test {
namespace {

using Events = std::vector<std::string>;
using Step = SimulatedPeripheral::Step;

class PeripheralTest : public BleTest {};

TEST_F(PeripheralTest, SetsUpDiscoveryNotificationsAndReadsStepByStep) {
    auto device = add("dev1");
    // Adds a second service, 180A, after the default FFE0, so that filtered and unfiltered
    // discovery give different results.
    device->addService(UUID("180A"), {{UUID("2A29"), CharacteristicProperty::Read}});
    device->setValue(kCharacteristic, bytes("ready"));
    auto peripheral = connect(*device);

    peripheral->discoverServices({kService});
    EXPECT_TRUE(recorder->events().empty()) << "never inside the call";
    env.runFor(kTransfer);
    EXPECT_EQ(recorder->take(), Events{"services dev1 FFE0"});
    // Asking for all services adds the rest and keeps the objects found before.
    auto ffe0 = peripheral->services().at(0);
    peripheral->discoverServices({});
    env.runFor(kTransfer);
    // Discovery with no filter adds 180A after FFE0 and keeps the existing FFE0 object, as the
    // identity check shows.
    EXPECT_EQ(recorder->take(), Events{"services dev1 FFE0 180A"});
    EXPECT_EQ(peripheral->services().at(0), ffe0);
    EXPECT_EQ(ffe0->peripheral(), peripheral);

    peripheral->discoverCharacteristics({kCharacteristic}, ffe0);
    env.runFor(kTransfer);
    EXPECT_EQ(recorder->take(), Events{"characteristics FFE0 FFE1"});
    auto ffe1 = ffe0->characteristics().at(0);
    EXPECT_EQ(ffe1->service(), ffe0);
    EXPECT_EQ(ffe1->properties(), CharacteristicProperty::Notify | CharacteristicProperty::Read |
                                      CharacteristicProperty::WriteWithoutResponse);
    // A freshly discovered characteristic has no value until it is read or notified.
    EXPECT_EQ(ffe1->value(), std::nullopt);

    peripheral->setNotifyValue(true, ffe1);
    env.runFor(kTransfer);
    EXPECT_EQ(recorder->take(), Events{"notifying FFE1 on"});
    EXPECT_TRUE(ffe1->isNotifying());

    peripheral->readValue(ffe1);
    env.runFor(kTransfer);
    EXPECT_EQ(recorder->take(), Events{"value FFE1 ready"});
    // The read produced no device hook; only connecting and subscribing did.
    EXPECT_EQ(device->takeHooks(), (Events{"connect", "subscribe FFE1"}));

    peripheral->setNotifyValue(false, ffe1);
    env.runFor(kTransfer);
    EXPECT_EQ(recorder->take(), Events{"notifying FFE1 off"});
    EXPECT_EQ(device->takeHooks(), Events{"unsubscribe FFE1"});
    // After unsubscribing, the device has no subscriber, so notify refuses.
    EXPECT_FALSE(device->notify(kCharacteristic, bytes("x")));
}

TEST_F(PeripheralTest, NotificationsReachASubscribedCentralInOrderUpToTwentyBytes) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto characteristic = subscribe(peripheral);
    ASSERT_TRUE(characteristic);

    const std::string twenty(20, 'a');
    EXPECT_TRUE(device->notify(kCharacteristic, bytes(">GInt050!")));
    EXPECT_TRUE(device->notify(kCharacteristic, bytes(twenty)));
    // The payload limit is 20 bytes: 20 'a's go through, 21 bytes are refused.
    EXPECT_FALSE(device->notify(kCharacteristic, bytes(twenty + "b"))) << "over the payload";
    EXPECT_FALSE(device->notify(UUID("FFE2"), bytes("not subscribed")));
    // At 0.009 s neither notification has arrived; both arrive together at kTransfer.
    env.runFor(kTransfer - 0.001);
    EXPECT_TRUE(recorder->events().empty());
    env.runFor(0.001);
    // Each report shows its own value, although both arrived before the first was delivered.
    EXPECT_EQ(recorder->take(), (Events{"value FFE1 >GInt050!", "value FFE1 " + twenty}));
    // The characteristic ends up holding the later of the two values.
    EXPECT_EQ(characteristic->value(), bytes(twenty));
}

TEST_F(PeripheralTest, WritesWithoutResponseReachTheDeviceAfterTheTransferDelay) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto characteristic = subscribe(peripheral);
    ASSERT_TRUE(characteristic);
    device->takeHooks();

    peripheral->writeValue(bytes(">Set-EnCtr!"), characteristic, WriteType::WithoutResponse);
    peripheral->writeValue(bytes(">SysCon!"), characteristic, WriteType::WithoutResponse);
    // Writes with response are not supported and go nowhere.
    peripheral->writeValue(bytes("with response"), characteristic, WriteType::WithResponse);
    env.runFor(kTransfer - 0.001);
    EXPECT_TRUE(device->hooks().empty());
    env.runFor(1.0);
    EXPECT_EQ(device->takeHooks(), (Events{"write FFE1 >Set-EnCtr!", "write FFE1 >SysCon!"}));
    EXPECT_TRUE(recorder->events().empty()) << "a write without response is reported to nobody";

    // A device answering from its hook reaches the central a transfer later.
    device->echo = true;
    peripheral->writeValue(bytes("ping"), characteristic, WriteType::WithoutResponse);
    // Two transfers: one for the write to reach the device, one for the echoed notification to
    // come back.
    env.runFor(2 * kTransfer);
    EXPECT_EQ(recorder->take(), Events{"value FFE1 ping"});
    // The echo was sent from inside the write hook, yet no hook ran while another was running.
    EXPECT_FALSE(device->overlapped());
}

TEST_F(PeripheralTest, AFailingStepReportsAnErrorInsteadOfItsResult) {
    struct Case {
        Step step;
        // The step's request, on a connected peripheral whose FFE1 is discovered (and, for the
        // read, subscribed).
        std::function<void(Peripheral&, const std::shared_ptr<Characteristic>&)> request;
        std::string expected;
    };
    // Each failure reports the state from before the request: the earlier FFE0 discovery is still
    // listed, and the failed setNotifyValue(false) leaves notifying "on".
    const Case cases[] = {
        {Step::ServiceDiscovery, [](Peripheral& p, auto&) { p.discoverServices({}); },
         "services dev1 FFE0 error Unknown"},
        {Step::CharacteristicDiscovery,
         [](Peripheral& p, auto& c) { p.discoverCharacteristics({}, c->service()); },
         "characteristics FFE0 FFE1 error Unknown"},
        {Step::NotificationState, [](Peripheral& p, auto& c) { p.setNotifyValue(false, c); },
         "notifying FFE1 on error Unknown"},
        {Step::Read, [](Peripheral& p, auto& c) { p.readValue(c); },
         "value FFE1 (none) error Unknown"},
    };
    for (const auto& c : cases) {
        // Labels failures with the step's number, since the cases have no names.
        SCOPED_TRACE(static_cast<int>(c.step));
        auto device = add("dev1");
        device->setValue(kCharacteristic, bytes("value"));
        auto peripheral = connect(*device);
        auto characteristic = subscribe(peripheral);
        ASSERT_TRUE(characteristic);
        device->takeHooks();

        device->setFailure(c.step, true);
        c.request(*peripheral, characteristic);
        env.runFor(kTransfer);
        EXPECT_EQ(recorder->take(), Events{c.expected});
        EXPECT_TRUE(device->hooks().empty());
        // What was set up before stays as it was.
        EXPECT_TRUE(characteristic->isNotifying());
        // The value stays empty because the subscribe helper does not read, and the failed read
        // leaves it empty too.
        EXPECT_EQ(characteristic->value(), std::nullopt);

        device->setFailure(c.step, false);
        c.request(*peripheral, characteristic);
        env.runFor(kTransfer);
        auto events = recorder->take();
        ASSERT_EQ(events.size(), 1u);
        // With the flag cleared the same request gives exactly one line, and that line carries no
        // error.
        EXPECT_EQ(events[0].find("error"), std::string::npos) << events[0];

        // Disconnects and discards the disconnect line, so the next case starts on a clean
        // recorder.
        central->cancelPeripheralConnection(peripheral);
        env.runFor(0);
        recorder->take();
        radio.remove(device);
    }
}

TEST_F(PeripheralTest, FailedSetUpStepsLeaveNothingBehind) {
    auto device = add("dev1");
    device->setFailure(Step::ServiceDiscovery, true);
    auto peripheral = connect(*device);
    peripheral->discoverServices({kService});
    env.runFor(kTransfer);
    // With no services known, the failed discovery reports an empty list.
    EXPECT_EQ(recorder->take(), Events{"services dev1 error Unknown"});
    EXPECT_TRUE(peripheral->services().empty());

    device->setFailure(Step::ServiceDiscovery, false);
    device->setFailure(Step::NotificationState, true);
    peripheral->discoverServices({kService});
    env.runFor(kTransfer);
    auto service = peripheral->services().at(0);
    peripheral->discoverCharacteristics({}, service);
    env.runFor(kTransfer);
    auto characteristic = service->characteristics().at(0);
    peripheral->setNotifyValue(true, characteristic);
    env.runFor(kTransfer);
    // A failed subscription reports "off", and the device never sees a subscribe hook.
    EXPECT_EQ(recorder->take().back(), "notifying FFE1 off error Unknown");
    EXPECT_FALSE(device->notify(kCharacteristic, bytes("x"))) << "not subscribed";
    EXPECT_TRUE(device->takeHooks() == Events{"connect"});
}

TEST_F(PeripheralTest, RequestsTheCharacteristicDoesNotAllowAreRefused) {
    // Built with makeDevice because add() cannot set properties; this FFE1 allows nothing.
    auto device = makeDevice("dev1", "Purifier", {kService}, CharacteristicProperty::None);
    radio.add(device);
    auto peripheral = connect(*device);
    peripheral->discoverServices({});
    env.runFor(kTransfer);
    auto service = peripheral->services().at(0);
    peripheral->discoverCharacteristics({}, service);
    env.runFor(kTransfer);
    auto characteristic = service->characteristics().at(0);
    recorder->take();

    peripheral->setNotifyValue(true, characteristic);
    peripheral->readValue(characteristic);
    peripheral->writeValue(bytes("x"), characteristic, WriteType::WithoutResponse);
    env.runFor(1.0);
    // The write without response is refused silently and reaches no hook, so two error lines is
    // all the delegate gets.
    EXPECT_EQ(recorder->take(), (Events{"notifying FFE1 off error NotPermitted",
                                        "value FFE1 (none) error NotPermitted"}));
    EXPECT_EQ(device->takeHooks(), Events{"connect"});
}

TEST_F(PeripheralTest, RequestsWhileNotConnectedAreDroppedSilently) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto characteristic = subscribe(peripheral);
    ASSERT_TRUE(characteristic);
    auto service = characteristic->service();
    central->cancelPeripheralConnection(peripheral);
    env.runFor(0);
    recorder->take();
    device->takeHooks();

    // While disconnected, each of these requests is dropped with no report and no device hook.
    peripheral->discoverServices({});
    peripheral->discoverCharacteristics({}, service);
    peripheral->setNotifyValue(true, characteristic);
    peripheral->readValue(characteristic);
    peripheral->writeValue(bytes("x"), characteristic, WriteType::WithoutResponse);
    env.runFor(1.0);
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(device->hooks().empty());

    // Requests made before a disconnection and due after it are dropped as well, and the objects
    // of the old connection stay dead after reconnecting.
    central->connect(peripheral);
    env.runFor(kConnect);
    ASSERT_TRUE(subscribe(peripheral));
    device->takeHooks();
    // Writes to the FFE1 of the new connection, while readValue below uses the object from the
    // previous one.
    peripheral->writeValue(bytes("lost"), peripheral->services().at(0)->characteristics().at(0),
                           WriteType::WithoutResponse);
    peripheral->readValue(characteristic);
    device->disconnect();
    env.runFor(1.0);
    // The write was due after the disconnection, so neither it nor the read produces anything
    // beyond the disconnect itself.
    EXPECT_EQ(recorder->take(), Events{"disconnect dev1 error PeripheralDisconnected"});
    EXPECT_EQ(device->takeHooks(), Events{"disconnect"});
}

TEST_F(PeripheralTest, DeviceWorkRunsOnTheRadioQueueByTheRadioClock) {
    auto device = add("dev1");
    std::vector<double> ranAt;
    bool onMainThread = true;
    device->after(0.5, [&] {
        ranAt.push_back(env.elapsedSeconds());
        onMainThread = RunLoop::isMainThread();
    });
    env.runFor(0.499);
    EXPECT_TRUE(ranAt.empty());
    env.runFor(0.001);
    ASSERT_EQ(ranAt.size(), 1u);
    // The clock already stood at kState when after() was called, so the work runs at 0.51 s.
    EXPECT_DOUBLE_EQ(ranAt[0], kState + 0.5);
    EXPECT_FALSE(onMainThread) << "work of the radio's queue, not of the main queue";

    // A device on no radio has no queue: its work is dropped.
    auto loose = makeDevice("loose", "Loose");
    // ADD_FAILURE would flag the work if it ran.
    loose->after(0, [] { ADD_FAILURE() << "work of a device on no radio ran"; });
    env.runFor(1.0);
}

TEST_F(PeripheralTest, ADelegateThatIsGoneReceivesNothing) {
    auto device = add("dev1");
    auto peripheral = connect(*device);
    auto characteristic = subscribe(peripheral);
    ASSERT_TRUE(characteristic);
    auto other = std::make_shared<Recorder>(queue);
    // Replaces the recorder as the peripheral's delegate before the notification is sent.
    peripheral->setDelegate(other);
    ASSERT_TRUE(device->notify(kCharacteristic, bytes("first")));
    other.reset();
    env.runFor(kTransfer);
    // The old recorder is no longer the delegate, and the new one is gone before delivery, so
    // nobody hears the value.
    EXPECT_TRUE(recorder->events().empty());
    // The value still lands on the characteristic.
    EXPECT_EQ(characteristic->value(), bytes("first"));
}

}  // namespace
}  // namespace kit::ble::test
