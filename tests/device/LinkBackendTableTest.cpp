// The purifier link's main road, run over each radio backend: the simulated radio, and BlueZ's
// D-Bus API as the stand-in BlueZ serves it over the same simulated purifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/store/NBUserModel.h"
#include "device/link/TWBLETransfer.h"
#include "kit/core/NotificationCenter.h"
#include "kit/services/LocalNotificationCenter.h"
#include "sim/purifier/SimulatedPurifier.h"
#include "tests/device/BackendSupport.h"

namespace {

using backendtest::Kind;
using kit::ble::ManagerState;
using kit::ble::Peripheral;

// Records what the link tells it and, like the dashboard, connects the offered devices whose
// names it wants.
class Delegate : public BLETransferDelegate {
public:
    // Each callback records a fixed event string, and the tests wait on these strings with count.
    void connectSuccessful(const std::shared_ptr<Peripheral>&) override { record("connected"); }
    void connectFaild() override { record("failed"); }
    void disConnect() override { record("disconnected"); }
    void receivedDataForPeripheralUUID_data(const kit::ble::UUID&,
                                            const std::optional<std::string>& text) override {
        // Data that is not text is recorded as "<not text>", which sets it apart from any reply.
        record("received " + text.value_or("<not text>"));
    }
    void peripheralFound(const std::vector<std::shared_ptr<Peripheral>>&) override {}
    // Every found device is recorded, but only those whose names are in wanted are connected.
    void peripheralFoundPeripheral_centralManager(
        const std::shared_ptr<Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::CentralManager>& central) override {
        // A device with no name is recorded as "found " and is connected only if the empty name is
        // wanted.
        const auto name = peripheral->name().value_or("");
        record("found " + name);
        if (wanted.count(name)) central->connect(peripheral);
    }

    std::size_t count(const std::string& event) const {
        // The mutex guards events_ against records made while the test is counting.
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    std::set<std::string> wanted;

private:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Each test runs once for each backend Kind listed in INSTANTIATE_TEST_SUITE_P.
class LinkOverEachBackend : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // The shared link, car model and shown notifications are reset both here and in TearDown,
        // so nothing from one test carries into the next.
        TWBLETransfer::resetSharedInstanceForTesting();
        NBUserModel::sharedInstance().setUserCarModel(nullptr);
        kit::LocalNotificationCenter::shared().reset();
        // The ASSERT ends the test at once if the backend cannot be installed over the simulated
        // radio.
        ASSERT_TRUE(backend.install(env, radio.shared()));
        // The count is held by a shared_ptr that the observer's lambda captures, so the lambda
        // keeps the counter alive on its own.
        disConnectPosts = std::make_shared<int>(0);
        observer = kit::NotificationCenter::defaultCenter().addObserver(
            "disConnect", {}, [posts = disConnectPosts](const kit::Notification&) { ++*posts; });
    }

    void TearDown() override {
        kit::NotificationCenter::defaultCenter().removeObserver(observer);
        // The observer, the link and the shared instance go before the backend is restored, the
        // reverse of the order SetUp built them in.
        link.reset();
        TWBLETransfer::resetSharedInstanceForTesting();
        backend.restore();
        NBUserModel::sharedInstance().setUserCarModel(nullptr);
        kit::LocalNotificationCenter::shared().reset();
    }

    std::shared_ptr<sim::SimulatedPurifier> addPurifier(const std::string& name) {
        auto purifier = sim::SimulatedPurifier::create(name);
        radio.radio().add(purifier);
        return purifier;
    }

    void start() {
        link = TWBLETransfer::sharedInstance();
        // The tests add their purifiers before calling this.
        link->setDelegate(delegate);
    }

    bool until(const std::function<bool()>& predicate, double seconds = 3) {
        // Advances time through the backend until the predicate holds or the time runs out, and
        // returns whether it held.
        return backend.advanceUntil(env, predicate, seconds);
    }

    // Whether the link subscribed to FFE1 of its active peripheral.
    bool subscribed() const {
        auto active = link ? link->activePeripheral() : nullptr;
        if (!active) return false;
        for (const auto& service : active->services()) {
            for (const auto& characteristic : service->characteristics()) {
                // Only the first characteristic with that UUID is checked.
                if (characteristic->uuid() == TWBLETransfer::kCharacteristicUUID) return characteristic->isNotifying();
            }
        }
        return false;
    }

    // A purifier "NB-1" wanted, found, connected and subscribed to.
    std::shared_ptr<sim::SimulatedPurifier> connectPurifier() {
        auto purifier = addPurifier("NB-1");
        delegate->wanted = {"NB-1"};
        start();
        // Waits for both a single connected callback and notifications switched on, so that
        // replies can arrive.
        EXPECT_TRUE(until([&] { return delegate->count("connected") == 1 && subscribed(); }));
        return purifier;
    }

