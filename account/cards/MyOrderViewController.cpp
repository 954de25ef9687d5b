/*
 * Lists the user's orders from the server in two tabs and lets an unpaid order be paid or
 * cancelled. viewDidLoad builds the tabs and both tables, then sends the list request. The reply
 * arrives through downloadSuccessful_response_json, which splits the entries into couponArry and
 * groupbuyArry and reloads both tables. Each cell's buttons carry a tag that orderForTag turns
 * back into a tab and a row. A cancel press stores its order by alert tag. The alert's answer
 * sends the status-4 update, and cancelReply empties the tables and asks for the list again.
 */
#include "account/cards/MyOrderViewController.h"

#include "account/cards/CardText.h"
#include "account/cards/MyOrderTableViewCell.h"
#include "account/login/PasswordScreens.h"
#include "account/pay/ChoosePayViewController1.h"
#include "account/pay/PaidOrderDetailsViewController.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

// Whether a request text (relative, as the screen sent it) is a request to `path`.
bool isRequestTo(std::string_view url, std::string_view path) {
    // Matches only the exact path, or the path followed by a query. For example,
    // "/nubrisa/orderAction/listOrder?userId=7" matches, while "/nubrisa/orderAction/listOrderAll"
    // does not.
    if (url.substr(0, path.size()) != path) return false;
    return url.size() == path.size() || url[path.size()] == '?';
}

// The alert tags of the two tabs' cancellations.
constexpr int kFirstTabAlert = 1;
// These tags are also the indexes into cancelling_. alertView_clickedButtonAtIndex ignores any
// other tag, which keeps the index within the two slots.
constexpr int kSecondTabAlert = 0;

}  // namespace

MyOrderViewController::MyOrderViewController() {
    couponArry.reserve(10);
    groupbuyArry.reserve(10);
}

MyOrderViewController::~MyOrderViewController() = default;

// Both tables use this controller as data source and delegate, held weakly. The data-source
// methods tell the tables apart by comparing them against couponTableView.
std::shared_ptr<kit::TableView> MyOrderViewController::makeTable(int tab) {
    auto table = std::make_shared<kit::TableView>(pageFrame(tab), kit::TableViewStyle::Plain);
    auto self = std::static_pointer_cast<MyOrderViewController>(shared_from_this());
    table->setBackgroundColor(kit::Color::clear());
    table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    table->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    table->registerCell(MyOrderTableViewCell::kReuseIdentifier,
                        [] { return std::make_shared<MyOrderTableViewCell>(); });
    nibScrollView->addSubview(table);
    return table;
}

void MyOrderViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    auto self = std::static_pointer_cast<MyOrderViewController>(shared_from_this());
    layoutTabs(root, NBLocalizedString("allOrders"), NBLocalizedString("paymentOrders"),
               std::weak_ptr<kit::ScrollViewDelegate>(self));
}

// Both tables must exist before requestOrders runs, because its reply reloads them. The back
// action locks a weak pointer, so it does nothing once the screen is gone.
void MyOrderViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    passwordscreens::installBar(*this, NBLocalizedString("order"), [weak] {
        if (auto self = weak.lock()) self->backButton();
    });
    couponButton->addTarget(weak, &MyOrderViewController::couponButtonAction,
                            kit::ControlEvent::TouchUpInside);
    groupbuyButton->addTarget(weak, &MyOrderViewController::groupbuyButtonAction,
                              kit::ControlEvent::TouchUpInside);
    couponTableView = makeTable(0);
    groupbuyTableView = makeTable(1);
    requestOrders();
}

void MyOrderViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
    if (shownTab() == 1) groupbuyButtonAction();
}

void MyOrderViewController::requestOrders() {
    auto& client = TWNetWork::sharedInstance();
    // The list reply comes back through the delegate route, to downloadSuccessful_response_json.
    // The user ID goes out as an empty text when the user model has none.
    client.setDelegate(weakFactory_.getWeakPtr());
    client.downLoadForURL_showData_failData(
        NBRequest::text("orderAction", "listOrder",
                        {{"userId", NBUserModel::sharedInstance().userIDString().value_or("")}}),
        {}, {});
}

void MyOrderViewController::couponButtonAction() { chooseTab(0, kit::Animated::Yes); }

// The second page shows at once.
void MyOrderViewController::groupbuyButtonAction() { chooseTab(1, kit::Animated::No); }

