/*
 * Drives the settings screen: a grouped table built from dataArray and a footer button that asks
 * for confirmation, then logs out. Its rows push the password, help and about screens, or start
 * Verlo's update check. The controller is its own table data source, table delegate and alert
 * delegate, registered through weak pointers from shared_from_this, so a shared_ptr must already
 * own it when viewDidLoad runs. Fixed index paths tie row positions to actions and must stay in
 * step with the order of dataArray.
 */
#include "account/settings/TWInstallViewController.h"

#include "account/login/LoginViewController.h"
#include "account/login/PasswordScreens.h"
#include "account/login/TWRePassWOrdViewController.h"
#include "account/settings/TWAboutViewController.h"
#include "account/settings/TWHelpViewController.h"
#include "account/settings/Verlo.h"
#include "app/Localization.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "device/dashboard/HomeViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/link/TWBLETransfer.h"
#include "kit/ble/CentralManager.h"
#include "kit/ble/Peripheral.h"
#include "kit/core/Log.h"
#include "kit/core/NotificationCenter.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"

namespace {

// Every cell shares this identifier, so a dequeued cell may still carry another row's right-hand
// label, which cellForRow takes off or rewrites.
constexpr const char* kCellIdentifier = "cell";
constexpr double kFooterHeight = 80;
// Inside the 80-point footer: 20 points in from each side of a 320-wide table and 20 from the top,
// leaving 20 below the 40-point button.
constexpr kit::Rect kLogoutButtonFrame{20, 20, 280, 40};

// The rows that lead somewhere.
constexpr kit::IndexPath kAccountRow{0, 0};
// These positions must match dataArray as built in viewDidLoad: account and password in section 0,
// then help, about and version in section 1.
constexpr kit::IndexPath kPasswordRow{0, 1};
constexpr kit::IndexPath kHelpRow{1, 0};
constexpr kit::IndexPath kAboutRow{1, 1};
constexpr kit::IndexPath kVersionRow{1, 2};

}  // namespace

TWInstallViewController::TWInstallViewController() = default;
TWInstallViewController::~TWInstallViewController() = default;

// The table under the navigation bar of a 320 x 568 screen.
void TWInstallViewController::layoutOutlets() {
    // Starting at 64 and 64 points shorter than the screen, the table ends at the screen's bottom
    // edge.
    tableView = std::make_shared<kit::TableView>(
        kit::Rect{0, 64, kit::Screen::kWidth, kit::Screen::kHeight - 64},
        kit::TableViewStyle::Grouped);
    view()->addSubview(tableView);
}

void TWInstallViewController::viewDidLoad() {
    layoutOutlets();
    view()->setBackgroundColor(Tools::getColor("f0f0f0"));
    navigationBarView();
    // Read once, so the screen keeps this name for its lifetime; an absent login name shows as
    // empty text.
    accountName_ = NBUserModel::sharedInstance().login_nameString().value_or("");
    dataArray = {{NBLocalizedString("myAccount"), NBLocalizedString("changePassword")},
                 {NBLocalizedString("helpCenter"), NBLocalizedString("aboutUs"),
                  NBLocalizedString("version")}};

    // shared_from_this needs an existing shared_ptr owner; the table keeps only weak pointers, so
    // ownership stays with whoever holds the controller.
    auto self = std::static_pointer_cast<TWInstallViewController>(shared_from_this());
    tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    tableView->setSeparatorStyle(kit::TableViewCellSeparatorStyle::SingleLine);
    tableView->setBackgroundColor(kit::Color::black().withAlpha(0.1));

    // Created after the table is laid out, so the footer spans the table's width.
    auto footer =
        std::make_shared<kit::View>(kit::Rect{0, 0, tableView->bounds().width(), kFooterHeight});
    footer->setBackgroundColor(kit::Color::clear());
    logoutButton = std::make_shared<kit::Button>(kLogoutButtonFrame);
    logoutButton->setBackgroundImage(kit::Image::named("提交按钮.png"));
    logoutButton->setTitle(NBLocalizedString("logout"));
    logoutButton->setTitleColor(kit::Color::whiteColor());
    logoutButton->addTarget(weakFactory_.getWeakPtr(), &TWInstallViewController::loginOut,
                            kit::ControlEvent::TouchUpInside);
    footer->addSubview(logoutButton);
    tableView->setTableFooterView(footer);
}

