// The dashboard's conversation with the server and the local store about the user's vehicles
// and their service cards: the vehicle list and its merge into the store, the list built from
// the store when the server cannot be reached, the times-card button and the use of one time,
// the remote-control query and the push binding.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "app/PushClientId.h"
#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/DB.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/VehicleEntries.h"
#include "device/link/TWBLETransfer.h"
#include "kit/core/Clock.h"
#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Font.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Toast.h"

namespace {

// Replies to the particle history reach whichever screen is the delegate; they are never the
// dashboard's.
constexpr std::string_view kParticleHistoryPath =
    "/nubrisa/laserParticleCounterAction/listLaserParticleCounter";
constexpr double kFirstRemoteControlTry = 15;
constexpr double kRemoteControlRetry = 1800;
constexpr const char* kListStored = "数据更新成功!";
constexpr const char* kCheckNetwork = "请检查网络,确保在有网的情况下点击更新按钮";
constexpr const char* kFreeServiceTips = "免费服务";
constexpr const char* kNewVehiclePeople = "1";
constexpr const char* kNewVehicleMode = "L2";
constexpr int kTimesCardAlertTag = 3;

// The keys of a vehicle-list entry built from the store, in the row's order.
constexpr const char* kStoreEntryKeys[] = {
    "beginTime", "endTime",    "cardType",  "deviceId",   "deviceMac",   "deviceModel",
    "deviceName", "deviceSn",  "message",   "rechargeId", "status",      "tips",
    "totalCount", "usedCount", "startTime", "finishTime", "peopleNumber", "deviceMode"};

std::int32_t currentUserId() {
    return kit::leadingInt(NBUserModel::sharedInstance().userIDString().value_or(""));
}

std::string currentUserIdText() {
    const auto& id = NBUserModel::sharedInstance().userIDString();
    return id ? *id : "(null)";
}

// The entry of the chosen vehicle: the last one of its name; none when no entry has it.
std::optional<kit::Value> chosenEntry() {
    return vehicleentries::lastNamed(vehicleentries::chosenName());
}

bool purifierConnected() {
    auto active = TWBLETransfer::sharedInstance()->activePeripheral();
    return active && active->state() == kit::ble::PeripheralState::Connected;
}

long long millisecondsNow() {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(kit::Clock::now().time_since_epoch());
    return static_cast<long long>(seconds.count()) * 1000;
}

NuBrisaText rowText(const std::optional<std::string>& text) { return text; }

// A server value the store takes: a text or a number; anything else (an array, a dictionary,
// a boolean, null) is no value.
const kit::Value* storableValue(const kit::Value& record, std::string_view key) {
    const kit::Value* value = kit::lookup(record, key);
    return value && (value->is_string() || value->is_number()) ? value : nullptr;
}

// Writes one service record of the server into the store; false when a write failed.
bool storeServiceRecord(const kit::Value& record, std::int32_t userId) {
    const kit::Value* deviceId = storableValue(record, "deviceId");
    const std::string id = deviceId ? NuBrisaText(*deviceId).text() : std::string();
    // Without an id the record has no row of its own; an empty id would reach rows it does not
    // own.
    if (id.empty()) return true;
    if (!NuBrisa::fandIsUserId_deviceId(userId, id) &&
        !NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(userId, id, "")) {
        return false;
    }

    // The store keeps one row per purifier, found by its id: a vehicle renamed on the server,
    // or a name that moved to another purifier, updates or adds that purifier's own row.
    const auto stored = NuBrisa::fandDeviceForDeviceId(id);
    if (!stored) {
        // A new row stores a value it was not given (or not as a text or a number) as missing.
        auto value = [&record](std::string_view key) { return storableValue(record, key); };
        return NuBrisa::
            insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
                value("beginTime"), value("endTime"), value("cardType"), id, value("deviceMac"),
                value("deviceModel"), value("deviceName"), value("deviceSn"), value("message"),
                value("rechargeId"), value("status"), value("tips"), value("totalCount"),
                value("usedCount"), value("startTime"), value("finishTime"), kNewVehiclePeople,
                kNewVehicleMode);
    }