void MyOrderViewController::backButton() {
    nibScrollView->removeFromSuperview();
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void MyOrderViewController::downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                             const kit::HttpResponse&,
                                                             const kit::Value& json) {
    // A reply to any other request that reaches this delegate is dropped. So is a list reply whose
    // message is not "1".
    if (!isRequestTo(request.url, kListPath)) return;
    if (passwordscreens::replyMessage(json) != "1") return;
    kit::Toast::show(view(), "查询订单成功");
    std::vector<kit::Value> all;
    std::vector<kit::Value> unpaid;
    all.reserve(10);
    unpaid.reserve(10);
    if (const kit::Value* list = kit::lookup(json, "list"); list && list->is_array()) {
        // Entries that are not objects are skipped. An unpaid entry ("0") goes into both lists, a
        // cancelled one ("4") into neither, and any other status into the first list only.
        for (const kit::Value& entry : *list) {
            if (!entry.is_object()) continue;
            const std::string status = cardtext::textOf(entry, "status");
            if (status == "0") unpaid.push_back(entry);
            if (status != "4") all.push_back(entry);
        }
    }
    // The lists are replaced only after both are built, and then both tables reload. If the second
    // tab is showing, it is chosen again without animation.
    couponArry = std::move(all);
    groupbuyArry = std::move(unpaid);
    reloadTables();
    if (shownTab() == 1) groupbuyButtonAction();
}

// A failed list request changes nothing, so the lists and tables keep what they already showed.
void MyOrderViewController::downloadFailed_response_error(const kit::HttpRequest*,
                                                          const kit::HttpResponse*,
                                                          const kit::HttpError*) {}

void MyOrderViewController::reloadTables() {
    couponTableView->reloadData();
    groupbuyTableView->reloadData();
}

// Any table other than couponTableView gets the count of the unpaid list.
int MyOrderViewController::tableView_numberOfRowsInSection(kit::TableView& tableView, int) {
    return static_cast<int>(&tableView == couponTableView.get() ? couponArry.size()
                                                                : groupbuyArry.size());
}

std::optional<double> MyOrderViewController::tableView_heightForRowAtIndexPath(kit::TableView&,
                                                                               kit::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<kit::TableViewCell> MyOrderViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<MyOrderTableViewCell>(
        tableView.dequeueReusableCell(MyOrderTableViewCell::kReuseIdentifier));
    // Hides both buttons and both marks and drops their tags and actions, so a row shows only its
    // own status whether the cell is new or reused. A row index past the list gets this blank
    // cell.
    cell->clearStatus();
    const bool firstTab = &tableView == couponTableView.get();
    const std::vector<kit::Value>& orders = firstTab ? couponArry : groupbuyArry;
    const int row = indexPath.row;
    if (row < 0 || row >= static_cast<int>(orders.size())) return cell;
    // Everything in the row comes from the entry of this same tab.
    const kit::Value& entry = orders[row];

    cell->orderId->setText(cardtext::textOf(entry, "orderId"));
    const kit::Value* created = kit::lookup(entry, "createTime");
    cell->creatTime->setText(created ? Tools::getDateStr(*created) : std::string());
    cell->deviceName->setText(cardtext::textOf(entry, "deviceName"));
    cell->amount->setText("￥" + cardtext::textOf(entry, "amount"));
    // The card's name as the card-type names hold it, then ":"; nothing for an unknown card.
    const std::string name = cardtext::textOf(cardTypeNames, cardtext::textOf(entry, "cardType"));
    cell->cardName->setText(name.empty() ? std::string() : name + ":");

    const std::string status = cardtext::textOf(entry, "status");
    if (status == "0") {
        // For example, row 2 of the first tab tags its buttons 2, and row 2 of the second tab tags
        // them 100002. orderForTag reads these tags back, and both buttons of a row carry the same
        // tag.
        const int tag = firstTab ? row : row + kSecondTabTag;
        auto weak = weakFactory_.getWeakPtr();
        cell->fuKuan->setHidden(false);
        cell->fuKuan->setTag(tag);
        cell->fuKuan->addTarget(weak, &MyOrderViewController::fuKuanAction,
                                kit::ControlEvent::TouchUpInside);
        cell->cancelOrder->setHidden(false);
        cell->cancelOrder->setTag(tag);
        cell->cancelOrder->addTarget(weak, &MyOrderViewController::cancelIrderAction,
                                     kit::ControlEvent::TouchUpInside);
    } else if (firstTab && status == "3") {
        // The under-review mark ("3") and the paid mark ("1") appear only on the first tab,
        // because the second tab holds unpaid orders alone.
        cell->auditing->setHidden(false);
    } else if (firstTab && status == "1") {
        cell->paid->setHidden(false);
    }
    return cell;
}

