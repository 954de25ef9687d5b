/*
 * Builds the right side menu as a grouped table with three sections, filled from dataArray:
 * passenger texts, mode texts and a copy of the user's vehicle list. Mode commands are read from
 * the "ModeInfo" resource into modeDict. A vehicle tap goes to chooseVehicle, which records the
 * name on the current vehicle and posts "listconnect". A passenger or mode tap goes to
 * choosePassengersOrMode, which checks the connection, isControlOpen and the stored service card
 * before it posts. A card that fails the check posts "usedTimes" or opens the recharge prompt, and
 * flag tracks that prompt until it is answered. reloadDataArray can be called from any thread and
 * moves itself to the main run loop; registerRightMenuScene also installs the hook the dashboard
 * uses to call it.
 */
#include "device/dashboard/RightMenuViewController.h"

#include "device/dashboard/HomeViewController.h"

#include <chrono>

#include "account/cards/TWVoucherCenterViewController.h"
#include "app/Localization.h"
#include "app/store/NBCarModel.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/VehicleEntries.h"
#include "device/link/TWBLETransfer.h"
#include "kit/ble/Peripheral.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/RunLoop.h"
#include "kit/store/Bundle.h"
#include "kit/store/PropertyList.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

constexpr const char* kCellIdentifier = "cell";
constexpr double kTableX = 50;
constexpr kit::Rect kHeadFrame{50, 0, 270, 100};
// The one screen height on which the menu's rows do not fit and may scroll.
constexpr double kShortScreenHeight = 480;

// Passenger row r is posted as r + 1, so the two rows give 1 and 2.
constexpr const char* kPassengerKeys[] = {"1-2people", "3-5people"};
// Mode rows: their label key and their key in "ModeInfo".
struct Mode {
    const char* labelKey;
    const char* commandKey;
};
// The order sets both the mode rows and the index into this array in choosePassengersOrMode, and a
// row's index is compared with modeType for its checkmark.
constexpr Mode kModeRows[] = {
    {"Fuel", "wealthily"},
    {"Standard", "comfort"},
    {"Comfortable", "normal"},
    {"Eutrophic", "economizer"},
};
// Indexed by section, in the order of the Section enum.
constexpr const char* kHeaderKeys[] = {"numberOfBus", "drivingMode", "selectTheVehicle"};

// The vehicle the menus and the dashboard work with; made when there is none yet, so that a
// choice always has somewhere to go.
NBCarModel& currentVehicle() {
    // Makes an empty vehicle on first use, so a vehicle choice is never lost.
    auto& user = NBUserModel::sharedInstance();
    if (!user.userCarModel()) user.setUserCarModel(std::make_shared<NBCarModel>());
    return *user.userCarModel();
}

// An entry's "deviceName" as a text: none when absent or null.
std::optional<std::string> deviceNameOf(const kit::Value& entry) {
    return vehicleentries::text(entry, "deviceName");
}

bool purifierConnected() {
    auto active = TWBLETransfer::sharedInstance()->activePeripheral();
    return active && active->state() == kit::ble::PeripheralState::Connected;
}

// The stored row of the chosen vehicle: the first list entry with its name gives the id.
std::optional<NuBrisa> chosenVehicleRow(const NBUserModel::CarList& list,
                                        const std::optional<std::string>& chosen) {
    // The first entry with a matching name wins. With no chosen name nothing matches, and the
    // result is none.
    for (const auto& entry : list) {
        if (chosen && deviceNameOf(entry) == chosen)
            return NuBrisa::fandDeviceForDeviceId(vehicleentries::text(entry, "deviceId"));
    }
    return std::nullopt;
}

// Milliseconds since the epoch on the run loop's clock, the scale on which a card's finishTime is
// compared.
long long nowInMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               kit::RunLoop::now().time_since_epoch())
        .count();
}

void post(std::string name, kit::NotificationObject object = {}) {
    kit::NotificationCenter::defaultCenter().post(std::move(name), std::move(object));
}

}  // namespace

void RightMenuViewController::viewDidLoad() { createTabelView(); }

void RightMenuViewController::viewWillAppear(kit::Animated) { reloadTable(); }

