// The dashboard's device session: the link's delegate, the vehicle choice, the command timers,
// the writes, and the menus' requests turned into commands.
#include <string>
#include <utility>

#include "app/Localization.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "device/link/AQICalculation.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/VehicleEntries.h"
#include "device/link/NBBLEDataModel.h"
#include "device/link/TWBLETransfer.h"
#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/services/Application.h"
#include "kit/store/Bundle.h"
#include "kit/store/PropertyList.h"
#include "kit/store/UserDefaults.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Toast.h"

namespace {

constexpr double kCommandInterval = 2.0;
constexpr double kStatusPollInterval = 1.0;
// The purifier needs a moment after the status poll stops before it takes a switch command.
constexpr double kSwitchCommandDelay = 0.5;
constexpr const char* kFilterRefusal = "为了您的健康，请到店更换过滤器";
constexpr const char* kTitleIdleColour = "a6a6a6";
constexpr const char* kTitleConnectedColour = "ffffff";

// A notification's object when it is a text.
std::optional<std::string> textObject(const kit::Notification& notification) {
    const kit::Value& value = notification.object.value();
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Whether `peripheral` is the chosen vehicle's purifier: a vehicle-list entry of the chosen name
// has the peripheral's name as its purifier's.
bool isChosenVehiclesPurifier(const kit::ble::Peripheral& peripheral) {
    return vehicleentries::isChosenVehiclesSerial(peripheral.name());
}

// The application's name, as the notices begin with it.
std::string bundleName() {
    return kit::describeKey(kit::Bundle::main().infoDictionary(), "CFBundleName");
}

void showToast(const std::string& text) {
    if (auto container = kit::SideMenuController::shared())
        kit::Toast::show(container->view(), text);
}

}  // namespace

// --- Set-up ---

void HomeViewController::receiveNotification() {
    auto& center = kit::NotificationCenter::defaultCenter();
    const auto weak = weakFactory_.getWeakPtr();
    // Handlers for notifications posted on the main thread.
    auto onMain = [&](std::string name, void (HomeViewController::*handler)()) {
        observers_.push_back(
            center.addObserver(std::move(name), {}, [weak, handler](const kit::Notification&) {
                if (auto* self = weak.lock()) (self->*handler)();
            }));
    };
    auto onMainWith = [&](std::string name,
                          void (HomeViewController::*handler)(const kit::Notification&)) {
        observers_.push_back(center.addObserver(
            std::move(name), {}, [weak, handler](const kit::Notification& notification) {
                if (auto* self = weak.lock()) (self->*handler)(notification);
            }));
    };
    onMain("setEnCtr", &HomeViewController::writeEnableModel);
    onMain("setDisCtr", &HomeViewController::writeBanModel);
    onMainWith("modeChange", &HomeViewController::writeControlModel);
    onMainWith("peoples", &HomeViewController::setPeoples);
    onMainWith("listconnect", &HomeViewController::listconnect);
    onMain("scanConnect", &HomeViewController::scanPeripheral);
    onMain("stopLine", &HomeViewController::endSession);
    onMain("stopscan", &HomeViewController::stopPeripheralscan);
    onMainWith("disTimer", &HomeViewController::disTimer);
    // The link posts "disConnect" on its own queue when Bluetooth is switched off. The handler
    // runs there, so it holds the dashboard by a thread-safe weak reference; disConnect itself
    // hands its screen work to the main thread.
    observers_.push_back(center.addObserver(
        "disConnect", {},
        [weak = std::weak_ptr<kit::ViewController>(weak_from_this())](const kit::Notification&) {
            if (auto self = weak.lock()) static_cast<HomeViewController&>(*self).disConnect();
        }));
}

void HomeViewController::createBLETransfer() {
    auto path = kit::Bundle::main().pathForResource("ControlData", "plist");
    std::string error;
    auto table = path ? kit::PropertyList::readFile(*path, &error) : std::nullopt;
    if (!table || !table->is_object()) {
        kit::logf("ControlData 读取失败: %s", error.c_str());
        table = kit::Value::object();
    }
    dataDict = std::move(*table);

    auto link = TWBLETransfer::sharedInstance();
    auto active = link->activePeripheral();
    if (active && active->state() == kit::ble::PeripheralState::Connected &&
        link->centralManger()) {
        link->centralManger()->cancelPeripheralConnection(active);
    }
    link->stopScanPeripheral();
    // The link holds its delegate; a dashboard that no shared pointer owns cannot be one.
    if (auto self = std::static_pointer_cast<HomeViewController>(weak_from_this().lock())) {
        link->setDelegate(self);
    } else {
        kit::log("HomeViewController: not shared, so not the link's delegate");
    }
}

// --- The link's messages (the link's queue) ---

void HomeViewController::connectSuccessful(const std::shared_ptr<kit::ble::Peripheral>&) {
    // Dropped when connected and let go of again (another vehicle, the log-out) before it came
    // due.
    postInSession([](HomeViewController& self) {
        if (!self.carNumberBtn) return;
        self.carNumberBtn->setTitle(vehicleentries::chosenName());
        self.carNumberBtn->setTitleColor(Tools::getColor(kTitleConnectedColour));
        self.carIn->setText(NBLocalizedString("TemporarilyNoData"));
        showToast(NBLocalizedString("BluetoothDeviceIsConnected"));
    });
    if (localNotification) {
        localNotification->sendLocalNotification(bundleName() + NBLocalizedString("StartControl"));
    }
    kit::Application::shared().setNetworkActivityIndicatorVisible(false);
    insureSendWithMsgPMCTime();
    insureSendWithMsg();
}

void HomeViewController::connectFaild() {
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr()] {
        auto* self = weak.lock();
        if (!self || !self->carNumberBtn) return;
        self->carNumberBtn->setTitleColor(Tools::getColor(kTitleIdleColour));
        self->carIn->setText(NBLocalizedString("TemporarilyNoData"));
    });
}

