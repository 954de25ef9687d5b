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
#include "kit/ble/simulated/SimulatedPeripheral.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/services/LocalNotificationCenter.h"

namespace {

using kit::ble::Bytes;
using kit::ble::CharacteristicProperty;
using kit::ble::ManagerState;
using kit::ble::Peripheral;
using kit::ble::PeripheralState;
using kit::ble::SimulatedPeripheral;
using kit::ble::UUID;
// The flag operators live in kit; the property enum in kit::ble, out of reach of lookup by type.
using kit::operator|;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An FFE0 device whose FFE1 sends back every value written to it. It counts the connections
// made to it and keeps the writes it received.
class EchoDevice : public SimulatedPeripheral {
public:
    EchoDevice(std::string identifier, std::optional<std::string> name)
        : SimulatedPeripheral(std::move(identifier), std::move(name),
                              {TWBLETransfer::kServiceUUID}) {
        addService(TWBLETransfer::kServiceUUID,
                   {{TWBLETransfer::kCharacteristicUUID,
                     CharacteristicProperty::Read | CharacteristicProperty::WriteWithoutResponse |
                         CharacteristicProperty::Notify}});
    }

    std::vector<std::string> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

protected:
    void on_connect() override {
        std::lock_guard lock(mutex_);
        ++connections_;
    }
    void on_write(const UUID& characteristic, const Bytes& value) override {
        {
            std::lock_guard lock(mutex_);
            writes_.emplace_back(value.begin(), value.end());
        }
        notify(characteristic, value);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
    int connections_ = 0;
};

// Records what the link tells it. Like the dashboard, it connects the offered purifiers whose
// names it wants.
class RecordingDelegate : public BLETransferDelegate {
public:
    struct Event {
        std::string kind;
        std::shared_ptr<Peripheral> peripheral;
        std::shared_ptr<kit::ble::CentralManager> central;
        std::optional<std::string> text;
        bool onLinkQueue = false;
    };

    void connectSuccessful(const std::shared_ptr<Peripheral>& peripheral) override {
        record("connectSuccessful", peripheral);
    }
    void connectFaild() override { record("connectFaild"); }
    void disConnect() override { record("disConnect"); }
    void receivedDataForPeripheralUUID_data(const UUID& characteristic,
                                            const std::optional<std::string>& text) override {
        EXPECT_EQ(characteristic, TWBLETransfer::kCharacteristicUUID);
        record("received", nullptr, nullptr, text);
    }
    void peripheralFound(const std::vector<std::shared_ptr<Peripheral>>&) override {
        record("peripheralFound");
    }
    void peripheralFoundPeripheral_centralManager(
        const std::shared_ptr<Peripheral>& peripheral,
        const std::shared_ptr<kit::ble::CentralManager>& central) override {
        record("found", peripheral, central);
        if (wanted.count(peripheral->name().value_or(""))) central->connect(peripheral);
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> kinds;
        for (const auto& event : events()) kinds.push_back(event.kind);
        return kinds;
    }
    std::size_t count(std::string_view kind) const {
        auto kinds = this->kinds();
        return std::count(kinds.begin(), kinds.end(), kind);
    }
    std::vector<std::optional<std::string>> received() const {
        std::vector<std::optional<std::string>> texts;
        for (const auto& event : events()) {
            if (event.kind == "received") texts.push_back(event.text);
        }
        return texts;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    std::weak_ptr<TWBLETransfer> link;
    std::set<std::string> wanted;

private:
    void record(std::string kind, std::shared_ptr<Peripheral> peripheral = nullptr,
                std::shared_ptr<kit::ble::CentralManager> central = nullptr,
                std::optional<std::string> text = std::nullopt) {
        auto link = this->link.lock();
        const bool onLinkQueue = link && link->queue()->isCurrent();
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(kind), std::move(peripheral), std::move(central),
                           std::move(text), onLinkQueue});
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

class TWBLETransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        TWBLETransfer::resetSharedInstanceForTesting();
        NBUserModel::sharedInstance().setUserCarModel(nullptr);
        kit::LocalNotificationCenter::shared().reset();
    }