    // A value the record does not give as a text or a number leaves the stored one as it was.
    auto value = [&record](std::string_view key, const std::optional<std::string>& storedValue) {
        const kit::Value* given = storableValue(record, key);
        return given ? NuBrisaText(*given) : rowText(storedValue);
    };

    // A times card whose uses the phone has counted further than the server knows keeps the
    // phone's count and its running use period.
    NuBrisaText usedCount = value("usedCount", stored->usedCount);
    NuBrisaText startTime = value("startTime", stored->startTime);
    NuBrisaText finishTime = value("finishTime", stored->finishTime);
    const NuBrisaText cardType = value("cardType", stored->cardType);
    const bool timesCard = cardType.text() == "1";
    if (timesCard && kit::leadingLongLong(usedCount.text()) <
                         kit::leadingLongLong(stored->usedCount.value_or(""))) {
        usedCount = rowText(stored->usedCount);
        startTime = rowText(stored->startTime);
        finishTime = rowText(stored->finishTime);
    }
    return NuBrisa::
        updateNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime(
            value("beginTime", stored->beginTime), value("endTime", stored->endTime), cardType, id,
            value("deviceMac", stored->deviceMac), value("deviceModel", stored->deviceModel),
            value("deviceName", stored->deviceName), value("deviceSn", stored->deviceSn),
            value("message", stored->message), value("rechargeId", stored->rechargeId),
            value("status", stored->status), value("tips", stored->tips),
            value("totalCount", stored->totalCount), usedCount, startTime, finishTime);
}

// Writes the card of a use reply into the vehicle's row: a used card whose use period runs.
// A value the reply does not give as a text or a number leaves the stored one as it was.
// Answers the row as stored now; none when the vehicle has no row.
std::optional<NuBrisa> storeUsedCard(const std::string& deviceId, const kit::Value& record) {
    const auto stored = NuBrisa::fandDeviceForDeviceId(deviceId);
    if (!stored) return std::nullopt;
    auto value = [&record](std::string_view key, const std::optional<std::string>& storedValue) {
        const kit::Value* given = storableValue(record, key);
        return given ? NuBrisaText(*given) : rowText(storedValue);
    };
    NuBrisa::
        updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
            value("beginTime", stored->beginTime), value("endTime", stored->endTime),
            value("cardType", stored->cardType), "2", nullptr,
            value("totalCount", stored->totalCount), value("usedCount", stored->usedCount),
            value("startTime", stored->startTime), value("finishTime", stored->finishTime),
            deviceId);
    return NuBrisa::fandDeviceForDeviceId(deviceId);
}

// Gives the vehicle-list entries of `row`'s vehicle its card as stored, so that the screens that
// read the list (the service-card centre) show what the dashboard shows.
void showStoredCardInList(const std::string& deviceId, const NuBrisa& row) {
    auto& user = NBUserModel::sharedInstance();
    auto list = user.userCarListArray();
    if (!list) return;
    const std::pair<const char*, const std::optional<std::string>*> card[] = {
        {"beginTime", &row.beginTime},   {"endTime", &row.endTime},
        {"cardType", &row.cardType},     {"message", &row.message},
        {"totalCount", &row.totalCount}, {"usedCount", &row.usedCount},
        {"startTime", &row.startTime},   {"finishTime", &row.finishTime}};
    for (auto& entry : *list) {
        if (!entry.is_object() || vehicleentries::text(entry, "deviceId") != deviceId) continue;
        for (const auto& [key, value] : card) {
            if (*value) entry[key] = **value;
        }
    }
    user.setUserCarListArray(std::move(list));
}

}  // namespace

// --- Set-up ---