void HomeViewController::disConnect() {
    endPurifierSession();
    const auto weak = weakFactory_.getWeakPtr();
    kit::RunLoop::post([weak] {
        auto* self = weak.lock();
        if (!self || !self->carNumberBtn) return;
        self->carNumberBtn->setTitleColor(Tools::getColor(kTitleIdleColour));
        showToast(NBLocalizedString("ConnectionHasBeenDisconnected"));
    });
    kit::RunLoop::post([weak] {
        auto* self = weak.lock();
        if (!self || !self->carNumberBtn) return;
        self->carIn->setText(NBLocalizedString("TemporarilyNoData"));
        self->fiveStarsShapePM25->setProgress(0, kit::Animated::No);
        self->fiveStarsShapeCO2->setProgress(0, kit::Animated::No);
        self->createPmLable(false);
        self->pm25Lable->setText("");
        self->co2lable->setText("");
        self->carInSecond->setText("");
        self->carInModel->setText(NBLocalizedString("CarFromStandbyMode"));
        self->carNumberBtn->setTitleColor(Tools::getColor(kTitleIdleColour));
        isControlOpen = false;
        auto& center = kit::NotificationCenter::defaultCenter();
        center.post("switchOff", self,
                    kit::Value{{"message", NBLocalizedString("closeTheIntelligentControl")}});
        center.post("disTimer", self);
    });
    if (localNotification) {
        localNotification->sendLocalNotification(bundleName() + NBLocalizedString("EndControl") +
                                                 "！");
    }
}

void HomeViewController::receivedDataForPeripheralUUID_data(
    const kit::ble::UUID&, const std::optional<std::string>& text) {
    // A reply belongs to the session it arrived in: one whose session ended while it waited
    // (another vehicle chosen, the log-out, a disconnection) would be read as the next one's.
    postInSession([text](HomeViewController& self) { self.handleDeviceReply(text); });
}

void HomeViewController::peripheralFound(
    const std::vector<std::shared_ptr<kit::ble::Peripheral>>&) {}

void HomeViewController::peripheralFoundPeripheral_centralManager(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::shared_ptr<kit::ble::CentralManager>& central) {
    // The vehicle list and the chosen name belong to the main thread, so the choice is made
    // there.
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr(), peripheral, central] {
        if (auto* self = weak.lock()) self->choosePeripheral(peripheral, central);
    });
}

void HomeViewController::choosePeripheral(
    const std::shared_ptr<kit::ble::Peripheral>& peripheral,
    const std::shared_ptr<kit::ble::CentralManager>& central) {
    if (!peripheral || !central) return;
    auto link = TWBLETransfer::sharedInstance();
    // Offers queued before a connection can arrive after it; they must not take the place of
    // the purifier in use or being connected.
    if (auto active = link->activePeripheral()) {
        const auto state = active->state();
        if (state == kit::ble::PeripheralState::Connected ||
            state == kit::ble::PeripheralState::Connecting) {
            return;
        }
    }
    link->setActivePeripheral(peripheral);
    if (isChosenVehiclesPurifier(*peripheral)) central->connect(peripheral);
}