    void TearDown() override {
        link.reset();
        TWBLETransfer::resetSharedInstanceForTesting();
        NBUserModel::sharedInstance().setUserCarModel(nullptr);
        kit::LocalNotificationCenter::shared().reset();
        if (observer_.isValid()) kit::NotificationCenter::defaultCenter().removeObserver(observer_);
    }

    std::shared_ptr<EchoDevice> addDevice(std::string identifier, std::optional<std::string> name) {
        auto device = std::make_shared<EchoDevice>(std::move(identifier), std::move(name));
        radio.radio().add(device);
        device->setInRange(true);
        return device;
    }

    // Drops the link and the delegate, for a table case that starts over.
    void startOver() {
        link.reset();
        TWBLETransfer::resetSharedInstanceForTesting();
        delegate = std::make_shared<RecordingDelegate>();
    }

    // Makes the link, which powers on and starts scanning.
    std::shared_ptr<TWBLETransfer> start() {
        link = TWBLETransfer::sharedInstance();
        delegate->link = link;
        link->setDelegate(delegate);
        env.runFor(0.05);
        return link;
    }

    // The chosen purifier "NB-1" in range beside another purifier "NB-2", and a link started
    // over that has had a second to connect; the devices' ids end in `tag`, so that each table
    // case has devices of its own. The case checks what is connected and removes the devices.
    struct PurifierBesideAnother {
        std::shared_ptr<EchoDevice> purifier;
        std::shared_ptr<EchoDevice> other;
        std::shared_ptr<Peripheral> connected;
    };
    PurifierBesideAnother connectPurifierBesideAnother(const std::string& tag) {
        startOver();
        PurifierBesideAnother setup{addDevice("p" + tag, "NB-1"), addDevice("o" + tag, "NB-2"),
                                    nullptr};
        delegate->wanted = {"NB-1"};
        start();
        env.runFor(1);
        setup.connected = link->activePeripheral();
        return setup;
    }

    // A vehicle chosen on the main thread, as the right menu chooses it; none: a new, empty
    // vehicle.
    static void chooseVehicle(std::optional<std::string> name) {
        auto car = std::make_shared<NBCarModel>();
        car->carDeviceName = std::move(name);
        NBUserModel::sharedInstance().setUserCarModel(car);
    }
    static std::optional<std::string> vehicleName() {
        return NBUserModel::sharedInstance().userCarModel()->carDeviceName;
    }

    struct Post {
        bool onLinkQueue;
        bool hasObject;
    };
    // Records the posts of "disConnect" from now on; call it once the link is made.
    void observeDisConnect() {
        observer_ = kit::NotificationCenter::defaultCenter().addObserver(
            "disConnect", {},
            [posts = posts_, queue = std::weak_ptr<kit::Queue>(link->queue())](
                const kit::Notification& notification) {
                auto linkQueue = queue.lock();
                posts->push_back(
                    {linkQueue && linkQueue->isCurrent(),
                     !notification.object.isNone() || !notification.userInfo.is_null()});
            });
    }

