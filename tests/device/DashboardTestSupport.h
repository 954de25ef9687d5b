#pragma once
// Shared by the dashboard's device tests: a dashboard on its side-menu container in the key
// window, talking through the real purifier link to simulated purifiers on a simulated radio,
// all on the manual clock.
//
//     class MyTest : public dashboardtest::DashboardTest {};
//     TEST_F(MyTest, Something) {
//         auto purifier = addPurifier(kCar.deviceSn);   // the chosen vehicle's purifier
//         runFor(1);                                     // found, connected, subscribed
//         ASSERT_TRUE(purifier->isConnected());
//         ...
//     }
//
// Every test starts from: a fresh data folder holding a copy of the seed store, no user default
// "num", a new link on a fresh radio (powered on, no devices), the process-wide variables at
// their launch values, no local notices, the network activity indicator hidden, an empty
// weather model, and a logged-in user whose vehicle list holds kCar (stored as a device row and
// linked to the user) with kCar chosen. The dashboard's view is loaded, so it is the link's
// delegate and the link is scanning (its power-on report has been run).
//
// Mind the link's name clearing: the first scan arms a one-shot 30 s timer that empties the
// chosen vehicle's name. A test that runs the clock past 30 s after set-up has no chosen
// vehicle any more unless it chooses one again (postListconnect).
//
// Fixtures deriving from this one that override SetUp must call DashboardTest::SetUp() first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/DB.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/link/TWBLETransfer.h"
#include "device/weather/TWWeatherData.h"
#include "kit/ble/simulated/SimulatedRadio.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/core/Value.h"
#include "kit/services/Application.h"
#include "kit/services/LocalNotificationCenter.h"
#include "kit/store/Bundle.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"
#include "sim/purifier/SimulatedPurifier.h"

namespace dashboardtest {

// A vehicle of the user: its vehicle-list entry and its stored device row.
struct Vehicle {
    std::string deviceName;
    // The purifier's Bluetooth name.
    std::string deviceSn;
    std::string deviceId;
    // The service state: "1" or "2" is an active service.
    std::string message = "1";
    std::string peopleNumber = "1";
    std::string deviceMode = "L2";
    std::string tips = "服务有效";
};

// The vehicle chosen at set-up.
inline const Vehicle kCar{"粤B12345", "NB-0001", "101"};
// What the dashboard writes to a purifier: the status poll, the filter and status queries, and
// the instruction for kCar (one or two passengers, outdoor level 1, AQI 0: outer 227, inner 133).
inline const std::string kPoll = ">Get-Status!";
inline const std::string kFilterQuery = ">Get-PMCTime!";
inline const std::string kStatusQuery = ">SysCon!";
inline const std::string kInstruction = ">Set-AQI:11,227,133!";
// The user logged in at set-up.
inline constexpr int kUserId = 7;

// The text of a ControlData key as the application package holds it; empty when missing.
inline std::string controlData(std::string_view key) {
    static const kit::Value table = [] {
        auto path = kit::Bundle::main().pathForResource("ControlData", "plist");
        auto value = path ? kit::PropertyList::readFile(*path) : std::nullopt;
        return value ? *value : kit::Value::object();
    }();
    const kit::Value* text = kit::lookup(table, key);
    return text && text->is_string() ? text->get<std::string>() : std::string();
}

// The application's name as notices start with it.
inline std::string bundleName() {
    return kit::describeKey(kit::Bundle::main().infoDictionary(), "CFBundleName");
}

// Records the posts of the named notifications (any object), from any thread.
class NotificationRecorder {
public:
    struct Posted {
        std::string name;
        kit::NotificationObject object;
        kit::Value userInfo;
    };

    explicit NotificationRecorder(std::vector<std::string> names) {
        for (auto& name : names) {
            tokens_.push_back(kit::NotificationCenter::defaultCenter().addObserver(
                name, {}, [this](const kit::Notification& notification) {
                    std::lock_guard lock(mutex_);
                    posted_.push_back(
                        {notification.name, notification.object, notification.userInfo});
                }));
        }
    }
    ~NotificationRecorder() {
        for (auto& token : tokens_) kit::NotificationCenter::defaultCenter().removeObserver(token);
    }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<Posted> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    std::vector<Posted> named(std::string_view name) const {
        std::vector<Posted> found;
        for (auto& post : posted()) {
            if (post.name == name) found.push_back(post);
        }
        return found;
    }
    int count(std::string_view name) const { return static_cast<int>(named(name).size()); }
    // The names in the order they were posted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (auto& post : posted()) found.push_back(post.name);
        return found;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Posted> posted_;
    std::vector<kit::NotificationCenter::Token> tokens_;
};

class DashboardTest : public testing::Test {
protected:
    void SetUp() override {
        DB::closeDb();
        ASSERT_TRUE(DB::openDb()) << "the seed store is copied into the data folder";
        resetLink();
        resetGlobalsForTesting();
        kit::UserDefaults::standard().remove("num");
        kit::LocalNotificationCenter::shared().reset();
        kit::Application::shared().reset();
        TWWeatherData::sharedWeatherData().resetForTesting();

        auto& user = NBUserModel::sharedInstance();
        user.removeAllObjects();
        user.setUserIDString(std::to_string(kUserId));
        user.setLogin_nameString("13800000000");
        user.setPhoneNumberString("13800000000");
        user.setUserCarModel(std::make_shared<NBCarModel>());
        user.setUserCarListArray(NBUserModel::CarList{});
        addVehicle(kCar);
        chooseVehicle(kCar.deviceName);

        home_ = std::make_shared<HomeViewController>();
        container_ = std::make_shared<kit::SideMenuController>(home_);
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        home_->view();
        runFor(0);
        ASSERT_TRUE(home_->isViewLoaded());
    }