void TWInstallViewController::navigationBarView() {
    passwordscreens::installMenuBar(*this, "系统设置");
}

void TWInstallViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

// --- Table ---

int TWInstallViewController::numberOfSectionsInTableView(kit::TableView&) {
    return static_cast<int>(dataArray.size());
}

int TWInstallViewController::tableView_numberOfRowsInSection(kit::TableView&, int section) {
    // A negative or too-large section gives zero rows instead of indexing past dataArray.
    if (section < 0 || section >= static_cast<int>(dataArray.size())) return 0;
    return static_cast<int>(dataArray[section].size());
}

std::optional<double> TWInstallViewController::tableView_heightForRowAtIndexPath(kit::TableView&,
                                                                                 kit::IndexPath) {
    return kRowHeight;
}

// Only the account row (its login name) and the version row (for example "v1.0.6") have right-hand
// text; any other row gets none, which makes cellForRow remove a label left in a reused cell.
std::optional<std::string> TWInstallViewController::rightText(kit::IndexPath indexPath) const {
    if (indexPath == kAccountRow) return accountName_;
    if (indexPath == kVersionRow) return "v" + Verlo::installedVersion();
    return std::nullopt;
}

std::shared_ptr<kit::TableViewCell> TWInstallViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& table, kit::IndexPath indexPath) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Subtitle,
                                                    kCellIdentifier);
    }
    // Every row but the account row shows an arrow and highlights on tap, the version row
    // included, though it starts a check instead of pushing.
    const bool leads = indexPath != kAccountRow;
    cell->setAccessoryType(leads ? kit::TableViewCellAccessoryType::DisclosureIndicator
                                 : kit::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(leads ? kit::TableViewCellSelectionStyle::Default
                                  : kit::TableViewCellSelectionStyle::None);

    // A reused cell keeps the right-hand text of the row it showed before: it is taken off or
    // rewritten, never stacked.
    auto label = std::dynamic_pointer_cast<kit::Label>(cell->contentView()->viewWithTag(kRightTextTag));
    if (const auto text = rightText(indexPath)) {
        if (!label) {
            label = std::make_shared<kit::Label>(
                kit::Rect{table.bounds().width() - 200, 3, 170, kRowHeight});
            label->setTag(kRightTextTag);
            label->setTextAlignment(kit::TextAlignment::Right);
            label->setFont(kit::Font::systemFont(14));
            label->setBackgroundColor(kit::Color::clear());
            cell->contentView()->addSubview(label);
        }
        label->setText(*text);
    } else if (label) {
        label->removeFromSuperview();
    }

    // A position outside dataArray gets an empty title instead of an out-of-range access.
    const bool exists = indexPath.section >= 0 &&
                        indexPath.section < static_cast<int>(dataArray.size()) &&
                        indexPath.row >= 0 &&
                        indexPath.row < static_cast<int>(dataArray[indexPath.section].size());
    cell->textLabel()->setText(exists ? dataArray[indexPath.section][indexPath.row] : "");
    return cell;
}