    kit::TaskEnvironment env;
    kit::ble::ScopedSimulatedRadio radio;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<TWBLETransfer> link;
    std::shared_ptr<std::vector<Post>> posts_ = std::make_shared<std::vector<Post>>();

private:
    kit::NotificationCenter::Token observer_;
};

TEST_F(TWBLETransferTest, NamedDevicesAreOfferedAgainAndAgainAndLeftToTheDelegate) {
    auto device = addDevice("a", "NB-1");
    start();
    env.runFor(0.5);

    auto events = delegate->events();
    ASSERT_GE(events.size(), 3u);
    for (const auto& event : events) {
        EXPECT_EQ(event.kind, "found");
        EXPECT_EQ(event.peripheral, events.front().peripheral);
        EXPECT_EQ(event.central, link->centralManger());
        EXPECT_TRUE(event.onLinkQueue);
    }
    EXPECT_EQ(events.front().peripheral->name(), "NB-1");
    EXPECT_EQ(device->connections(), 0);
    EXPECT_TRUE(link->centralManger()->isScanning());
    EXPECT_EQ(link->activePeripheral(), nullptr);
}

TEST_F(TWBLETransferTest, ConnectsSubscribesReadsAndCarriesValuesBothWays) {
    auto device = addDevice("a", "NB-1");
    device->setValue(TWBLETransfer::kCharacteristicUUID, bytesOf(">CtrStat-E!"));
    delegate->wanted = {"NB-1"};
    start();
    env.runFor(1);

    auto events = delegate->events();
    ASSERT_GE(events.size(), 3u);
    auto peripheral = events.front().peripheral;
    EXPECT_EQ(delegate->count("connectSuccessful"), 1u);
    EXPECT_EQ(delegate->received(), (std::vector<std::optional<std::string>>{">CtrStat-E!"}));
    EXPECT_EQ(link->activePeripheral(), peripheral);
    EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
    EXPECT_FALSE(link->centralManger()->isScanning());

    // The purifier speaks on its own, and answers what is written.
    EXPECT_TRUE(device->notify(TWBLETransfer::kCharacteristicUUID, bytesOf(">Get:042!")));
    link->writeData_data(peripheral, ">SysCon!");
    env.runFor(0.5);
    EXPECT_EQ(device->writes(), std::vector<std::string>{">SysCon!"});
    EXPECT_EQ(delegate->received(),
              (std::vector<std::optional<std::string>>{">CtrStat-E!", ">Get:042!", ">SysCon!"}));
    for (const auto& event : delegate->events()) EXPECT_TRUE(event.onLinkQueue) << event.kind;
}

TEST_F(TWBLETransferTest, AFailedSetUpStepEndsTheSetUpSilently) {
    struct Case {
        SimulatedPeripheral::Step step;
        // Whether FFE1 was found before the failure, so that writes still reach the device.
        bool writable;
    };
    for (const Case& c : {Case{SimulatedPeripheral::Step::ServiceDiscovery, false},
                          Case{SimulatedPeripheral::Step::CharacteristicDiscovery, false},
                          Case{SimulatedPeripheral::Step::NotificationState, true}}) {
        SCOPED_TRACE(static_cast<int>(c.step));
        startOver();
        auto device = addDevice("dev" + std::to_string(static_cast<int>(c.step)), "NB-1");
        device->setValue(TWBLETransfer::kCharacteristicUUID, bytesOf("hello"));
        device->setFailure(c.step, true);
        delegate->wanted = {"NB-1"};
        start();
        env.runFor(1);

        EXPECT_EQ(delegate->count("connectSuccessful"), 1u);
        EXPECT_EQ(delegate->count("connectFaild"), 0u);
        EXPECT_EQ(delegate->count("disConnect"), 0u);
        auto peripheral = link->activePeripheral();
        ASSERT_NE(peripheral, nullptr);
        EXPECT_EQ(peripheral->state(), PeripheralState::Connected);
        EXPECT_FALSE(device->notify(TWBLETransfer::kCharacteristicUUID, bytesOf("late")));
        link->writeData_data(peripheral, ">SysCon!");
        env.runFor(0.5);
        EXPECT_TRUE(delegate->received().empty());
        EXPECT_EQ(device->writes().size(), c.writable ? 1u : 0u);
        radio.radio().remove(device);
    }
}

TEST_F(TWBLETransferTest, ADeviceThatNeverNamesItselfIsConnectedCancelledAndConnectedAgain) {
    for (std::optional<std::string> name :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        SCOPED_TRACE(name ? "empty name" : "no name");
        startOver();
        auto device = addDevice(name ? "empty" : "none", name);
        start();
        env.runFor(1);

        EXPECT_GE(device->connections(), 2);
        // The delegate hears nothing of it: no offer, no connection, no disconnection.
        EXPECT_TRUE(delegate->events().empty());
        EXPECT_EQ(link->activePeripheral(), nullptr);
        radio.radio().remove(device);
        env.runFor(0.5);
    }
}

TEST_F(TWBLETransferTest, ADeviceThatNamesItselfOnceConnectedIsOfferedLikeANamedOne) {
    for (bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        startOver();
        auto device = addDevice(wanted ? "w" : "n", std::nullopt);
        device->setConnectedName("NB-7");
        if (wanted) delegate->wanted = {"NB-7"};
        start();
        env.runFor(1);

        // The connection that revealed the name is the link's own: it is ended and the device
        // offered under its name, and only the delegate's choice connects it.
        ASSERT_GE(delegate->count("found"), 1u);
        EXPECT_EQ(delegate->events().front().kind, "found");
        EXPECT_EQ(delegate->events().front().peripheral->name(), "NB-7");
        EXPECT_EQ(delegate->count("connectSuccessful"), wanted ? 1u : 0u);
        EXPECT_EQ(delegate->count("disConnect"), 0u);
        EXPECT_EQ(device->isConnected(), wanted);
        auto active = link->activePeripheral();
        EXPECT_EQ(active != nullptr, wanted);
        if (active) {
            EXPECT_EQ(active->name(), "NB-7");
        }
        radio.radio().remove(device);
        env.runFor(0.5);
    }
}

TEST_F(TWBLETransferTest, TheLinksOwnFailedAttemptsAreNotTheDelegates) {
    // The link tries to learn the name of a device that advertises none; the attempt fails.
    auto device = addDevice("a", std::nullopt);
    device->setFailure(SimulatedPeripheral::Step::Connect, true);
    start();
    env.runFor(1);

    EXPECT_TRUE(delegate->events().empty()) << "no failure reported for an attempt not its own";
    EXPECT_TRUE(link->centralManger()->isScanning());
}

TEST_F(TWBLETransferTest, ALaterConnectionNeverReplacesTheConnectedPeripheral) {
    // Another FFE0 device whose connection completes just after the purifier's: one that names
    // itself only once connected (the link connects it to learn its name), or a named one that
    // the delegate also asked for.
    enum class Other { NamedOnceConnected, AlsoChosen };
    for (Other kind : {Other::NamedOnceConnected, Other::AlsoChosen}) {
        SCOPED_TRACE(kind == Other::AlsoChosen ? "also chosen" : "named once connected");
        startOver();
        auto purifier = addDevice(kind == Other::AlsoChosen ? "p1" : "p2", "NB-1");
        auto other = addDevice(kind == Other::AlsoChosen ? "o1" : "o2",
                               kind == Other::AlsoChosen ? std::optional<std::string>("NB-2")
                                                         : std::nullopt);
        if (kind == Other::NamedOnceConnected) other->setConnectedName("NB-2");
        delegate->wanted = {"NB-1"};
        if (kind == Other::AlsoChosen) delegate->wanted.insert("NB-2");
        start();
        // Both are offered by one advertising event (0.11 s) and connected 0.05 s later, the
        // purifier first.
        env.runFor(0.2);

        EXPECT_EQ(delegate->count("connectSuccessful"), 1u);
        auto connected = link->activePeripheral();
        ASSERT_NE(connected, nullptr);
        EXPECT_EQ(connected->name(), "NB-1");
        EXPECT_TRUE(purifier->isConnected());
        EXPECT_FALSE(other->isConnected());

        // Commands still reach the purifier, and its disconnection reaches the delegate.
        link->writeData_data(connected, ">SysCon!");
        env.runFor(0.05);
        EXPECT_EQ(purifier->writes(), std::vector<std::string>{">SysCon!"});
        purifier->disconnect();
        env.runFor(0.01);
        EXPECT_EQ(delegate->count("disConnect"), 1u);
        radio.radio().remove(purifier);
        radio.radio().remove(other);
        env.runFor(0.5);
    }
}

TEST_F(TWBLETransferTest, AFailedConnectionIsReportedAndScanningGoesOn) {
    auto device = addDevice("a", "NB-1");
    device->setFailure(SimulatedPeripheral::Step::Connect, true);
    delegate->wanted = {"NB-1"};
    start();
    // The first offer (0.11 s) is taken; the scan is stopped while the attempt is under way.
    env.runFor(0.07);
    ASSERT_EQ(delegate->count("found"), 1u);
    link->stopScanPeripheral();
    env.runFor(1);

    auto kinds = delegate->kinds();
    auto failure = std::find(kinds.begin(), kinds.end(), "connectFaild");
    ASSERT_NE(failure, kinds.end());
    // The failure starts a new scan: the device is offered again after it.
    EXPECT_NE(std::find(failure, kinds.end(), "found"), kinds.end());
    EXPECT_EQ(delegate->count("connectSuccessful"), 0u);
    EXPECT_TRUE(link->centralManger()->isScanning());
}

TEST_F(TWBLETransferTest, TheEndOfTheDelegatesConnectionReachesItWhoeverEndsIt) {
    enum class End { PurifierDrops, DashboardStops };
    for (End end : {End::PurifierDrops, End::DashboardStops}) {
        SCOPED_TRACE(end == End::PurifierDrops ? "purifier drops" : "dashboard stops");
        auto [purifier, other, connected] =
            connectPurifierBesideAnother(end == End::PurifierDrops ? "1" : "2");
        ASSERT_NE(connected, nullptr);
        ASSERT_EQ(connected->name(), "NB-1");

        delegate->clear();
        if (end == End::PurifierDrops) {
            purifier->disconnect();
        } else {
            // The dashboard forgets its peripheral before it cancels the connection.
            link->setActivePeripheral(nullptr);
            link->centralManger()->cancelPeripheralConnection(connected);
        }
        env.runFor(1);

        EXPECT_EQ(delegate->count("disConnect"), 1u);
        // Either way the link scans again and takes the purifier back when it is offered.
        EXPECT_GE(delegate->count("found"), 1u);
        EXPECT_EQ(delegate->count("connectSuccessful"), 1u);
        EXPECT_EQ(purifier->connections(), 2);
        radio.radio().remove(purifier);
        radio.radio().remove(other);
        env.runFor(0.5);
    }
}

TEST_F(TWBLETransferTest, TheDisconnectedPeripheralStaysActiveWhileTheLinkRescans) {
    auto purifier = addDevice("a", "NB-1");
    delegate->wanted = {"NB-1"};
    start();
    env.runFor(1);
    auto connected = link->activePeripheral();
    ASSERT_NE(connected, nullptr);

    purifier->setInRange(false);
    env.runFor(1);
    EXPECT_EQ(delegate->count("disConnect"), 1u);
    EXPECT_EQ(link->activePeripheral(), connected);
    EXPECT_EQ(connected->state(), PeripheralState::Disconnected);
    EXPECT_TRUE(link->centralManger()->isScanning());
    // Nothing is written to a purifier that is gone.
    link->writeData_data(connected, ">SysCon!");
    env.runFor(0.5);
    EXPECT_TRUE(purifier->writes().empty());
}

TEST_F(TWBLETransferTest, PowerOffPostsDisConnectAndTellsTheUserEachTime) {
    auto purifier = addDevice("a", "NB-1");
    delegate->wanted = {"NB-1"};
    start();
    observeDisConnect();
    env.runFor(1);
    ASSERT_EQ(delegate->count("connectSuccessful"), 1u);
    auto& notices = kit::LocalNotificationCenter::shared();

    radio.radio().setState(ManagerState::PoweredOff);
    env.runFor(1);
    ASSERT_EQ(posts_->size(), 1u);
    EXPECT_TRUE(posts_->front().onLinkQueue);
    EXPECT_FALSE(posts_->front().hasObject);
    const kit::LocalNotification notice{"系统蓝牙已关闭", "msg.wav", nullptr};
    EXPECT_EQ(notices.shown(), std::vector<kit::LocalNotification>{notice});
    // The post stands for the disconnection; the delegate is not told twice.
    EXPECT_EQ(delegate->count("disConnect"), 0u);

    // Power returns: the link scans and takes the purifier back.
    radio.radio().setState(ManagerState::PoweredOn);
    env.runFor(1);
    EXPECT_EQ(delegate->count("connectSuccessful"), 2u);

    radio.radio().setState(ManagerState::PoweredOff);
    env.runFor(1);
    EXPECT_EQ(posts_->size(), 2u);
    using Record = kit::LocalNotificationCenter::Record;
    using Action = kit::LocalNotificationCenter::Action;
    EXPECT_EQ(notices.history(), (std::vector<Record>{{Action::CancelledAll, {}},
                                                      {Action::Presented, notice},
                                                      {Action::CancelledAll, {}},
                                                      {Action::Presented, notice}}));
}

TEST_F(TWBLETransferTest, OtherRadioStatesDoNothing) {
    addDevice("a", "NB-1");
    start();
    observeDisConnect();
    for (ManagerState state :
         {ManagerState::Resetting, ManagerState::Unsupported, ManagerState::Unauthorized}) {
        SCOPED_TRACE(static_cast<int>(state));
        radio.radio().setState(state);
        env.runFor(0.5);
        delegate->clear();
        env.runFor(0.5);
        EXPECT_TRUE(posts_->empty());
        EXPECT_TRUE(kit::LocalNotificationCenter::shared().history().empty());
        if (state != ManagerState::Resetting) {
            EXPECT_EQ(delegate->count("found"), 0u);
        }
    }
}

TEST_F(TWBLETransferTest, WritesOnlyASCIITextsAsOneWriteWithoutResponse) {
    auto purifier = addDevice("a", "NB-1");
    delegate->wanted = {"NB-1"};
    start();
    env.runFor(1);
    auto peripheral = link->activePeripheral();
    ASSERT_NE(peripheral, nullptr);

    struct Case {
        std::optional<std::string> text;
        bool written;
    };
    for (const Case& c : {
             Case{">Set-AQI:10,227,133!", true},
             // Longer than one packet: still a single write, never split.
             Case{">Set-AQI:100,227,133,0123456789!", true},
             Case{"开启", false},
             Case{">Set-ComfL\xC3\xA9!", false},
             Case{std::nullopt, false},
         }) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        const auto before = purifier->writes().size();
        link->writeData_data(peripheral, c.text);
        env.runFor(0.5);
        auto writes = purifier->writes();
        ASSERT_EQ(writes.size() - before, c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(writes.back(), *c.text);
        }
    }
    // No peripheral at all is no fault either.
    link->writeData_data(nullptr, ">SysCon!");
}