// --- Link control (main thread) ---

void HomeViewController::scanPeripheral() {
    stopPeripheral();
    TWBLETransfer::sharedInstance()->findPeripheral();
}

void HomeViewController::stopPeripheral() {
    auto link = TWBLETransfer::sharedInstance();
    auto active = link->activePeripheral();
    if (!active) return;
    kit::Application::shared().setNetworkActivityIndicatorVisible(true);
    const auto state = active->state();
    // Offers are ignored while a purifier connects, so an attempt for a vehicle no longer chosen
    // would take the session once it connects; it ends here. One for the chosen vehicle goes on.
    if (state == kit::ble::PeripheralState::Connecting && !isChosenVehiclesPurifier(*active)) {
        endPurifierSession();
        if (link->centralManger()) link->centralManger()->cancelPeripheralConnection(active);
        link->setActivePeripheral(nullptr);
        return;
    }
    if (state != kit::ble::PeripheralState::Connected) return;
    endPurifierSession();
    if (link->centralManger()) link->centralManger()->cancelPeripheralConnection(active);
    link->setActivePeripheral(nullptr);
    isControlOpen = false;
}

void HomeViewController::stopPeripheralscan() {
    TWBLETransfer::sharedInstance()->stopScanPeripheral();
}

void HomeViewController::endPurifierSession() { ++purifierSession_; }

void HomeViewController::postInSession(std::function<void(HomeViewController&)> work) {
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr(), session = purifierSession(),
                        work = std::move(work)] {
        auto* self = weak.lock();
        if (self && self->purifierSession() == session) work(*self);
    });
}

void HomeViewController::endSession() {
    // Whatever of the session is still on its way is dropped, also when the purifier was gone
    // already.
    endPurifierSession();
    stopPeripheral();
    // A purifier already disconnected stays the link's until the next choice; a write of a timer
    // or a half-second switch command must not reach it after the user has gone.
    TWBLETransfer::sharedInstance()->setActivePeripheral(nullptr);
    for (auto* slot : {&timersys, &pmcTimer, &timer, &timerAQI, &timerGetAqi, &timeTemp}) {
        if (*slot) (*slot)->invalidate();
        slot->reset();
    }
    heldWrites_.clear();
    isControlOpen = false;
    lvs.clear();
    modeType = NBBLEDataModel::kNoMode;
    peopleInt = 0;
    peoplesStr = nullptr;
    cardMessage.reset();
    pendingRequests_.clear();
}

void HomeViewController::listconnect(const kit::Notification& notification) {
    auto name = textObject(notification);
    auto& user = NBUserModel::sharedInstance();
    if (!user.userCarModel()) user.setUserCarModel(std::make_shared<NBCarModel>());
    auto& car = *user.userCarModel();
    // The last purifier's mode and passengers must not be shown as, or stored for, the next
    // vehicle's.
    if (car.carDeviceName != name) {
        lvs.clear();
        peopleInt = 0;
    }
    car.carDeviceName = name;
    scanPeripheral();
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr(), name] {
        auto* self = weak.lock();
        if (!self || !self->carNumberBtn) return;
        self->carNumberBtn->setTitle(name);
        self->carNumberBtn->setTitleColor(Tools::getColor(kTitleIdleColour));
        if (name && !name->empty()) self->showModeAndPeople();
    });
}

void HomeViewController::setPeoples(const kit::Notification& notification) {
    peoplesStr = notification.object.value();
    insureSendWithAqiMsg();
}

// --- Command timers ---

void HomeViewController::armTimer(std::shared_ptr<kit::Timer>& slot, double interval, Write write) {
    if (slot && slot->isValid()) return;
    slot = kit::Timer::scheduleRepeating(
        interval, [weak = weakFactory_.getWeakPtr(), write](kit::Timer& timer) {
            auto* self = weak.lock();
            if (!self) {
                timer.invalidate();
                return;
            }
            (self->*write)();
        });
    slot->fire();
}

void HomeViewController::postArmTimer(std::shared_ptr<kit::Timer> HomeViewController::*slot,
                                      double interval, Write write) {
    postInSession([slot, interval, write](HomeViewController& self) {
        self.armTimer(self.*slot, interval, write);
    });
}

void HomeViewController::insureSendWithMsg() {
    postArmTimer(&HomeViewController::timersys, kCommandInterval,
                 &HomeViewController::writeReadControlStatus);
}