    ~DashboardTest() override {
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        // The link holds the dashboard and its central belongs to this test's radio: both go
        // before the radio does.
        resetLink();
        window_.reset();
        container_.reset();
        home_.reset();
        NBUserModel::sharedInstance().removeAllObjects();
        DB::closeDb();
    }

    static void resetLink() { TWBLETransfer::resetSharedInstanceForTesting(); }

    // --- The user's vehicles ---

    // Stores the vehicle's device row, links it to the user and appends its entry to the
    // vehicle list (as the list built from the store has it: every value a text).
    void addVehicle(const Vehicle& car) {
        NuBrisa::
            insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
                "", "", "0", car.deviceId, "", "", car.deviceName, car.deviceSn, car.message, "",
                "1", car.tips, "0", "0", "", "", car.peopleNumber, car.deviceMode);
        NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(kUserId, car.deviceId, "");
        auto list =
            NBUserModel::sharedInstance().userCarListArray().value_or(NBUserModel::CarList{});
        list.push_back(vehicleEntry(car));
        NBUserModel::sharedInstance().setUserCarListArray(std::move(list));
    }

    static kit::Value vehicleEntry(const Vehicle& car) {
        return kit::Value{{"deviceId", car.deviceId},
                          {"deviceName", car.deviceName},
                          {"deviceSn", car.deviceSn},
                          {"deviceMac", ""},
                          {"deviceModel", ""},
                          {"cardType", "0"},
                          {"beginTime", ""},
                          {"endTime", ""},
                          {"startTime", ""},
                          {"finishTime", ""},
                          {"usedCount", "0"},
                          {"totalCount", "0"},
                          {"rechargeId", ""},
                          {"status", "1"},
                          {"tips", car.tips},
                          {"message", car.message},
                          {"peopleNumber", car.peopleNumber},
                          {"deviceMode", car.deviceMode}};
    }

    // Sets the chosen vehicle's name directly, as the link and the menus see it.
    static void chooseVehicle(std::optional<std::string> deviceName) {
        NBUserModel::sharedInstance().userCarModel()->carDeviceName = std::move(deviceName);
    }
    static std::optional<std::string> chosenVehicle() {
        return NBUserModel::sharedInstance().userCarModel()->carDeviceName;
    }

    // The stored device row of an id.
    static std::optional<NuBrisa> storedRow(const std::string& deviceId) {
        return NuBrisa::fandDeviceForDeviceId(deviceId);
    }

    // --- The radio ---

    // A purifier advertising `serialName`, in range from now on.
    std::shared_ptr<sim::SimulatedPurifier> addPurifier(const std::string& serialName) {
        auto purifier = sim::SimulatedPurifier::create(serialName);
        radio_.radio().add(purifier);
        return purifier;
    }

    // Adds a purifier (the chosen vehicle's by default) and gives it a second to be found,
    // connected and subscribed.
    std::shared_ptr<sim::SimulatedPurifier> connectPurifier(
        const std::string& serialName = kCar.deviceSn) {
        auto purifier = addPurifier(serialName);
        runFor(1);
        EXPECT_TRUE(purifier->isConnected()) << serialName << " connects";
        return purifier;
    }

    // The usual start of a session: the outdoor level is "1", the right menu chooses kCar (whose
    // shown settings give the passenger code that instructions carry), and kCar's purifier comes
    // into range. Runs until the control status and filter time are read, the instruction is
    // acknowledged and the status poll is under way.
    std::shared_ptr<sim::SimulatedPurifier> startSession() {
        qualityIndexStr = "1";
        postListconnect(kCar.deviceName);
        auto purifier = addPurifier(kCar.deviceSn);
        runFor(5);
        EXPECT_TRUE(purifier->isConnected()) << "kCar's purifier connects";
        return purifier;
    }

    static std::shared_ptr<TWBLETransfer> link() { return TWBLETransfer::sharedInstance(); }
    static bool linkActiveIs(const std::shared_ptr<sim::SimulatedPurifier>& purifier) {
        auto active = link()->activePeripheral();
        return active && active->identifier() == purifier->identifier();
    }

    // --- The clock and the app ---

    void runFor(double seconds) const { env_.runFor(seconds); }

    static void post(const std::string& name, kit::NotificationObject object = {},
                     kit::Value userInfo = {}) {
        kit::NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
    }
    // The right menu's vehicle choice.
    static void postListconnect(const std::string& deviceName) { post("listconnect", deviceName); }

    // How many times `text` was written to `purifier`.
    static int countOf(const std::shared_ptr<sim::SimulatedPurifier>& purifier,
                       std::string_view text) {
        auto commands = purifier->commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), text));
    }

    // Texts of the toasts on the container's view, oldest first.
    std::vector<std::string> toasts() const {
        std::vector<std::string> texts;
        for (auto& toast : kit::Toast::toastsIn(container_->view())) {
            texts.push_back(toast->text());
        }
        return texts;
    }
    // Texts of the local notices presented so far, in order.
    static std::vector<std::string> notices() {
        std::vector<std::string> texts;
        for (auto& record : kit::LocalNotificationCenter::shared().history()) {
            if (record.action == kit::LocalNotificationCenter::Action::Presented) {
                texts.push_back(record.notification.alertBody);
            }
        }
        return texts;
    }
    static bool indicatorVisible() {
        return kit::Application::shared().isNetworkActivityIndicatorVisible();
    }

    // First member: every object below may schedule work on the manual clock.
    kit::TaskEnvironment env_;
    kit::ScopedDataFolder sandbox_;
    kit::ble::ScopedSimulatedRadio radio_;
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::Window>();
    std::shared_ptr<HomeViewController> home_;
    std::shared_ptr<kit::SideMenuController> container_;
};

}  // namespace dashboardtest