TEST_F(TWBLETransferTest, ValuesReachTheDelegateWholeOrAsNoTextWhenNotUTF8) {
    auto purifier = addDevice("a", "NB-1");
    delegate->wanted = {"NB-1"};
    start();
    env.runFor(1);
    delegate->clear();

    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {">GInt050!", ">GInt050!"},
        {"净化器", "净化器"},
        {"\xFF", std::nullopt},
        {">S1\xE4\xB8", std::nullopt},             // cut off inside a character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes, beyond the 16-bit plane
        {"\x80", std::nullopt},                    // a continuation byte with no lead
        {"\xC0\xAF", std::nullopt},                // overlong
        {"\xE0\x80\xAF", std::nullopt},            // overlong in three bytes
        {"\xF0\x80\x80\xAF", std::nullopt},        // overlong in four bytes
        {"\xED\xA0\x80", std::nullopt},            // surrogate
        {"\xF4\x90\x80\x80", std::nullopt},        // beyond U+10FFFF
    };
    std::vector<std::optional<std::string>> expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(purifier->notify(TWBLETransfer::kCharacteristicUUID, bytesOf(c.bytes)));
        env.runFor(0.1);
        expected.push_back(c.text);
    }
    EXPECT_EQ(delegate->received(), expected);
}

TEST_F(TWBLETransferTest, OnlyTheActivePeripheralsValuesReachTheDelegate) {
    // A value still on its way from the purifier after the dashboard has let go of it (a vehicle
    // chosen again, the log-out) or turned to another peripheral is not its to read.
    enum class Active { Cleared, Another };
    for (Active active : {Active::Cleared, Active::Another}) {
        SCOPED_TRACE(active == Active::Cleared ? "cleared" : "another");
        auto [purifier, other, connected] =
            connectPurifierBesideAnother(active == Active::Cleared ? "1" : "2");
        ASSERT_NE(connected, nullptr);
        ASSERT_EQ(connected->name(), "NB-1");
        std::shared_ptr<Peripheral> another;
        for (const auto& event : delegate->events()) {
            if (event.kind == "found" && event.peripheral->name() == "NB-2") another = event.peripheral;
        }
        ASSERT_NE(another, nullptr);
        delegate->clear();

        link->setActivePeripheral(active == Active::Cleared ? nullptr : another);
        ASSERT_TRUE(purifier->notify(TWBLETransfer::kCharacteristicUUID, bytesOf(">S-ComfL4!")));
        env.runFor(0.1);
        EXPECT_TRUE(delegate->received().empty());

        // Taken back, the purifier is heard again.
        link->setActivePeripheral(connected);
        ASSERT_TRUE(purifier->notify(TWBLETransfer::kCharacteristicUUID, bytesOf(">S14Set-OK!")));
        env.runFor(0.1);
        EXPECT_EQ(delegate->received(), (std::vector<std::optional<std::string>>{">S14Set-OK!"}));
        radio.radio().remove(purifier);
        radio.radio().remove(other);
        env.runFor(0.5);
    }
}