void HomeViewController::insureSendWithMsgPMCTime() {
    postArmTimer(&HomeViewController::pmcTimer, kCommandInterval,
                 &HomeViewController::writeReadPMCTime);
}

void HomeViewController::insureSendWithGDMsg() {
    postArmTimer(&HomeViewController::timer, kCommandInterval,
                 &HomeViewController::writeInWithOutTime);
}

void HomeViewController::insureSendWithAqiMsg() {
    postArmTimer(&HomeViewController::timerAQI, kCommandInterval, &HomeViewController::writeAQI);
}

void HomeViewController::insureSendWithMsgGetAqi() {
    postArmTimer(&HomeViewController::timerGetAqi, kCommandInterval,
                 &HomeViewController::writeReadControlMode);
}

void HomeViewController::insureSendWithProgress() {
    // Tested and armed in one step on the main thread, so two replies in a row cannot arm two
    // polls.
    armTimer(timeTemp, kStatusPollInterval, &HomeViewController::writeSendintOutStatus);
}

void HomeViewController::pauseStatusPoll() {
    if (timeTemp) timeTemp->setFireDate(kit::Timer::distantFuture());
}

// --- Writes ---

void HomeViewController::writeText(std::optional<std::string_view> text) {
    if (!text) return;
    // The purifier takes a switch command only on a quiet line: whatever comes up in the half
    // second before it (a poll resumed by a reply, a mode change) follows it.
    if (pendingSwitchCommands_ > 0) {
        heldWrites_.push_back({purifierSession(), std::string(*text)});
        return;
    }
    writeNow(*text);
}

void HomeViewController::writeNow(std::string_view text) {
    auto link = TWBLETransfer::sharedInstance();
    auto active = link->activePeripheral();
    if (!active) return;
    link->writeData_data(active, text);
}

void HomeViewController::writeControlData(std::string_view key) {
    const kit::Value* text = kit::lookup(dataDict, key);
    if (!text || !text->is_string()) return;
    writeText(text->get_ref<const std::string&>());
}

void HomeViewController::writeControlDataAfterPause(std::string_view key) {
    pauseStatusPoll();
    ++pendingSwitchCommands_;
    kit::Timer::scheduleOneShot(kSwitchCommandDelay, [weak = weakFactory_.getWeakPtr(),
                                                      key = std::string(key),
                                                      session = purifierSession()](kit::Timer&) {
        if (auto* self = weak.lock()) self->writeSwitchCommand(key, session);
    });
}

void HomeViewController::writeSwitchCommand(std::string_view key, std::uint64_t session) {
    const kit::Value* text = kit::lookup(dataDict, key);
    // A command asked for in a session that has ended is not the next purifier's.
    if (text && text->is_string() && purifierSession() == session) {
        writeNow(text->get_ref<const std::string&>());
    }
    if (--pendingSwitchCommands_ > 0) return;
    // The line is free again: what waited goes out in the order it came, unless its session
    // has ended meanwhile (another vehicle, a disconnection, Bluetooth off).
    for (const HeldWrite& held : std::exchange(heldWrites_, {})) {
        if (held.session == purifierSession()) writeNow(held.text);
    }
}

void HomeViewController::writeReadControlStatus() { writeControlData("readSetControlStatus"); }

void HomeViewController::writeReadPMCTime() { writeControlData("readPMCTime"); }

void HomeViewController::writeSendintOutStatus() { writeControlData("readPercentageStatus"); }

void HomeViewController::writeReadControlMode() {
    pauseStatusPoll();
    writeControlData("readControlMode");
}

void HomeViewController::writeEnableModel() {
    if (readNSUserDefaults() == "3") {
        isControlOpen = false;
        kit::NotificationCenter::defaultCenter().post("switchOff", this,
                                                      kit::Value{{"message", kFilterRefusal}});
        return;
    }
    writeControlDataAfterPause("enable");
}

void HomeViewController::writeBanModel() { writeControlDataAfterPause("ban"); }

void HomeViewController::writeControlModel(const kit::Notification& notification) {
    pauseStatusPoll();
    writeText(textObject(notification));
}

void HomeViewController::writeInWithOutTime() {
    if (cardMessage == "1" || cardMessage == "2") {
        writeAQI();
        return;
    }
    // The fixed split for a vehicle without an active service: outer 110, inner 250.
    // Texts as a format's "%@" shows them; none shows as "(null)".
    const std::string people = peoplesStr.is_null() ? "(null)" : kit::describe(peoplesStr);
    writeText(">Set-AQI:" + people + qualityIndexStr.value_or("(null)") + ",110,250!");
    changeViewPm25Color(qualityIndexStr.value_or(""));
}