    kit::TaskEnvironment env;
    kit::ble::ScopedSimulatedRadio radio;
    backendtest::BackendUnderTest backend{GetParam()};
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<TWBLETransfer> link;
    std::shared_ptr<int> disConnectPosts;
    kit::NotificationCenter::Token observer;
};

TEST_P(LinkOverEachBackend, FindsTheNamedPurifierConnectsItAndCarriesACommandAndItsReply) {
    addPurifier("NB-2");
    auto purifier = connectPurifier();
    // NB-2 is not wanted, yet it must still be offered to the delegate.
    EXPECT_GE(delegate->count("found NB-2"), 1u) << "the other purifier is offered too";
    EXPECT_TRUE(purifier->isConnected());
    auto active = link->activePeripheral();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->name(), "NB-1");

    link->writeData_data(active, ">SysCon!");
    // The purifier's reply to ">SysCon!" is expected to arrive exactly once.
    ASSERT_TRUE(until([&] { return delegate->count("received >CtrStat-E!") == 1; }));
    // Exactly one command reached the purifier, so the write is not repeated.
    EXPECT_EQ(purifier->commands(), std::vector<std::string>{">SysCon!"});
}

TEST_P(LinkOverEachBackend, ADroppedConnectionIsReportedAndThePurifierTakenBack) {
    auto purifier = connectPurifier();
    // Cleared so that the counts below measure only the drop and the reconnection.
    delegate->clear();
    // The BlueZ backend drops the connection from its own side; the simulated backend has the
    // purifier disconnect itself.
    if (backend.kind() == Kind::BlueZ) {
        backend.standIn()->dropConnection(*purifier);
    } else {
        purifier->disconnect();
    }
    ASSERT_TRUE(until([&] { return delegate->count("disconnected") == 1; }));
    // The purifier must be connected and subscribed again without the test calling connect.
    ASSERT_TRUE(until([&] { return delegate->count("connected") == 1 && subscribed(); }));
    link->writeData_data(link->activePeripheral(), ">SysCon!");
    EXPECT_TRUE(until([&] { return delegate->count("received >CtrStat-E!") == 1; }));
}

TEST_P(LinkOverEachBackend, BluetoothOffIsPostedAndTheLinkReconnectsWhenItComesBack) {
    auto purifier = connectPurifier();
    radio.radio().setState(ManagerState::PoweredOff);
    // Powering the radio off must post "disConnect" once.
    ASSERT_TRUE(until([&] { return *disConnectPosts == 1; }));
    // Nothing more comes of it, whichever the radio told first: the drop or the power.
    backend.advance(env, 2);
    EXPECT_EQ(*disConnectPosts, 1);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_EQ(delegate->count("disconnected"), 0u) << "the post stands for the disconnection";
    auto shown = kit::LocalNotificationCenter::shared().shown();
    ASSERT_EQ(shown.size(), 1u);
    // Exactly one local notification is shown, with this alert text.
    EXPECT_EQ(shown[0].alertBody, "系统蓝牙已关闭");

    radio.radio().setState(ManagerState::PoweredOn);
    // Two connected events: the one from connectPurifier, since the delegate was not cleared, plus
    // the reconnection.
    EXPECT_TRUE(until([&] { return delegate->count("connected") == 2 && purifier->isConnected(); }));
}

TEST_P(LinkOverEachBackend, AStrangersFFE0DeviceIsOfferedUnderTheNameItGivesOnceConnected) {
    // It advertises no name; the link connects it to learn one, lets it go, and offers it.
    radio.radio().add(sim::makeUnnamedDevice("module", "HC-08"));
    start();
    ASSERT_TRUE(until([&] { return delegate->count("found HC-08") >= 1; }));
    // The link's own connection to learn the name reaches the delegate as neither connected nor
    // disconnected.
    EXPECT_EQ(delegate->count("connected"), 0u);
    EXPECT_EQ(delegate->count("disconnected"), 0u);
    // Once the device is let go, the link has no active peripheral.
    EXPECT_EQ(link->activePeripheral(), nullptr);
}

TEST_P(LinkOverEachBackend, StartingBesideARadioThatIsOnTellsTheUserNothingOfBluetoothOff) {
    // The backend and the link start together, as the program starts them.
    backend.restore();
    // Reinstalled with Settle::No, so the link starts before the backend has settled.
    ASSERT_TRUE(backend.install(env, radio.shared(), backendtest::BackendUnderTest::Settle::No));
    addPurifier("NB-1");
    start();
    ASSERT_TRUE(until([&] { return delegate->count("found NB-1") >= 1; }));
    // The starting state must not be taken for Bluetooth off: no post and no notification.
    EXPECT_EQ(*disConnectPosts, 0);
    EXPECT_TRUE(kit::LocalNotificationCenter::shared().shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, LinkOverEachBackend, testing::Values(Kind::Simulated, Kind::BlueZ),
                         [](const auto& info) { return backendtest::nameOf(info.param); });

}  // namespace