void HomeViewController::setUpSync() {
    auto& center = kit::NotificationCenter::defaultCenter();
    const auto weak = weakFactory_.getWeakPtr();
    observers_.push_back(center.addObserver("usedTimes", {}, [weak](const kit::Notification&) {
        if (auto* self = weak.lock()) self->buttonTimesCard();
    }));
    observers_.push_back(
        center.addObserver("update", {}, [weak](const kit::Notification& notification) {
            if (auto* self = weak.lock()) self->update(notification);
        }));
    // Kept for the dashboard's whole life: the push client may register at any time, also
    // after the dashboard first went off screen.
    observers_.push_back(center.addObserver("regsetCID", {}, [weak](const kit::Notification&) {
        if (auto* self = weak.lock()) self->registPushCIDToServer();
    }));

    if (!timesBtn) {
        timesBtn = std::make_shared<kit::Button>(kTimesCardFrame);
        timesBtn->titleLabel()->setFont(kit::Font::systemFont(14));
        timesBtn->setTitleColor(kit::Color::whiteColor());
        timesBtn->setUserInteractionEnabled(false);
        timesBtn->setHidden(true);
        timesBtn->addTarget(weak, &HomeViewController::buttonTimesCard,
                            kit::ControlEvent::TouchUpInside);
        view()->addSubview(timesBtn);
    }

    // Registered before the dashboard was there: bind it now.
    if (pushClientId()) registPushCIDToServer();
}

// --- The vehicle list ---

void HomeViewController::loadCarNumbersData() {
    const std::string text =
        NBRequest::text("deviceAction", "listFare", {{"userId", currentUserIdText()}});
    auto& client = TWNetWork::sharedInstance();
    client.setDelegate(weakFactory_.getWeakPtr());
    // The client sends nothing, and answers nothing, while the network is not reachable.
    if (RZReachabilityManager::sharedManager().status() !=
        RZReachabilityManager::Status::NotReachable) {
        pendingRequests_.push_back({text, RequestKind::VehicleList});
    }
    client.downLoadForURL_showData_failData(text, {}, {});
}

std::optional<HomeViewController::RequestKind> HomeViewController::takePendingRequest(
    const std::string& text) {
    auto found = std::find_if(pendingRequests_.begin(), pendingRequests_.end(),
                              [&text](const PendingRequest& pending) { return pending.text == text; });
    if (found == pendingRequests_.end()) return std::nullopt;
    const RequestKind kind = found->kind;
    pendingRequests_.erase(found);
    return kind;
}

void HomeViewController::unselectRefreshButton() {
    auto button = loadingHUDRoundButton.lock();
    if (button && button->isSelected()) button->setSelected(false);
}

void HomeViewController::showSyncToast(const std::string& text) {
    if (auto container = kit::SideMenuController::shared())
        kit::Toast::show(container->view(), text);
}

void HomeViewController::downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                          const kit::HttpResponse&,
                                                          const kit::Value& json) {
    if (request.url.find(kParticleHistoryPath) != std::string::npos) return;
    // Another screen's reply while the dashboard was the delegate is not the dashboard's.
    if (takePendingRequest(request.url) != RequestKind::VehicleList) return;
    unselectRefreshButton();
    if (kit::describeKey(json, "message") != "1") return;

    // Only records make vehicles: other entries ("x", 5, null) are left out of the list as they
    // are left out of the store.
    std::vector<kit::Value> records;
    if (const kit::Value* list = kit::lookup(json, "list"); list && list->is_array()) {
        std::copy_if(list->begin(), list->end(), std::back_inserter(records),
                     [](const kit::Value& entry) { return entry.is_object(); });
    }
    if (!storeServiceRecords(kit::Value(records), currentUserId())) {
        kit::log("车辆列表写入数据库失败，数据库保持原样");
    }

    showSyncToast(kListStored);
    if (flag != 1) {
        showSyncToast(NBLocalizedString("TheDataUpdated"));
        insureSendWithMsgGetAqi();
        flag = 0;
    }
    const auto& before = NBUserModel::sharedInstance().userCarListArray();
    if (before && !before->empty() && !purifierConnected()) scanPeripheral();

    // Installed behind this reply, once the store has been written; twice, as the right menu
    // settles on the first vehicle after its second rebuild.
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr(), records] {
        auto* self = weak.lock();
        if (!self) return;
        self->installVehicleList(records);
        self->installVehicleList(records);
    });
}

