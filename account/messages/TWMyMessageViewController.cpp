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
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

namespace {

constexpr const char* kSystemMessage = "2";
constexpr const char* kNotice = "4";
constexpr const char* kTabColour = "556fb5";

// Under the navigation bar of a 320 x 568 screen: the tabs, their underline, the pages and the
// page dots at the bottom.
constexpr kit::Rect kFirstTabFrame{0, 64, 160, 36};
constexpr kit::Rect kSecondTabFrame{160, 64, 160, 36};
constexpr double kPagesTop = 104;
constexpr double kPageControlHeight = 20;

// A message's entry as text: a text as it is, a number as its decimal text, anything else "".
std::string entryText(const kit::Value& message, std::string_view key) {
    const kit::Value* value = kit::lookup(message, key);
    if (!value || !(value->is_string() || value->is_number())) return {};
    return kit::describe(*value);
}

std::shared_ptr<kit::Button> makeTab(const kit::Rect& frame) {
    auto tab = std::make_shared<kit::Button>(frame);
    tab->setBackgroundColor(kit::Color::whiteColor());
    tab->titleLabel()->setFont(kit::Font::systemFont(15));
    return tab;
}

}  // namespace

TWMyMessageViewController::TWMyMessageViewController() {
    couponArry.reserve(10);
    groupbuyArry.reserve(10);
}

TWMyMessageViewController::~TWMyMessageViewController() = default;

void TWMyMessageViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("f0f0f0"));
    couponButton = makeTab(kFirstTabFrame);
    groupbuyButton = makeTab(kSecondTabFrame);
    slidLabel = std::make_shared<kit::Label>(kFirstTabUnderline);
    slidLabel->setBackgroundColor(Tools::getColor(kTabColour));
    const double pagesHeight = kit::Screen::kHeight - kPagesTop - kPageControlHeight;
    nibScrollView = std::make_shared<kit::ScrollView>(
        kit::Rect{0, kPagesTop, kit::Screen::kWidth, pagesHeight});
    pageControl = std::make_shared<kit::PageControl>(kit::Rect{
        0, kit::Screen::kHeight - kPageControlHeight, kit::Screen::kWidth, kPageControlHeight});
    pageControl->setPageIndicatorTintColor(Tools::getColor("cccccc"));
    pageControl->setCurrentPageIndicatorTintColor(Tools::getColor(kTabColour));
    root->addSubview(nibScrollView);
    root->addSubview(couponButton);
    root->addSubview(groupbuyButton);
    root->addSubview(slidLabel);
    root->addSubview(pageControl);
}

void TWMyMessageViewController::viewDidLoad() {
    layoutOutlets();
    passwordscreens::installMenuBar(*this, NBLocalizedString("message"));
    addBasicView();
    couponButton->setTitle(NBLocalizedString("systemMessage"));
    groupbuyButton->setTitle(NBLocalizedString("notice"));
}

void TWMyMessageViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

// --- Tabs and pages ---

void TWMyMessageViewController::addBasicView() {
    const auto weak = weakFactory_.getWeakPtr();
    for (auto* tab : {&couponButton, &groupbuyButton}) {
        (*tab)->setShowsTouchWhenHighlighted(true);
        (*tab)->setTitleColor(Tools::getColor(kTabColour));
    }
    couponButton->addTarget(weak, &TWMyMessageViewController::couponButtonAction,
                            kit::ControlEvent::TouchUpInside);
    groupbuyButton->addTarget(weak, &TWMyMessageViewController::groupbuyButtonAction,
                              kit::ControlEvent::TouchUpInside);
    initScrollView();
}

