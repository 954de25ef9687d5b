/*
 * Builds the left side menu: a table of four rows under a header whose round button switches the
 * purifier's intelligent control, and routes a row tap to the side-menu container. A tap on the
 * button needs a connected purifier. It then flips isSystemOpen, shows that face at once, stores
 * it as "controlStatus" and posts "setEnCtr" or "setDisCtr". The "switchOpen" and "switchOff"
 * observers, added in viewDidLoad and removed in the destructor, set isControlOpen, which the
 * right menu also reads. isopenAction then brings the face and isSystemOpen back to that answered
 * state, as each appearance does too.
 */
#include "device/dashboard/LeftMenuViewController.h"

#include <string>

#include "account/cards/TWChargesCenterViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "app/Localization.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "device/link/TWBLETransfer.h"
#include "kit/ble/Peripheral.h"
#include "kit/store/UserDefaults.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Layer.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

constexpr const char* kCellIdentifier = "leftMenuCell";

struct Row {
    const char* textKey;
    const char* icon;
};
// Sized by kRowCount, so a fifth row fails to compile until the count grows. The order must match
// the cases in tableView_didSelectRowAtIndexPath: row 0 is the dashboard, and rows 1 to 3 are the
// cards, messages and settings screens.
constexpr Row kRows[LeftMenuViewController::kRowCount] = {
    {"HomePage", "首页.png"},
    {"Payment", "充值.png"},
    {"message", "我的消息.png"},
    {"setting", "设置.png"},
};

// The holder of the button and its base.
constexpr double kHolderSide = 95;
constexpr double kHolderY = 83;
// Inside the 95-point holder a 66-point button at 15 sits almost centred, since (95 - 66) / 2 =
// 14.5.
constexpr kit::Rect kButtonFrame{15, 15, 66, 66};

// True only when there is an active peripheral and its state is Connected; a peripheral that is
// still connecting counts as not connected.
bool purifierConnected() {
    auto active = TWBLETransfer::sharedInstance()->activePeripheral();
    return active && active->state() == kit::ble::PeripheralState::Connected;
}

}  // namespace

LeftMenuViewController::LeftMenuViewController() = default;

// Removing the tokens stops further calls. The lambdas also lock a weak pointer, so a notification
// that slips past still finds no menu.
LeftMenuViewController::~LeftMenuViewController() {
    auto& center = kit::NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
}

void LeftMenuViewController::viewDidLoad() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));

    // The scene's table fills the menu.
    auto self = std::static_pointer_cast<LeftMenuViewController>(shared_from_this());
    tableView = std::make_shared<kit::TableView>(root->bounds(), kit::TableViewStyle::Plain);
    tableView->setAutoresizingMask(kit::AutoresizingMask::FlexibleWidth |
                                   kit::AutoresizingMask::FlexibleHeight);
    tableView->setBackgroundColor(kit::Color::clear());
    // Handed over as weak pointers, so the table does not keep the menu alive.
    tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    root->addSubview(tableView);

    tableView->setSeparatorColor(kit::Color::white(2.0 / 3));
    tableView->setBackgroundView(
        std::make_shared<kit::ImageView>(kit::Image::named("fancyBackground.png")));

    const double width = tableView->bounds().width();
    auto header = std::make_shared<kit::View>(kit::Rect{0, 0, width, kHeaderHeight});
    header->setBackgroundColor(kit::Color::clear());
    // The holder's x is derived from the table width. For a width of 320 it is (320 - 60) / 2 - 47
    // = 83.
    auto holder = std::make_shared<kit::View>(
        kit::Rect{(width - 60) / 2 - 47, kHolderY, kHolderSide, kHolderSide});
    holder->setBackgroundColor(kit::Color::clear());
    auto base = std::make_shared<kit::ImageView>(kit::Rect{0, 0, kHolderSide, kHolderSide});
    base->setImage(kit::Image::named("底园.png"));
    holder->addSubview(base);
    header->addSubview(holder);

    button = std::make_shared<kit::Button>(kButtonFrame);
    // Half of the 66-point width gives a radius of 33, and with clipping on this makes the button
    // round.
    button->layer()->setCornerRadius(kButtonFrame.size.width / 2);
    button->layer()->setBorderWidth(1);
    button->setClipsToBounds(true);
    // The button must already exist here, because showFace does nothing while button is null.
    showFace(isControlOpen);
    isSystemOpen = isControlOpen;
    button->addTarget(weakFactory_.getWeakPtr(), &LeftMenuViewController::openAction,
                      kit::ControlEvent::TouchUpInside);
    holder->addSubview(button);
    tableView->setTableHeaderView(header);

    auto& center = kit::NotificationCenter::defaultCenter();
    const auto weak = weakFactory_.getWeakPtr();
    // Each token is kept so that the destructor can remove its observer.
    observers_.push_back(center.addObserver("switchOpen", {}, [weak](const kit::Notification&) {
        if (auto menu = weak.lock()) menu->switchOpen();
    }));
    observers_.push_back(
        center.addObserver("switchOff", {}, [weak](const kit::Notification& notification) {
            if (auto menu = weak.lock()) menu->switchOff(notification);
        }));
}

