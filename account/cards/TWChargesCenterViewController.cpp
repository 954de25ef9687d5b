/*
 * Shows the user's vehicles, each with what remains of its service card, and leads on to
 * recharging and to the orders. viewDidLoad reads the vehicle list from the user model once and
 * fills the table. Each row's recharge button carries its row number. A press asks the server for
 * the card types, and the reply fills cardTypeNames and opens the recharge centre for that
 * vehicle. The footer button opens the orders through the side-menu container.
 */
#include "account/cards/TWChargesCenterViewController.h"

#include <algorithm>
#include <chrono>

#include "account/cards/CardText.h"
#include "account/cards/MyOrderViewController.h"
#include "account/cards/TWChargesCenterTableViewCell.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/login/PasswordScreens.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

// Under the status bar and the navigation bar.
constexpr double kTableY = 64;

}  // namespace

TWChargesCenterViewController::TWChargesCenterViewController() = default;
TWChargesCenterViewController::~TWChargesCenterViewController() = default;

// The table starts under the bars and fills the rest of the view. With bounds of 320 by 568, the
// table takes 0, 64, 320, 504.
void TWChargesCenterViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    const kit::Rect b = root->bounds();
    mTableView = std::make_shared<kit::TableView>(
        kit::Rect{0, kTableY, b.width(), b.height() - kTableY}, kit::TableViewStyle::Plain);
    mTableView->setBackgroundColor(kit::Color::clear());
    root->addSubview(mTableView);
}

void TWChargesCenterViewController::viewDidLoad() {
    layoutOutlets();
    navigationItem().setHidesBackButton(true);

    // The menu button toggles the left menu.
    auto holder = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 30});
    holder->setBackgroundColor(kit::Color::clear());
    // A 30-point menu button sits in an 88-point holder. Its action finds the menu container
    // through its shared instance and does nothing when there is none.
    auto menu = std::make_shared<kit::Button>(kit::Rect{0, 0, 30, 30});
    menu->setImage(kit::Image::named("菜单.png"));
    menu->addAction(
        [](kit::Control&) {
            if (auto container = kit::SideMenuController::shared()) container->toggleLeftMenu();
        },
        kit::ControlEvent::TouchUpInside);
    holder->addSubview(menu);
    navigationItem().setLeftBarButtonItem(std::make_shared<kit::BarButtonItem>(holder));
    auto right = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 44});
    right->setBackgroundColor(kit::Color::clear());
    // A clear right item: no right-menu button shows over this screen.
    navigationItem().setRightBarButtonItem(std::make_shared<kit::BarButtonItem>(right));

    mTableView->setBackgroundView(
        std::make_shared<kit::ImageView>(kit::Image::named("背景_02.png")));
    Tools::setDisplayCustomTitleText_Navc(NBLocalizedString("Payment"), *this);

    auto self = std::static_pointer_cast<TWChargesCenterViewController>(shared_from_this());
    mTableView->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    mTableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    mTableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    mTableView->registerCell(TWChargesCenterTableViewCell::kReuseIdentifier,
                             [] { return std::make_shared<TWChargesCenterTableViewCell>(); });
    // The vehicle list is read once, here. When the user model has no list, the table stays empty.
    rootArr = NBUserModel::sharedInstance().userCarListArray().value_or(NBUserModel::CarList{});
    mTableView->reloadData();

    auto footer =
        std::make_shared<kit::View>(kit::Rect{0, 0, mTableView->bounds().width(), kFooterHeight});
    footer->setBackgroundColor(kit::Color::clear());
    orderButton = std::make_shared<kit::Button>(kit::Rect{20, 20, 280, 40});
    orderButton->setBackgroundImage(kit::Image::named("我的订单_03.png"));
    orderButton->setTitle(NBLocalizedString("myOrder"));
    orderButton->setTitleColor(kit::Color::whiteColor());
    orderButton->titleLabel()->setFont(kit::Font::systemFont(16));
    // The orders button reaches myOrder through a weak target.
    orderButton->addTarget(weakFactory_.getWeakPtr(), &TWChargesCenterViewController::myOrder,
                           kit::ControlEvent::TouchUpInside);
    footer->addSubview(orderButton);
    mTableView->setTableFooterView(footer);
}

void TWChargesCenterViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

int TWChargesCenterViewController::tableView_numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(rootArr.size());
}