void RightMenuViewController::reloadTable() {
    if (!tableView_) return;
    tableView_->reloadData();
    // A long vehicle list must stay reachable on any screen.
    tableView_->layoutIfNeeded();
    // The rows fit when content height plus top inset is no taller than the table. For example,
    // 600 + 20 = 620 exceeds a height of 568, so that table scrolls.
    const bool fits = tableView_->contentSize().height + tableView_->contentInset().top <=
                      tableView_->bounds().height();
    // The 480-point screen always scrolls, whatever the fit.
    tableView_->setScrollEnabled(kit::Screen::bounds().height() == kShortScreenHeight || !fits);
}

void RightMenuViewController::createTabelView() {
    // A rebuild removes the old table first, so two tables are never stacked.
    if (tableView_) tableView_->removeFromSuperview();
    // Called with false because there is no table yet to reload or select in.
    reloadDataArray(false);

    auto path = kit::Bundle::main().pathForResource("ModeInfo", "plist");
    auto modes = path ? kit::PropertyList::readFile(*path) : std::nullopt;
    // A missing, unreadable or non-object resource leaves an empty object; mode taps then post
    // "modeChange" with an empty object.
    modeDict = modes && modes->is_object() ? *modes : kit::Value::object();

    auto self = std::static_pointer_cast<RightMenuViewController>(shared_from_this());
    const kit::Rect screen = kit::Screen::bounds();
    // Leaves the left 50 points of the screen uncovered and spans the full screen height.
    tableView_ = std::make_shared<kit::TableView>(
        kit::Rect{kTableX, 0, screen.width() - kTableX, screen.height()},
        kit::TableViewStyle::Grouped);
    tableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    tableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    // This top inset is included in reloadTable's fit test.
    tableView_->setContentInset({20, 0, 0, 0});
    tableView_->setBackgroundColor(kit::Color::clear());

    auto background = std::make_shared<kit::ImageView>(kit::Image::named("fancyBackground1.png"));
    background->setContentMode(kit::ContentMode::ScaleAspectFill);
    tableView_->setBackgroundView(background);

    auto head = std::make_shared<kit::ImageView>(kHeadFrame);
    head->setImage(kit::Image::named("head.png"));
    head->setBackgroundColor(kit::Color::clear());
    tableView_->setTableHeaderView(head);

    // A first setting only; reloadTable revises it from the real content size on each appearance.
    tableView_->setScrollEnabled(screen.height() == kShortScreenHeight);
    view()->addSubview(tableView_);
}

void RightMenuViewController::reloadDataArray(bool select) {
    // The dashboard may rebuild its vehicle list from a reply's thread; the menu and what it
    // posts stay on the main thread.
    if (!kit::RunLoop::isMainThread()) {
        // The weak pointer lets a menu that is gone before the run loop gets to this task simply
        // be skipped.
        kit::RunLoop::post([weak = weak_from_this(), select] {
            if (auto self = weak.lock())
                static_cast<RightMenuViewController&>(*self).reloadDataArray(select);
        });
        return;
    }

    std::vector<kit::Value> passengers;
    for (const char* key : kPassengerKeys) passengers.emplace_back(NBLocalizedString(key));
    std::vector<kit::Value> modes;
    for (const Mode& mode : kModeRows) modes.emplace_back(NBLocalizedString(mode.labelKey));
    std::vector<kit::Value> vehicles =
        NBUserModel::sharedInstance().userCarListArray().value_or(NBUserModel::CarList{});
    // The position of each list must equal its Section value, because every index lookup depends
    // on it.
    dataArray = {std::move(passengers), std::move(modes), std::move(vehicles)};

    if (select && !dataArray[kVehicles].empty()) {
        // The table is reloaded first, so that the checkmark chooseVehicle moves lands on cells
        // built from the new list.
        reloadTable();
        chooseVehicle(0);
    }
}

// --- Table ---

int RightMenuViewController::numberOfSectionsInTableView(kit::TableView&) {
    return static_cast<int>(dataArray.size());
}

int RightMenuViewController::tableView_numberOfRowsInSection(kit::TableView&, int section) {
    // Any section outside dataArray has no rows.
    if (section < 0 || section >= static_cast<int>(dataArray.size())) return 0;
    return static_cast<int>(dataArray[section].size());
}