void LeftMenuViewController::viewWillAppear(kit::Animated) {
    // Each appearance drops a face left by a tap that has had no answer yet and shows the answered
    // state again. Scrolling is turned off because the four rows sit below a fixed header.
    isopenAction();
    if (tableView) tableView->setScrollEnabled(false);
}

void LeftMenuViewController::showFace(bool open) {
    if (button) button->setImage(kit::Image::named(open ? "start.png" : "stop_03.png"));
}

// --- The control button ---

void LeftMenuViewController::openAction() {
    // With no connection nothing changes: there is no face flip, nothing is stored and nothing is
    // posted.
    if (!purifierConnected()) {
        kit::Toast::show(view(), NBLocalizedString("pleaseConnectDevice"));
        return;
    }
    // The face shows the requested state before the session answers; a later switchOpen or
    // switchOff sets it from isControlOpen.
    showFace(!isSystemOpen);
    isSystemOpen = !isSystemOpen;

    auto& defaults = kit::UserDefaults::standard();
    // The new state is stored and synchronized before the post, so anything that reads
    // "controlStatus" while handling it sees the new value.
    defaults.setBool("controlStatus", isSystemOpen);
    defaults.synchronize();

    kit::NotificationCenter::defaultCenter().post(isSystemOpen ? "setEnCtr" : "setDisCtr", this);
}

void LeftMenuViewController::switchOpen() {
    kit::Toast::show(view(), NBLocalizedString("openTheIntelligentControl"));
    isControlOpen = true;
    isopenAction();
}

void LeftMenuViewController::switchOff(const kit::Notification& notification) {
    // The text is shown as the session gave it; one that is not a text shows as it prints.
    const kit::Value* message = kit::lookup(notification.userInfo, "message");
    // An absent "message" leaves the text empty. In that case no toast is shown, but control is
    // still set off.
    std::string text;
    if (message && message->is_string())
        text = message->get<std::string>();
    else if (message)
        text = kit::describe(*message);
    if (!text.empty()) kit::Toast::show(view(), text);
    isControlOpen = false;
    isopenAction();
}

void LeftMenuViewController::isopenAction() {
    showFace(isControlOpen);
    isSystemOpen = isControlOpen;
}

// --- Table ---

int LeftMenuViewController::tableView_numberOfRowsInSection(kit::TableView&, int) {
    return kRowCount;
}

std::optional<double> LeftMenuViewController::tableView_heightForRowAtIndexPath(kit::TableView&,
                                                                                kit::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell> LeftMenuViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& table, kit::IndexPath indexPath) {
    // A reused cell is restyled in full below, because it may carry the text and image of another
    // row.
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default,
                                                    kCellIdentifier);
    }
    cell->textLabel()->setTextColor(Tools::getColor("999999"));
    cell->setBackgroundColor(kit::Color::clear());
    table.setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    auto selected = std::make_shared<kit::View>(
        kit::Rect{-10, 0, table.bounds().width(), kRowHeight});
    selected->setBackgroundColor(Tools::getColor("eaf6fb"));
    cell->setSelectedBackgroundView(selected);
    cell->textLabel()->setHighlightedTextColor(Tools::getColor("000000"));

    // An index outside 0 to 3 gets the styling but no text or image.
    if (indexPath.row >= 0 && indexPath.row < kRowCount) {
        const Row& row = kRows[indexPath.row];
        cell->textLabel()->setText(NBLocalizedString(row.textKey));
        cell->imageView()->setImage(kit::Image::named(row.icon));
    }
    return cell;
}

void LeftMenuViewController::tableView_didSelectRowAtIndexPath(kit::TableView& table,
                                                               kit::IndexPath indexPath) {
    auto container = kit::SideMenuController::shared();
    std::shared_ptr<kit::ViewController> screen;
    switch (indexPath.row) {
    // The dashboard is the container's root, so row 0 only pops back to it, without animation, and
    // clears its own highlight.
    case 0:
        table.deselectRow(indexPath, kit::Animated::Yes);
        if (container) container->popToRootViewController(kit::Animated::No);
        return;
    case 1: screen = std::make_shared<TWChargesCenterViewController>(); break;
    case 2: screen = std::make_shared<TWMyMessageViewController>(); break;
    case 3: screen = std::make_shared<TWInstallViewController>(); break;
    // Any other row does nothing.
    default: return;
    }
    if (container) {
        // Each tap builds a new screen, and slideOutAnimationEnabled decides whether the switch is
        // animated.
        container->popToRootAndSwitchToViewController(
            std::move(screen), slideOutAnimationEnabled ? kit::Animated::Yes : kit::Animated::No);
    }
}

void registerLeftMenuScene() {
    kit::Storyboard::named("Main").registerScene(
        "LeftMenuViewController", [] { return std::make_shared<LeftMenuViewController>(); });
}
