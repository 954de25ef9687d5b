/*
 * Runs the two-tab message centre. TwoTabLayout supplies the tab buttons and the paged scroll
 * view, and this controller puts one table per page into it. Both tables share this controller as
 * data source and delegate, and messagesOf picks each table's array by comparing the table's
 * identity. The list is requested once when the pages are built. The reply comes back through a
 * weak pointer and is split by "msgType" into the two arrays before both tables reload.
 */
#include "account/messages/TWMyMessageViewController.h"

#include <string>

#include "account/login/PasswordScreens.h"
#include "account/messages/TWMyMessageTableViewCell.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"

namespace {

// Compared with entryText's result, so a "msgType" sent as the number 2 or the text "2" lands in
// the same tab.
constexpr const char* kSystemMessage = "2";
constexpr const char* kNotice = "4";

// A message's entry as text: a text as it is, a number as its decimal text, anything else "".
std::string entryText(const kit::Value& message, std::string_view key) {
    const kit::Value* value = kit::lookup(message, key);
    // A missing key, or a null, boolean, object or array value, gives "".
    if (!value || !(value->is_string() || value->is_number())) return {};
    return kit::describe(*value);
}

}  // namespace

TWMyMessageViewController::TWMyMessageViewController() {
    couponArry.reserve(10);
    groupbuyArry.reserve(10);
}

TWMyMessageViewController::~TWMyMessageViewController() = default;

void TWMyMessageViewController::viewDidLoad() {
    view()->setBackgroundColor(Tools::getColor("f0f0f0"));
    // layoutTabs creates couponButton, groupbuyButton and nibScrollView, which addBasicView and
    // createAllEmptyPagesForScrollView use next, so it must run first. shared_from_this requires
    // that the controller is owned by a shared_ptr.
    layoutTabs(view(), NBLocalizedString("systemMessage"), NBLocalizedString("notice"),
               std::static_pointer_cast<TWMyMessageViewController>(shared_from_this()));
    passwordscreens::installMenuBar(*this, NBLocalizedString("message"));
    addBasicView();
}

void TWMyMessageViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

// --- Tabs and pages ---

void TWMyMessageViewController::addBasicView() {
    const auto weak = weakFactory_.getWeakPtr();
    couponButton->addTarget(weak, &TWMyMessageViewController::couponButtonAction,
                            kit::ControlEvent::TouchUpInside);
    groupbuyButton->addTarget(weak, &TWMyMessageViewController::groupbuyButtonAction,
                              kit::ControlEvent::TouchUpInside);
    createAllEmptyPagesForScrollView();
}

void TWMyMessageViewController::createAllEmptyPagesForScrollView() {
    // The tables hold this controller only through weak_ptrs, and the same object serves both
    // pages.
    auto self = std::static_pointer_cast<TWMyMessageViewController>(shared_from_this());
    auto makePage = [&](int tab) {
        auto table = std::make_shared<kit::TableView>(pageFrame(tab));
        table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
        table->setBackgroundColor(kit::Color::clear());
        table->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
        table->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
        nibScrollView->addSubview(table);
        return table;
    };
    couponTableView = makePage(0);
    groupbuyTableView = makePage(1);
    // The only place the list is asked for, once per view load.
    loadList();
}

void TWMyMessageViewController::couponButtonAction() { chooseTab(0, kit::Animated::No); }

void TWMyMessageViewController::groupbuyButtonAction() { chooseTab(1, kit::Animated::No); }

void TWMyMessageViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void TWMyMessageViewController::backAction() { backButton(); }

// --- The list ---

void TWMyMessageViewController::loadList() {
    // When there is no user ID, the literal "(null)" is sent as the userId.
    const auto& userId = NBUserModel::sharedInstance().userIDString();
    auto weak = weakFactory_.getWeakPtr();
    // Without a failure callback a failure goes to whichever screen is the client's delegate;
    // this screen shows nothing for it.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("messageAction", "listMessage", {{"userId", userId.value_or("(null)")}}),
        [weak](const kit::Value& json) {
            // A reply that arrives after the screen is gone is dropped.
            if (auto self = weak.lock()) self->handleMessageListReply(json);
        },
        {});
}

void TWMyMessageViewController::handleMessageListReply(const kit::Value& json) {
    // Set before the "message" check, so a refused list also counts as a reply.
    listReplied_ = true;
    // A refused list shows the server's "tips" (empty when it is absent) with a single button. The
    // arrays and tables are left untouched.
    if (kit::describeKey(json, "message") != "1") {
        auto alert = std::make_shared<kit::AlertView>(entryText(json, "tips"), "",
                                                      std::weak_ptr<kit::AlertViewDelegate>(),
                                                      "确定", std::vector<std::string>{});
        alert->show();
        return;
    }
    // A missing or non-array "list" leaves the arrays as they were, but both tables still reload.
    // Entries that are not objects, and types other than 2 and 4, are skipped.
    if (const kit::Value* list = kit::lookup(json, "list"); list && list->is_array()) {
        for (const auto& message : *list) {
            if (!message.is_object()) continue;
            const std::string type = entryText(message, "msgType");
            if (type == kSystemMessage) {
                couponArry.push_back(message);
            } else if (type == kNotice) {
                groupbuyArry.push_back(message);
            }
        }
    }
    couponTableView->reloadData();
    groupbuyTableView->reloadData();
}

// --- Table ---

const std::vector<kit::Value>& TWMyMessageViewController::messagesOf(
    const kit::TableView& tableView) const {
    // Any table other than groupbuyTableView is given the system messages.
    return &tableView == groupbuyTableView.get() ? groupbuyArry : couponArry;
}

int TWMyMessageViewController::tableView_numberOfRowsInSection(kit::TableView& tableView, int) {
    // The section is ignored, so each table has a single section.
    return static_cast<int>(messagesOf(tableView).size());
}

std::optional<double> TWMyMessageViewController::tableView_heightForRowAtIndexPath(
    kit::TableView&, kit::IndexPath) {
    return TWMyMessageTableViewCell::kHeight;
}

std::string TWMyMessageViewController::messageTime(const kit::Value& milliseconds) {
    // The date, two blanks, then the hours and minutes.
    std::string text = Tools::getDateStr(milliseconds);
    const auto blank = text.find(' ');
    // Doubles the first blank: a text with one blank between date and time gets two there. A text
    // without a blank comes back unchanged.
    if (blank != std::string::npos) text.insert(blank, 1, ' ');
    return text;
}

std::shared_ptr<kit::TableViewCell> TWMyMessageViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<TWMyMessageTableViewCell>(
        tableView.dequeueReusableCell(TWMyMessageTableViewCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<TWMyMessageTableViewCell>();
    const auto& messages = messagesOf(tableView);
    // A row outside the array returns the cell without setting any of its texts.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(messages.size())) return cell;
    const kit::Value& message = messages[indexPath.row];
    cell->mainTitle->setText(entryText(message, "msgTitle"));
    const kit::Value* created = kit::lookup(message, "msgCreateTime");
    // A message without "msgCreateTime" hands messageTime an empty Value.
    cell->times->setText(messageTime(created ? *created : kit::Value()));
    cell->content->setText(entryText(message, "msgContent"));
    // Makes layoutSubviews refit the text label's height to the new text.
    cell->setNeedsLayout();
    return cell;
}

void TWMyMessageViewController::tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                                                  kit::IndexPath indexPath) {
    // Selection only removes the highlight and opens nothing.
    tableView.deselectRow(indexPath, kit::Animated::Yes);
}