// The 30 s name clearing.

TEST_F(TWBLETransferTest, AScanWithNoVehicleNameEverSetArmsNoTimer) {
    for (bool hasVehicle : {false, true}) {
        SCOPED_TRACE(hasVehicle ? "vehicle without a name" : "no vehicle");
        startOver();
        if (hasVehicle) {
            chooseVehicle(std::nullopt);
        } else {
            NBUserModel::sharedInstance().setUserCarModel(nullptr);
        }
        start();
        env.runFor(1);
        chooseVehicle("Car-A");
        env.runFor(60);
        EXPECT_EQ(vehicleName(), "Car-A");
    }
}

TEST_F(TWBLETransferTest, TheTimerIsArmedOnceAndClearsTheNameThirtySecondsLater) {
    chooseVehicle("Car-A");
    start();  // Scans at power-on, 0.01 s in.
    env.runFor(20);
    // A scan while the timer is pending neither re-arms nor postpones it.
    link->findPeripheral();
    env.runFor(9.9);
    EXPECT_EQ(vehicleName(), "Car-A");
    env.runFor(0.1);
    EXPECT_EQ(vehicleName(), "");

    chooseVehicle("Car-B");
    env.runFor(60);
    EXPECT_EQ(vehicleName(), "Car-B");

    // The empty name left by the clearing counts as a name: the next scan arms again.
    NBUserModel::sharedInstance().userCarModel()->carDeviceName = "";
    link->findPeripheral();
    NBUserModel::sharedInstance().userCarModel()->carDeviceName = "Car-C";
    env.runFor(29.9);
    EXPECT_EQ(vehicleName(), "Car-C");
    env.runFor(0.2);
    EXPECT_EQ(vehicleName(), "");
}