std::optional<std::string> RightMenuViewController::tableView_titleForHeaderInSection(
    kit::TableView&, int section) {
    // Only the three known sections get a title.
    if (section < 0 || section >= static_cast<int>(std::size(kHeaderKeys))) return std::nullopt;
    return NBLocalizedString(kHeaderKeys[section]);
}

std::optional<double> RightMenuViewController::tableView_heightForRowAtIndexPath(kit::TableView&,
                                                                                 kit::IndexPath) {
    return kRowHeight;
}

std::optional<double> RightMenuViewController::tableView_heightForHeaderInSection(kit::TableView&,
                                                                                   int) {
    return kSectionHeaderHeight;
}

std::shared_ptr<kit::TableViewCell> RightMenuViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& table, kit::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default,
                                                    kCellIdentifier);
    }
    // Cleared first, because a reused cell may still carry a checkmark from another row.
    cell->setAccessoryType(kit::TableViewCellAccessoryType::None);
    cell->setBackgroundColor(kit::Color::white(1, 0.4));
    const int section = indexPath.section;
    const int row = indexPath.row;
    if (section < 0 || section >= static_cast<int>(dataArray.size()) || row < 0 ||
        row >= static_cast<int>(dataArray[section].size())) {
        cell->textLabel()->setText("");
        return cell;
    }
    const kit::Value& item = dataArray[section][row];

    bool checked = false;
    switch (section) {
    case kPassengers:
        cell->textLabel()->setText(kit::describe(item));
        // peopleInt counts passengers from 1 and 0 is treated like 1. For example, peopleInt 2
        // checks row 1, and peopleInt 0 checks row 0.
        checked = row == (peopleInt == 0 ? 0 : peopleInt - 1);
        break;
    case kModes:
        cell->textLabel()->setText(kit::describe(item));
        checked = row == modeType;
        break;
    case kVehicles: {
        auto name = deviceNameOf(item);
        cell->textLabel()->setText(name.value_or(""));
        const auto& car = NBUserModel::sharedInstance().userCarModel();
        // Needs both a name and a current vehicle with the same name, so an entry without a name
        // is never checked.
        checked = name && car && car->carDeviceName == name;
        break;
    }
    default: break;
    }
    if (checked) cell->setAccessoryType(kit::TableViewCellAccessoryType::Checkmark);
    return cell;
}

void RightMenuViewController::tableView_didSelectRowAtIndexPath(kit::TableView& table,
                                                                kit::IndexPath indexPath) {
    table.deselectRow(indexPath, kit::Animated::Yes);
    // Taps in any other section only clear the highlight.
    if (indexPath.section == kVehicles)
        chooseVehicle(indexPath.row);
    else if (indexPath.section == kPassengers || indexPath.section == kModes)
        choosePassengersOrMode(indexPath);
}

void RightMenuViewController::moveCheckmark(kit::IndexPath indexPath) {
    if (!tableView_) return;
    // Only cells on screen change. Cells built later take their mark from the rule in
    // tableView_cellForRowAtIndexPath instead.
    for (const auto& visible : tableView_->indexPathsForVisibleRows()) {
        if (visible.section != indexPath.section) continue;
        if (auto cell = tableView_->cellForRow(visible)) {
            cell->setAccessoryType(visible.row == indexPath.row
                                       ? kit::TableViewCellAccessoryType::Checkmark
                                       : kit::TableViewCellAccessoryType::None);
        }
    }
}

// --- Choices ---

void RightMenuViewController::chooseVehicle(int row) {
    // The table may still show rows of an older, longer list.
    if (dataArray.size() <= kVehicles || row < 0 ||
        row >= static_cast<int>(dataArray[kVehicles].size()))
        return;
    const kit::IndexPath indexPath{kVehicles, row};
    if (tableView_) tableView_->deselectRow(indexPath, kit::Animated::No);
    moveCheckmark(indexPath);
    auto name = deviceNameOf(dataArray[kVehicles][row]);
    // An entry without a name sets no name and posts "listconnect" with an empty object.
    currentVehicle().carDeviceName = name;
    post("listconnect", name ? kit::NotificationObject(*name) : kit::NotificationObject());
}