void HomeViewController::downloadFailed_response_error(const kit::HttpRequest* request,
                                                       const kit::HttpResponse*,
                                                       const kit::HttpError*) {
    // No request: the dashboard's own call at launch, for the list kept in the store.
    if (request) {
        if (request->url.find(kParticleHistoryPath) != std::string::npos) return;
        const auto kind = takePendingRequest(request->url);
        // Another screen's failure leaves the store, the list and the chosen vehicle alone; a
        // failed use has nothing to show.
        if (kind != RequestKind::VehicleList) return;
    }
    unselectRefreshButton();
    if (flag != 1) {
        RZReachabilityManager::netWorkReachable();
        if (!RZReachabilityManager::sharedManager().isReachable()) showSyncToast(kCheckNetwork);
        flag = 0;
    }
    const auto list = storeVehicleList(currentUserId());
    installVehicleList(list);
    if (!list.empty() && !purifierConnected()) scanPeripheral();
}

bool HomeViewController::storeServiceRecords(const kit::Value& records, std::int32_t userId) {
    if (!records.is_array()) return true;
    return DB::transaction([&records, userId] {
        for (const auto& record : records) {
            if (!record.is_object()) continue;
            if (!storeServiceRecord(record, userId)) return false;
        }
        return true;
    });
}