TEST_F(TWBLETransferTest, AScanFromTheLinksQueueClearsOnTheMainLoop) {
    start();
    chooseVehicle("Car-A");
    link->queue()->async([weak = std::weak_ptr<TWBLETransfer>(link)] {
        if (auto link = weak.lock()) link->findPeripheral();
    });
    env.runFor(29.9);
    EXPECT_EQ(vehicleName(), "Car-A");
    env.runFor(0.2);
    EXPECT_EQ(vehicleName(), "");
}

TEST_F(TWBLETransferTest, TheClearingSparesTheNameWhileTheActivePurifierIsConnected) {
    chooseVehicle("Car-A");
    auto purifier = addDevice("a", "NB-1");
    delegate->wanted = {"NB-1"};
    start();
    env.runFor(35);
    ASSERT_EQ(delegate->count("connectSuccessful"), 1u);
    EXPECT_EQ(vehicleName(), "Car-A");

    // The timer is spent all the same: the rescan after the purifier leaves arms a new one,
    // from the link's queue, and it clears the name since nothing is connected then.
    purifier->setInRange(false);
    env.runFor(1);
    ASSERT_EQ(delegate->count("disConnect"), 1u);
    env.runFor(28);
    EXPECT_EQ(vehicleName(), "Car-A");
    env.runFor(2);
    EXPECT_EQ(vehicleName(), "");
}

}  // namespace