void TWMyMessageViewController::initScrollView() {
    const kit::Rect bounds = nibScrollView->bounds();
    nibScrollView->setPagingEnabled(true);
    nibScrollView->setClipsToBounds(false);
    nibScrollView->setContentSize({bounds.width() * 2, bounds.height()});
    nibScrollView->setShowsHorizontalScrollIndicator(false);
    nibScrollView->setShowsVerticalScrollIndicator(false);
    nibScrollView->setScrollsToTop(false);
    nibScrollView->setDelegate(std::weak_ptr<kit::ScrollViewDelegate>(
        std::static_pointer_cast<TWMyMessageViewController>(shared_from_this())));
    nibScrollView->setContentOffset({0, 0});
    nibScrollView->setScrollEnabled(false);
    pageControl->setNumberOfPages(2);
    pageControl->setCurrentPage(0);
    pageControl->setBackgroundColor(kit::Color::whiteColor());
    createAllEmptyPagesForScrollView();
}

void TWMyMessageViewController::createAllEmptyPagesForScrollView() {
    auto self = std::static_pointer_cast<TWMyMessageViewController>(shared_from_this());
    const double height = nibScrollView->bounds().height();
    auto makePage = [&](double x) {
        auto table = std::make_shared<kit::TableView>(kit::Rect{x, 0, kPageWidth, height});
        table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
        table->setBackgroundColor(kit::Color::clear());
        table->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
        table->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
        nibScrollView->addSubview(table);
        return table;
    };
    couponTableView = makePage(0);
    groupbuyTableView = makePage(kPageWidth);
    loadList();
}

void TWMyMessageViewController::moveUnderline(const kit::Rect& frame, double offset) {
    auto underline = slidLabel;
    kit::View::animate(kTabAnimationDuration, [underline, frame] { underline->setFrame(frame); });
    nibScrollView->setContentOffset({offset, 0}, kit::Animated::No);
    pageControl->setCurrentPage(offset > 0 ? 1 : 0);
}

void TWMyMessageViewController::couponButtonAction() { moveUnderline(kFirstTabUnderline, 0); }

void TWMyMessageViewController::groupbuyButtonAction() {
    moveUnderline(kSecondTabUnderline, kPageWidth);
}

void TWMyMessageViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void TWMyMessageViewController::backAction() { backButton(); }

// --- The list ---

void TWMyMessageViewController::loadList() {
    const auto& userId = NBUserModel::sharedInstance().userIDString();
    auto weak = weakFactory_.getWeakPtr();
    // Without a failure callback a failure goes to whichever screen is the client's delegate;
    // this screen shows nothing for it.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("messageAction", "listMessage", {{"userId", userId.value_or("(null)")}}),
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) self->handleMessageListReply(json);
        },
        {});
}

void TWMyMessageViewController::handleMessageListReply(const kit::Value& json) {
    listReplied_ = true;
    if (kit::describeKey(json, "message") != "1") {
        auto alert = std::make_shared<kit::AlertView>(entryText(json, "tips"), "",
                                                      std::weak_ptr<kit::AlertViewDelegate>(),
                                                      "确定", std::vector<std::string>{});
        alert->show();
        return;
    }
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
    return &tableView == groupbuyTableView.get() ? groupbuyArry : couponArry;
}

int TWMyMessageViewController::tableView_numberOfRowsInSection(kit::TableView& tableView, int) {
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
    if (blank != std::string::npos) text.insert(blank, " ");
    return text;
}

std::shared_ptr<kit::TableViewCell> TWMyMessageViewController::tableView_cellForRowAtIndexPath(
    kit::TableView& tableView, kit::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<TWMyMessageTableViewCell>(
        tableView.dequeueReusableCell(TWMyMessageTableViewCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<TWMyMessageTableViewCell>();
    const auto& messages = messagesOf(tableView);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(messages.size())) return cell;
    const kit::Value& message = messages[indexPath.row];
    cell->mainTitle->setText(entryText(message, "msgTitle"));
    const kit::Value* created = kit::lookup(message, "msgCreateTime");
    cell->times->setText(messageTime(created ? *created : kit::Value()));
    cell->content->setText(entryText(message, "msgContent"));
    cell->setNeedsLayout();
    return cell;
}

void TWMyMessageViewController::tableView_didSelectRowAtIndexPath(kit::TableView& tableView,
                                                                  kit::IndexPath indexPath) {
    tableView.deselectRow(indexPath, kit::Animated::Yes);
}