void RightMenuViewController::choosePassengersOrMode(kit::IndexPath indexPath) {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(dataArray.size()) ||
        indexPath.row < 0 ||
        indexPath.row >= static_cast<int>(dataArray[indexPath.section].size()))
        return;
    // The gates run in a fixed order, and each failure ends the tap with at most a toast or a
    // prompt.
    if (!purifierConnected()) {
        kit::Toast::show(view(), NBLocalizedString("pleaseConnectDevice"));
        return;
    }
    if (!isControlOpen) {
        kit::Toast::show(view(), NBLocalizedString("SettingIsInvalidPleaseOpenTheSystem"));
        return;
    }
    const auto& list = NBUserModel::sharedInstance().userCarListArray();
    // With no vehicle list, nothing is shown and nothing is posted.
    if (!list || list->empty()) return;

    NBCarModel& car = currentVehicle();
    const std::optional<NuBrisa> row = chosenVehicleRow(*list, car.carDeviceName);
    cardMessage = row ? row->message : std::nullopt;
    const std::string cardType = row ? row->cardType.value_or("") : "";
    // An empty or missing card type, including a vehicle with no matching row, becomes "0", which
    // leads to the recharge prompt.
    car.carType = cardType.empty() ? "0" : cardType;

    if (car.carType == "1") {
        // A times card passes only inside a running use period.
        const long long finish = kit::leadingLongLong(row ? row->finishTime.value_or("") : "");
        // Both conditions are needed: cardMessage must be "2" and finish must not be in the past.
        // For example, a finish of 1000 against a current time of 2000 posts "usedTimes".
        if (cardMessage != "2" || finish < nowInMilliseconds()) {
            post("usedTimes");
            return;
        }
    } else if (car.carType != "3" && car.carType != "5" && car.carType != "7" &&
               car.carType != "9") {
        // Types "3", "5", "7" and "9" pass with no further check; every other type stops here.
        showRechargePrompt();
        return;
    }

    if (tableView_) tableView_->deselectRow(indexPath, kit::Animated::No);
    moveCheckmark(indexPath);
    if (indexPath.section == kPassengers) {
        post("peoples", indexPath.row + 1);
    } else {
        // The row is bounded by the mode section, which is built from kModeRows, so the index is
        // in range. A missing or non-text command posts an empty object.
        const kit::Value* command = kit::lookup(modeDict, kModeRows[indexPath.row].commandKey);
        post("modeChange", command && command->is_string()
                               ? kit::NotificationObject(command->get<std::string>())
                               : kit::NotificationObject());
    }
}

void RightMenuViewController::showRechargePrompt() {
    auto self = std::static_pointer_cast<RightMenuViewController>(shared_from_this());
    auto alert = std::make_shared<kit::AlertView>(
        NBLocalizedString("RechargeHint"), "", std::weak_ptr<kit::AlertViewDelegate>(self),
        NBLocalizedString("later"), std::vector<std::string>{NBLocalizedString("Recharge")});
    // Set before showing, so that alertView_clickedButtonAtIndex knows which alert answered.
    flag = kRechargeFlag;
    alert->show();
}

void RightMenuViewController::alertView_clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    // Only the recharge prompt's button at index 1 opens the voucher centre, addressed to the
    // chosen vehicle's name or to an empty text.
    if (flag == kRechargeFlag && buttonIndex == 1) {
        auto recharge = std::make_shared<TWVoucherCenterViewController>();
        recharge->carNumberStr = currentVehicle().carDeviceName.value_or("");
        if (auto container = kit::SideMenuController::shared())
            container->popToRootAndSwitchToViewController(std::move(recharge), kit::Animated::Yes);
    }
    // Cleared after any answer, so a later alert is not mistaken for the recharge prompt.
    flag = 0;
}

void registerRightMenuScene() {
    // The dashboard hands its rebuilt vehicle list to the right menu this way.
    HomeViewController::rightMenuReload = [](kit::ViewController& menu,
                                             HomeViewController::MenuChoice choice) {
        // A controller of any other type is ignored.
        if (auto* right = dynamic_cast<RightMenuViewController*>(&menu)) {
            right->reloadDataArray(choice == HomeViewController::MenuChoice::First);
        }
    };
    kit::Storyboard::named("Main").registerScene(
        "RightMenuViewController", [] { return std::make_shared<RightMenuViewController>(); });
}