std::optional<double> TWChargesCenterViewController::tableView_heightForRowAtIndexPath(
    kit::TableView&, kit::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell> TWChargesCenterViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<TWChargesCenterTableViewCell>(
        tableView.dequeueReusableCell(TWChargesCenterTableViewCell::kReuseIdentifier));
    const int row = indexPath.row;
    // A row outside the list gets the dequeued cell unchanged.
    if (row < 0 || row >= static_cast<int>(rootArr.size())) return cell;
    const kit::Value& entry = rootArr[row];

    cell->carNumber->setText(cardtext::textOf(entry, "deviceName"));
    const cardtext::ServiceCard card = cardtext::serviceCardOf(entry);
    if (card.isCard()) {
        // The caption joins the localised card name with "Service", "remaining" and ":", and the
        // unit next to the counter is "Time" or "Day". The free note is emptied.
        cell->modelLabel->setText(NBLocalizedString(card.nameKey()) + NBLocalizedString("Service") +
                                  NBLocalizedString("remaining") + ":");
        cell->modelLabelT->setText(NBLocalizedString(card.unitKey()));
        cell->freeLabel->setText("");
        if (card.code == cardtext::kTimesCard) {
            // The counter has three digits, so the uses left are kept within 0 to 999. A total of
            // 10 with 12 used shows 0, and 1500 left shows 999.
            cell->showCounter(static_cast<int>(std::clamp(card.usesLeft, 0LL, 999LL)));
        } else {
            // A period card counts down to its end time, which serviceCardOf has already cut to
            // whole seconds.
            cell->showCountdown(card.end);
        }
    } else {
        cell->modelLabel->setText("");
        cell->modelLabelT->setText("");
        cell->freeLabel->setText(NBLocalizedString("Free") + NBLocalizedString("Service") + "  " +
                                 NBLocalizedString("WaitUpgrade") + ":");
        // The free service shows only its note, and any counter left from an earlier row is
        // removed.
        cell->clearCounter();
    }

    // The tag is the row's index in rootArr, which chergesAction reads back.
    cell->buttonCherges->setTag(row);
    cell->buttonCherges->setTitle(NBLocalizedString("RechargeStr"));
    // A reused cell may still carry the action of its earlier row.
    cell->buttonCherges->removeAllActions();
    cell->buttonCherges->addTarget(weakFactory_.getWeakPtr(),
                                   &TWChargesCenterViewController::chergesAction,
                                   kit::ControlEvent::TouchUpInside);
    return cell;
}

void TWChargesCenterViewController::chergesAction(kit::Control& sender) {
    // Without a network, the failure screen opens instead and no request is sent.
    if (!RZReachabilityManager::sharedManager().isReachable()) {
        auto failure = kit::Storyboard::named("pay").instantiate("NetworkingfailureViewController");
        auto navigation = navigationController();
        if (failure && navigation) navigation->pushViewController(failure, kit::Animated::Yes);
        return;
    }
    const int row = sender.tag();
    // A tag outside the current list does nothing.
    if (row < 0 || row >= static_cast<int>(rootArr.size())) return;
    // The reply opens the recharge centre for the vehicle of this press, whatever is pressed
    // before it arrives.
    const std::string deviceName = cardtext::textOf(rootArr[row], "deviceName");
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::path("cardAction", "listCardType"),
        [weak, deviceName](const kit::Value& json) {
            if (auto self = weak.lock()) self->cardTypesReply(json, deviceName);
        },
        {});
}

void TWChargesCenterViewController::cardTypesReply(const kit::Value& json,
                                                   const std::string& deviceName) {
    // A refused request shows the server's tips and opens nothing.
    if (passwordscreens::replyMessage(json) != "1") {
        kit::Toast::show(view(), cardtext::textOf(json, "tips"));
        return;
    }
    std::vector<kit::Value> list;
    // Maps each card-type text to its name; for example, cardType 3 with cardName "Month" gives
    // "3" → "Month". Entries without a cardType are skipped, and a later entry with the same code
    // wins. cardTypeNames is replaced only when the reply has a list array; without one, the
    // recharge centre opens with an empty list.
    if (const kit::Value* found = kit::lookup(json, "list"); found && found->is_array()) {
        list.assign(found->begin(), found->end());
        kit::Value names = kit::Value::object();
        for (const kit::Value& entry : list) {
            const kit::Value* code = kit::lookup(entry, "cardType");
            if (!code) continue;
            names[kit::describe(*code)] = cardtext::textOf(entry, "cardName");
        }
        cardTypeNames = std::move(names);
    }
    auto recharge = std::make_shared<TWVoucherCenterViewController>();
    // The recharge centre gets every entry of the reply, including any without a cardType.
    recharge->onlineArray = std::move(list);
    recharge->setCarNumberStr(deviceName);
    if (auto navigation = navigationController())
        navigation->pushViewController(recharge, kit::Animated::Yes);
}

// The orders screen is pushed through the side-menu container, not this screen's navigation
// controller. Nothing opens when there is no container.
void TWChargesCenterViewController::myOrder() {
    if (auto container = kit::SideMenuController::shared()) {
        container->pushViewController(std::make_shared<MyOrderViewController>(),
                                      kit::Animated::Yes);
    }
}