void TWInstallViewController::tableView_didSelectRowAtIndexPath(kit::TableView& table,
                                                                kit::IndexPath indexPath) {
    table.deselectRow(indexPath, kit::Animated::Yes);
    std::shared_ptr<kit::ViewController> next;
    if (indexPath == kPasswordRow) {
        next = std::make_shared<TWRePassWOrdViewController>();
    } else if (indexPath == kHelpRow) {
        next = std::make_shared<TWHelpViewController>();
    } else if (indexPath == kAboutRow) {
        next = std::make_shared<TWAboutViewController>();
    } else if (indexPath == kVersionRow) {
        // The version row pushes nothing, so it returns here; Verlo shows its own offer if the
        // store has a newer version.
        Verlo::checkVersion();
        return;
    }
    auto navigation = navigationController();
    // The account row, or any other position, leaves next empty and nothing is pushed; nothing is
    // pushed without a navigation controller either.
    if (next && navigation) navigation->pushViewController(std::move(next), kit::Animated::Yes);
}

// --- Log-out ---

void TWInstallViewController::loginOut() {
    // "Cancel" takes index 0 and the single other button "Sure" takes index 1, which the alert
    // handler checks.
    auto alert = std::make_shared<kit::AlertView>(
        NBLocalizedString("ConfirmLogOut"), "",
        std::weak_ptr<kit::AlertViewDelegate>(
            std::static_pointer_cast<TWInstallViewController>(shared_from_this())),
        NBLocalizedString("Cancel"), std::vector<std::string>{NBLocalizedString("Sure")});
    alert->show();
}

void TWInstallViewController::alertView_clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    if (buttonIndex == 1) logOut();
}

void TWInstallViewController::logOut() {
    // The user's data is cleared before the menus and dashboard refresh, so what they reload
    // already finds no user.
    auto& user = NBUserModel::sharedInstance();
    user.setUserCarListArray(NBUserModel::CarList{});
    user.setUserCarListArray(std::nullopt);
    user.removeAllObjects();

    auto container = kit::SideMenuController::shared();
    if (container) {
        // The right menu's table is reloaded and its data rebuilt only when the right menu is a
        // RightMenuViewController.
        if (auto* right = dynamic_cast<RightMenuViewController*>(container->rightMenu().get())) {
            if (right->tableView()) right->tableView()->reloadData();
            right->reloadDataArray(true);
        }
        const auto& stack = container->viewControllers();
        if (!stack.empty()) {
            // Only a dashboard that is the first controller of the container's stack and whose
            // view is loaded is cleared.
            if (auto* home = dynamic_cast<HomeViewController*>(stack.front().get())) {
                if (home->isViewLoaded()) home->clearViewShowInfo();
            }
        }
    }

    auto link = TWBLETransfer::sharedInstance();
    const auto active = link->activePeripheral();
    // A link is cancelled only when its peripheral is Connected and the central manager exists.
    if (active && active->state() == kit::ble::PeripheralState::Connected && link->centralManger()) {
        link->centralManger()->cancelPeripheralConnection(active);
    }

    levelText = "";
    // A saved log-in that cannot be removed would open the account again at the next start, and
    // one whose removal is kept for the next start waits there: either way the user is told
    // once the log-in screen is up.
    const auto removal = BXKeychain::delete_(LoginViewController::kRecordKey);
    // The removal result is kept for the alert below; the session model is reset to an empty
    // NuBrisa whether or not removal completed.
    const bool forgotten = removal.done();
    user.loadUserModelFromNuBrisa(NuBrisa{});
    // Until then it opens nothing in this run either.
    user.setSavedLogInDisowned(!forgotten);

    auto& center = kit::NotificationCenter::defaultCenter();
    center.post("stopLine");
    center.post("stopscan");

    if (!forgotten) LoginViewController::showStorageAlert(LoginViewController::logOutNotDoneText(removal));

    // A missing storyboard entry is only logged; the user is already logged out, but the screen
    // stays as it is.
    auto login = kit::Storyboard::named("Main").instantiate("LoginViewController");
    if (!login) {
        kit::log("退出登录: 找不到登录页面");
        return;
    }
    // Without a side-menu container the log-in screen is created but never shown.
    if (container) container->popToRootAndSwitchToViewController(std::move(login), kit::Animated::Yes);
}