const kit::Value* MyOrderViewController::orderForTag(int tag) const {
    // Tags below kSecondTabTag are rows of the first tab, and 100005 gives row 5 of the second
    // tab. The row is checked against the list as it stands now, so the result is nullptr after
    // cancelReply has emptied the lists.
    const bool firstTab = tag < kSecondTabTag;
    const std::vector<kit::Value>& orders = firstTab ? couponArry : groupbuyArry;
    const int row = firstTab ? tag : tag - kSecondTabTag;
    if (row < 0 || row >= static_cast<int>(orders.size())) return nullptr;
    return &orders[row];
}

// The payment screen receives the whole order entry in dict. Nothing happens when there is no
// order, no navigation controller or no screen from the storyboard.
void MyOrderViewController::fuKuanAction(kit::Control& sender) {
    const kit::Value* order = orderForTag(sender.tag());
    auto navigation = navigationController();
    if (!order || !navigation) return;
    auto payment = kit::Storyboard::named("pay").instantiateAs<ChoosePayViewController1>(
        "ChoosePayViewController1");
    if (!payment) return;
    payment->dict = *order;
    navigation->pushViewController(payment, kit::Animated::Yes);
}

void MyOrderViewController::cancelIrderAction(kit::Control& sender) {
    const int tag = sender.tag();
    const kit::Value* order = orderForTag(tag);
    if (!order) return;
    const bool firstTab = tag < kSecondTabTag;
    (firstTab ? indeRows1 : indeRows) = tag;
    const int alertTag = firstTab ? kFirstTabAlert : kSecondTabAlert;
    // Each tab has one pending slot. A second cancel press on the same tab, before the first alert
    // is answered, replaces that slot's order, and the other tab's slot stays as it was.
    cancelling_[alertTag] = *order;

    auto self = std::static_pointer_cast<MyOrderViewController>(shared_from_this());
    auto alert = std::make_shared<kit::AlertView>(
        "是否确认取消未付款订单" + cardtext::textOf(*order, "orderId") + "?", "",
        std::weak_ptr<kit::AlertViewDelegate>(self), "取消订单",
        std::vector<std::string>{"暂不取消"});
    // The alert tag picks the slot that alertView_clickedButtonAtIndex later takes the order from.
    alert->setTag(alertTag);
    alert->show();
}

void MyOrderViewController::alertView_clickedButtonAtIndex(kit::AlertView& alertView,
                                                           int buttonIndex) {
    const int alertTag = alertView.tag();
    if (alertTag != kFirstTabAlert && alertTag != kSecondTabAlert) return;
    // The slot is emptied whichever button is pressed, so a dismissed alert leaves no order
    // waiting. The reset is needed because moving out of an optional leaves it engaged. Only
    // button index 0 sends the cancellation.
    std::optional<kit::Value> order = std::move(cancelling_[alertTag]);
    cancelling_[alertTag].reset();
    if (buttonIndex != 0 || !order) return;

    auto weak = weakFactory_.getWeakPtr();
    // Setting status "4" marks the order as cancelled, the status both lists leave out. The reply
    // reaches cancelReply only while the screen still exists.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("orderAction", "updOrder",
                        {{"orderId", cardtext::textOf(*order, "orderId")}, {"status", "4"}}),
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) self->cancelReply(json);
        },
        {});
}

// A refused update shows the server's tips and leaves the lists as they are. An accepted one
// empties both lists and tables before asking for the list again, so no row or button tag from the
// old lists remains until the new list arrives.
void MyOrderViewController::cancelReply(const kit::Value& json) {
    if (passwordscreens::replyMessage(json) != "1") {
        kit::Toast::show(view(), cardtext::textOf(json, "tips"));
        return;
    }
    couponArry.clear();
    groupbuyArry.clear();
    reloadTables();
    requestOrders();
}

// Only paid orders on the first tab (status 1, read as an integer) open their details. The tapped
// row is deselected first in every case.
void MyOrderViewController::tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                                              kit::IndexPath indexPath) {
    tableView.deselectRow(indexPath, kit::Animated::Yes);
    if (&tableView != couponTableView.get()) return;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(couponArry.size())) return;
    const kit::Value& order = couponArry[indexPath.row];
    const kit::Value* status = kit::lookup(order, "status");
    if (!status || kit::intValue(*status) != 1) return;
    auto details = kit::Storyboard::named("pay").instantiateAs<PaidOrderDetailsViewController>(
        "PaidOrderDetailsViewController");
    auto navigation = navigationController();
    if (!details || !navigation) return;
    details->dict = order;
    navigation->pushViewController(details, kit::Animated::Yes);
}