void HomeViewController::writeAQI() {
    pauseStatusPoll();
    changeViewPm25Color(qualityIndexStr.value_or(""));
    writeText(AQICalculation::instructionWithModel_aqiStr_aqi(
        peoplesStr, qualityIndexStr.value_or(""), aqiValue));
}

// --- Display and reminder ---

void HomeViewController::showModeAndPeople() {
    fiveStarsShapePM25->setProgress(0, kit::Animated::No);
    fiveStarsShapeCO2->setProgress(0, kit::Animated::No);
    carIn->setText(NBLocalizedString("TemporarilyNoData"));
    carInModel->setText(NBLocalizedString("CarFromStandbyMode"));
    carInSecond->setText("");
    pm25Lable->setText("");
    co2lable->setText("");

    // The vehicle's id: the last list entry of the chosen name.
    const std::optional<std::string> deviceId =
        vehicleentries::lastIdNamed(vehicleentries::chosenName());
    std::optional<NuBrisa> row;
    if (deviceId) row = NuBrisa::fandDeviceForDeviceId(*deviceId);
    cardMessage = row ? row->message : std::nullopt;

    // Passengers: the stored group unless the purifier reported another one.
    const std::optional<std::string> stored = row ? row->peopleNumber : std::nullopt;
    const std::string storedText = stored.value_or("");
    std::optional<std::string> caption;
    std::optional<std::string> code;
    if (peopleInt == kit::leadingInt(storedText) || peopleInt == 0) {
        if (storedText == "1" || storedText.empty()) {
            caption = "1-2人";
            code = stored;
        } else if (storedText == "2") {
            caption = "3-5人";
            code = stored;
        }
    } else if (peopleInt == 2) {
        caption = "3-5人";
        code = "2";
    } else if (peopleInt == 1) {
        caption = "1-2人";
        code = "1";
    }
    peopleInt = code ? kit::leadingInt(*code) : 0;
    peoplesStr = std::to_string(peopleInt);

    // Mode: the purifier's last acknowledgement, else the stored one.
    std::string label;
    std::string modeCode;
    if (!lvs.empty()) {
        label = NBBLEDataModel::selectDeviceModeLableStringWithTypeInt(modeType);
        modeCode = NBBLEDataModel::selectDeviceModeStringWithTypeInt(modeType);
    } else {
        const std::optional<std::string> storedMode = row ? row->deviceMode : std::nullopt;
        modeType = NBBLEDataModel::selectDeviceModeTypeWithModeString(storedMode);
        if (modeType != NBBLEDataModel::kNoMode) {
            label = NBBLEDataModel::converDeviceModeStringToAnotherString(storedMode);
            modeCode = NBBLEDataModel::converDeviceModeStringToAnotherString(label);
        }
    }

    // Without an entry there is no row to write: an empty id would reach rows it does not own.
    if (code && !code->empty() && deviceId) {
        NuBrisa::updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode(*deviceId, *code, modeCode);
    }

    const std::optional<std::string> tips = row ? row->tips : std::nullopt;
    const std::string modeAndPeople = label + "  " + caption.value_or("");
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr(), tips, modeAndPeople] {
        auto* self = weak.lock();
        if (!self) return;
        self->userModelabel->setText(tips.value_or(""));
        self->carModeAndPeoples->setText(modeAndPeople);
    });
    loadNewWorkCharg();
}

void HomeViewController::saveNSUserDefaults(std::string_view text) {
    auto& defaults = kit::UserDefaults::standard();
    defaults.setObject("num", std::string(text));
    defaults.synchronize();
}

std::optional<std::string> HomeViewController::readNSUserDefaults() {
    return kit::UserDefaults::standard().stringForKey("num");
}

void HomeViewController::alertView_clickedButtonAtIndex(kit::AlertView& alertView,
                                                        int buttonIndex) {
    switch (alertView.tag()) {
        case 3:
            if (buttonIndex == 1) usedTimesAction();
            break;
        case kShareAlertTag:
            if (buttonIndex == 1) openWechatStorePage();
            break;
        case 4:
            saveNSUserDefaults("1");
            break;
        case 5:
            saveNSUserDefaults("2");
            break;
        case 6:
            saveNSUserDefaults("3");
            kit::NotificationCenter::defaultCenter().post("setDisCtr", this);
            break;
        default:
            break;
    }
}

void HomeViewController::disTimer(const kit::Notification&) {}
