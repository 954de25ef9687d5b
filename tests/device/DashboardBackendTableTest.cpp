// The dashboard's device session, its main road run over each radio backend: the simulated
// radio, and BlueZ's D-Bus API as the stand-in BlueZ serves it over the same simulated purifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "app/store/Tools.h"
#include "tests/device/BackendSupport.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using backendtest::Kind;
using dashboardtest::kCar;
using dashboardtest::kFilterQuery;
using dashboardtest::kInstruction;
using dashboardtest::kPoll;
using dashboardtest::kStatusQuery;
using dashboardtest::NotificationRecorder;

std::string L(std::string_view key) { return NBLocalizedString(key); }

class DashboardOverEachBackend : public dashboardtest::DashboardTest,
                                 public testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        // The backend is chosen before the dashboard makes the link on it.
        ASSERT_TRUE(backend_.install(env_, radio_.shared()));
        DashboardTest::SetUp();
        ASSERT_TRUE(until([] { return link()->centralManger()->isScanning(); }, 2))
            << "the link scans once the radio reports it is on";
    }

    void TearDown() override {
        // The link's central goes before its backend.
        resetLink();
        backend_.restore();
    }

    bool until(const std::function<bool()>& predicate, double seconds) {
        return backend_.advanceUntil(env_, predicate, seconds);
    }
    void advance(double seconds) { backend_.advance(env_, seconds); }

    static bool activeIs(const std::string& name) {
        auto active = link()->activePeripheral();
        return active && active->name() == name;
    }

    // kCar chosen with an outdoor level; its purifier comes into range and is taken through the
    // queries and the instruction to the status poll.
    std::shared_ptr<sim::SimulatedPurifier> session() {
        qualityIndexStr = "1";
        postListconnect(kCar.deviceName);
        auto purifier = addPurifier(kCar.deviceSn);
        EXPECT_TRUE(until([&] { return countOf(purifier, kPoll) >= 1; }, 8)) << "the poll starts";
        return purifier;
    }

    const std::string endNotice = dashboardtest::bundleName() + L("EndControl") + "！";
    const std::string startNotice = dashboardtest::bundleName() + L("StartControl");

    backendtest::BackendUnderTest backend_{GetParam()};
};

TEST_P(DashboardOverEachBackend, TheSessionQueriesInstructsIsAcknowledgedAndPolls) {
    auto purifier = session();
    ASSERT_TRUE(purifier->isConnected());
    EXPECT_TRUE(activeIs(kCar.deviceSn));
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("ffffff"));
    EXPECT_EQ(notices(), std::vector<std::string>{startNotice});

    // Each query and the instruction are answered once, so none is repeated.
    advance(3);
    EXPECT_EQ(countOf(purifier, kFilterQuery), 1);
    EXPECT_EQ(countOf(purifier, kStatusQuery), 1);
    EXPECT_EQ(countOf(purifier, kInstruction), 1);
    EXPECT_TRUE(isControlOpen);

    // Steady state: the poll alone, about once a second, its answers on the dashboard.
    purifier->clearTranscript();
    advance(5);
    auto commands = purifier->commands();
    EXPECT_TRUE(std::all_of(commands.begin(), commands.end(), [](const auto& c) { return c == kPoll; }));
    EXPECT_GE(commands.size(), 4u);
    EXPECT_LE(commands.size(), 6u);
    EXPECT_EQ(home_->pm25Lable->text(), "PM2.5");
    EXPECT_EQ(home_->co2lable->text(), "CO2");
}

TEST_P(DashboardOverEachBackend, ADisconnectionResetsTheDisplayAndThePurifierIsTakenBack) {
    auto purifier = session();
    NotificationRecorder recorder({"switchOff", "disTimer"});
    kit::LocalNotificationCenter::shared().reset();

    purifier->disconnect();
    ASSERT_TRUE(until([&] { return recorder.count("disTimer") == 1; }, 2));
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"switchOff", "disTimer"}));
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(home_->carIn->text(), L("TemporarilyNoData"));
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));
    EXPECT_EQ(notices(), std::vector<std::string>{endNotice});

    purifier->clearTranscript();
    ASSERT_TRUE(until([&] { return purifier->isConnected() && countOf(purifier, kPoll) >= 1; }, 5));
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("ffffff"));
    EXPECT_EQ(notices().back(), startNotice);
}

TEST_P(DashboardOverEachBackend, BluetoothOffEndsTheSessionAndBackOnResumesIt) {
    auto purifier = session();
    NotificationRecorder recorder({"switchOff", "disTimer"});
    kit::LocalNotificationCenter::shared().reset();

    radio_.radio().setState(kit::ble::ManagerState::PoweredOff);
    ASSERT_TRUE(until([&] { return recorder.count("disTimer") >= 1; }, 2));
    // The user is told of the end once, whichever the radio tells first: the connection's drop
    // or the power.
    advance(2);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_EQ(recorder.count("switchOff"), 1);
    EXPECT_EQ(recorder.count("disTimer"), 1);
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(home_->carIn->text(), L("TemporarilyNoData"));
    auto shown = notices();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), endNotice), 1);

    purifier->clearTranscript();
    radio_.radio().setState(kit::ble::ManagerState::PoweredOn);
    EXPECT_TRUE(until([&] { return purifier->isConnected() && countOf(purifier, kPoll) >= 1; }, 5));
}

TEST_P(DashboardOverEachBackend, AFailedConnectionGreysTheTitleAndTheLinkTriesAgain) {
    auto purifier = addPurifier(kCar.deviceSn);
    purifier->setFailure(kit::ble::SimulatedPeripheral::Step::Connect, true);
    home_->carNumberBtn->setTitleColor(Tools::getColor("ffffff"));
    advance(1);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_EQ(home_->carNumberBtn->currentTitleColor(), Tools::getColor("a6a6a6"));

    purifier->setFailure(kit::ble::SimulatedPeripheral::Step::Connect, false);
    EXPECT_TRUE(until([&] { return purifier->isConnected(); }, 2));
}

TEST_P(DashboardOverEachBackend, StrangersFFE0DevicesAreNeverTakenForThePurifier) {
    NotificationRecorder recorder({"switchOff", "disTimer"});
    // A serial module offering FFE0 that names itself only once connected, and a purifier of
    // another vehicle.
    auto module = sim::makeUnnamedDevice("module", "HC-08");
    radio_.radio().add(module);
    auto foreign = addPurifier("NB-9999");
    advance(2);
    EXPECT_FALSE(module->isConnected());
    EXPECT_FALSE(foreign->isConnected());
    EXPECT_TRUE(foreign->commands().empty());
    EXPECT_EQ(recorder.count("switchOff"), 0);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);

    // The chosen vehicle's purifier is still found among them and keeps the session.
    auto purifier = session();
    EXPECT_TRUE(purifier->isConnected());
    EXPECT_TRUE(activeIs(kCar.deviceSn));
    EXPECT_FALSE(module->isConnected());
    EXPECT_TRUE(foreign->commands().empty());
    EXPECT_EQ(notices(), std::vector<std::string>{startNotice});
}

INSTANTIATE_TEST_SUITE_P(Backends, DashboardOverEachBackend,
                         testing::Values(Kind::Simulated, Kind::BlueZ),
                         [](const auto& info) { return backendtest::nameOf(info.param); });

}  // namespace
