#pragma once
// Shared by the tests of the service-card centre, the recharge centre and the orders: the demo
// user logged in with a vehicle list of the test's making, the storyboard "pay", a network the
// reachability monitor has read, and the card-type names of a fresh launch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/pay/PayStoryboard.h"
#include "device/dashboard/Globals.h"
#include "kit/ui/FlipCounter.h"
#include "tests/account/LoginTestSupport.h"

namespace cardstest {

using logintest::kNowSeconds;

// The demo fixture's vehicles.
inline constexpr const char* kFirstCar = "京A12345";
inline constexpr const char* kSecondCar = "京B67890";

class CardsScreenTest : public logintest::ScreenTest {
protected:
    CardsScreenTest() {
        resetGlobalsForTesting();
        registerPayStoryboard();
        NBUserModel::sharedInstance().setUserIDString("10001");
    }
    ~CardsScreenTest() override { resetGlobalsForTesting(); }

    void SetUp() override {
        logintest::ScreenTest::SetUp();
        readNetwork();
    }

    // The monitor takes a fresh reading of the test's network.
    void readNetwork() {
        RZReachabilityManager::sharedManager().monitor().startMonitoring();
        env_.runFor(0);
    }

    static void setVehicles(std::vector<kit::Value> vehicles) {
        NBUserModel::sharedInstance().setUserCarListArray(std::move(vehicles));
    }

    // A vehicle-list entry as the server gives it; `extra` adds or replaces fields.
    static kit::Value vehicle(const std::string& name, kit::Value cardType,
                              kit::Value extra = kit::Value::object()) {
        kit::Value entry = {{"deviceId", "1"},      {"deviceName", name}, {"deviceSn", "NuBrisa-X"},
                            {"cardType", cardType}, {"usedCount", "0"},   {"totalCount", "0"},
                            {"endTime", "0"},       {"message", "1"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
        return entry;
    }

    template <typename T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(container_->topViewController());
    }
    template <typename T>
    std::shared_ptr<T> waitForTop() {
        std::shared_ptr<T> found;
        waitFor([&] { return (found = top<T>()) != nullptr; });
        env_.runFor(1);
        return found;
    }

    // The counters a cell shows.
    static std::vector<std::shared_ptr<kit::FlipCounter>> countersIn(
        const kit::TableViewCell& cell) {
        return kit::Interaction::findViews<kit::FlipCounter>(cell.contentView());
    }
    static std::vector<std::shared_ptr<kit::FlipCountdown>> countdownsIn(
        const kit::TableViewCell& cell) {
        return kit::Interaction::findViews<kit::FlipCountdown>(cell.contentView());
    }
};

}  // namespace cardstest