std::vector<kit::Value> HomeViewController::storeVehicleList(std::int32_t userId) {
    std::vector<kit::Value> list;
    const auto links = NuBrisa::fandDeviceForUserId(userId);
    if (!links) return list;
    const long long now = millisecondsNow();
    for (const auto& link : *links) {
        const auto row = NuBrisa::fandDeviceForDeviceId(link.deviceId);
        // A link whose row is missing names no vehicle.
        if (!row) continue;
        const std::optional<std::string> values[] = {
            row->beginTime,  row->endTime,    row->cardType,  row->deviceId,   row->deviceMac,
            row->deviceModel, row->deviceName, row->deviceSn, row->message,    row->rechargeId,
            row->status,     row->tips,       row->totalCount, row->usedCount, row->startTime,
            row->finishTime, row->peopleNumber, row->deviceMode};
        kit::Value entry = kit::Value::object();
        for (std::size_t i = 0; i < std::size(kStoreEntryKeys); ++i) {
            if (values[i]) entry[kStoreEntryKeys[i]] = *values[i];
        }
        const long long endTime = kit::leadingLongLong(row->endTime.value_or(""));
        const long long finishTime = kit::leadingLongLong(row->finishTime.value_or(""));
        if (endTime < now) {
            // The card has ended: the vehicle is back on the free service.
            entry["cardType"] = "0";
            entry["message"] = "0";
            entry["tips"] = kFreeServiceTips;
            entry["peopleNumber"] = kNewVehiclePeople;
            entry["deviceMode"] = kNewVehicleMode;
        } else if (row->cardType == "1" && finishTime < now) {
            // A times card between two uses.
            entry["message"] = "0";
            entry["peopleNumber"] = kNewVehiclePeople;
            entry["deviceMode"] = kNewVehicleMode;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

void HomeViewController::installVehicleList(const std::vector<kit::Value>& list) {
    const auto chosen = vehicleentries::chosenName();
    NBUserModel::sharedInstance().setUserCarListArray(list);
    // Choosing a vehicle again would end the purifier session in force; while the chosen
    // vehicle's purifier runs and the list still holds it, the new list (a card bought or
    // recharged) only shows its card.
    if (purifierConnected() && chosen && !chosen->empty() &&
        vehicleentries::lastNamed(chosen).has_value()) {
        auto container = kit::SideMenuController::shared();
        if (rightMenuReload && container && container->rightMenu()) {
            rightMenuReload(*container->rightMenu(), MenuChoice::Keep);
        }
        std::optional<std::string> tips;
        if (const auto id = vehicleentries::lastIdNamed(chosen)) {
            if (const auto row = NuBrisa::fandDeviceForDeviceId(*id)) tips = row->tips;
        }
        if (userModelabel) userModelabel->setText(tips.value_or(""));
        loadNewWorkCharg();
        return;
    }
    reloadRightMenu();
    // With no vehicle the right menu chooses none; the button must not keep the last one's card.
    if (list.empty()) loadNewWorkCharg();
}

void HomeViewController::reloadRightMenu() {
    auto container = kit::SideMenuController::shared();
    if (rightMenuReload && container && container->rightMenu()) {
        rightMenuReload(*container->rightMenu(), MenuChoice::First);
        return;
    }
    // Without a right menu to rebuild: what its rebuild does for the dashboard, choosing the
    // first vehicle of the list.
    const auto& list = NBUserModel::sharedInstance().userCarListArray();
    if (!list || list->empty()) return;
    auto& user = NBUserModel::sharedInstance();
    if (!user.userCarModel()) user.setUserCarModel(std::make_shared<NBCarModel>());
    const auto name = vehicleentries::text(list->front(), "deviceName");
    user.userCarModel()->carDeviceName = name;
    kit::NotificationCenter::defaultCenter().post("listconnect",
                                                  name ? kit::Value(*name) : kit::Value());
}

void HomeViewController::update(const kit::Notification&) {
    // The refresh runs as a tap on the refresh button runs it, except that the card just bought
    // or recharged must show also while a purifier is connected: the list is fetched then too.
    auto button = loadingHUDRoundButton.lock();
    if (!button) return;
    listWhileConnected_ = true;
    button->sendActions(kit::ControlEvent::TouchUpInside);
    listWhileConnected_ = false;
}

// --- The remote-control query ---

void HomeViewController::startRemoteControlTiming() {
    RZReachabilityManager::netWorkReachable();
    if (!observesReachability_) {
        observesReachability_ = true;
        observers_.push_back(kit::NotificationCenter::defaultCenter().addObserver(
            std::string(kit::Reachability::changeNotification), {},
            [weak = weakFactory_.getWeakPtr()](const kit::Notification&) {
                if (auto* self = weak.lock()) self->refreshDateLoad();
            }));
    }
    if (!RZReachabilityManager::sharedManager().isReachable()) return;
    if (refreshTimer) refreshTimer->invalidate();
    refreshTimer = kit::Timer::scheduleOneShot(
        kFirstRemoteControlTry, [weak = weakFactory_.getWeakPtr()](kit::Timer&) {
            if (auto* self = weak.lock()) self->refreshDateLoad();
        });
}

void HomeViewController::refreshDateLoad() {
    RZReachabilityManager::netWorkReachable();
    if (!RZReachabilityManager::sharedManager().isReachable()) {
        if (refreshTimer) refreshTimer->invalidate();
        refreshTimer.reset();
        return;
    }
    const std::string name = carNumberBtn ? carNumberBtn->currentTitle() : std::string();
    if (name.empty()) {
        if (refreshTimer) refreshTimer->invalidate();
        refreshTimer = kit::Timer::scheduleOneShot(
            kRemoteControlRetry, [weak = weakFactory_.getWeakPtr()](kit::Timer&) {
                if (auto* self = weak.lock()) self->refreshDateLoad();
            });
        return;
    }
    auto& client = TWNetWork::sharedInstance();
    client.setDelegate(weakFactory_.getWeakPtr());
    client.upDataTypeWithServerPath(
        NBRequest::text("remoteControlAction", "queryCtrl", {{"deviceName", name}}));
}

// --- The times card ---

void HomeViewController::loadNewWorkCharg() {
    kit::RunLoop::post([weak = weakFactory_.getWeakPtr()] {
        auto* self = weak.lock();
        if (!self || !self->timesBtn) return;
        std::optional<NuBrisa> row;
        if (auto entry = chosenEntry()) {
            if (const kit::Value* id = kit::lookup(*entry, "deviceId"))
                row = NuBrisa::fandDeviceForDeviceId(id);
        }
        cardMessage = row ? row->message : std::nullopt;
        const std::string carType =
            row && row->cardType && !row->cardType->empty() ? *row->cardType : "0";
        auto& user = NBUserModel::sharedInstance();
        if (!user.userCarModel()) user.setUserCarModel(std::make_shared<NBCarModel>());
        user.userCarModel()->carType = carType;

        auto& button = *self->timesBtn;
        if (carType == "1") {
            // Shown for every times card, so that a vehicle chosen after another never shows
            // that one's count or stays hidden.
            const long long remaining = kit::leadingLongLong(row->totalCount.value_or("")) -
                                        kit::leadingLongLong(row->usedCount.value_or(""));
            button.setHidden(false);
            button.setTitle(std::to_string(std::max(remaining, 0LL)) +
                            NBLocalizedString("Time"));
            button.setUserInteractionEnabled(remaining > 0);
            return;
        }
        button.setTitle("");
        button.setUserInteractionEnabled(false);
        button.setHidden(!(carType == "3" || carType == "5" || carType == "7" || carType == "9"));
    });
}

void HomeViewController::buttonTimesCard() {
    if (cardMessage == "2") {
        usedTimesAction();
        return;
    }
    auto alert = std::make_shared<kit::AlertView>(
        NBLocalizedString("useAReminder"), "",
        std::static_pointer_cast<HomeViewController>(shared_from_this()),
        NBLocalizedString("later"), std::vector<std::string>{NBLocalizedString("use")});
    alert->setTag(kTimesCardAlertTag);
    alert->show();
}

void HomeViewController::usedTimesAction() {
    const auto entry = chosenEntry();
    const std::string rechargeId = entry ? kit::describeKey(*entry, "rechargeId") : "(null)";
    const std::optional<std::string> deviceId =
        entry ? vehicleentries::text(*entry, "deviceId") : std::nullopt;
    const std::string text =
        NBRequest::text("deviceAction", "useOneTime", {{"rechargeId", rechargeId}});
    auto& client = TWNetWork::sharedInstance();
    // Without a failure callback a failure goes to the delegate, which is the dashboard.
    client.setDelegate(weakFactory_.getWeakPtr());
    if (RZReachabilityManager::sharedManager().status() !=
        RZReachabilityManager::Status::NotReachable) {
        pendingRequests_.push_back({text, RequestKind::UseOneTime});
    }
    client.downLoadForURL_showData_failData(
        text,
        [weak = weakFactory_.getWeakPtr(), text, deviceId](const kit::Value& json) {
            auto* self = weak.lock();
            if (!self) return;
            self->takePendingRequest(text);
            const std::string message = kit::describeKey(json, "message");
            if (message == "1") {
                self->showSyncToast(NBLocalizedString("SuccessfulUseOfA"));
                // The card as the server has it now: the use is counted and its period runs.
                // The store, the button and the vehicle list show it alike.
                const kit::Value* record = kit::lookup(json, "deviceRecharge");
                if (deviceId && record && record->is_object()) {
                    if (const auto row = storeUsedCard(*deviceId, *record)) {
                        showStoredCardInList(*deviceId, *row);
                    }
                    self->loadNewWorkCharg();
                }
            } else if (message == "2") {
                self->showSyncToast(NBLocalizedString("ThisHasNotExpiredNoNeedToUseA"));
            } else {
                self->showSyncToast(NBLocalizedString("TheUseOfAFailure"));
            }
        },
        {});
}

// --- The push binding ---

void HomeViewController::registPushCIDToServer() {
    const auto clientId = pushClientId();
    const auto& userId = NBUserModel::sharedInstance().userIDString();
    // Bound once both are known; the log-in screen binds it for a user who logs in later.
    if (!clientId || clientId->empty() || !userId || userId->empty()) return;
    auto& client = TWNetWork::sharedInstance();
    const std::string text =
        client.baseURL() + NBRequest::text("userAction", "addOrUpdUserBinding",
                                           {{"userId", *userId},
                                            {"openId", *clientId},
                                            {"bindingType", "4"},
                                            {"osType", "ios"}});
    // Both outcomes are the binding's own; neither reaches a delegate.
    client.downLoadForURL_showData_failData(
        text, [](const kit::Value&) {}, [](const kit::HttpError&) {});
}
