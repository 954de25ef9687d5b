// The message centre against the stand-in server: its two tabs, each kind of message, the cards
// and their times, and the lists that come back empty, refused or not at all.
#include <gtest/gtest.h>

#include "account/messages/TWMyMessageTableViewCell.h"
#include "account/messages/TWMyMessageViewController.h"
#include "app/Localization.h"
#include "kit/ui/Image.h"
#include "tests/account/LoginTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

namespace logintest {
namespace {

using kit::Interaction;

// Requests and faults are matched by this path; the spy below also uses it so that failures of
// other requests are not counted.
constexpr const char* kListPath = "/nubrisa/messageAction/listMessage";

// 14:30:00 on 13 December 2014 in Beijing.
constexpr long long kAfternoon = 1418452200000;

// A failure without a failure callback reaches the delegate of the moment: this one notes it.
class FailureSpy : public NetWorkDelegate {
public:
    // Successes are ignored: the spy only counts failed list requests, which the screen itself
    // never reports.
    void downloadSuccessful_response_json(const kit::HttpRequest&, const kit::HttpResponse&,
                                          const kit::Value&) override {}
    void downloadFailed_response_error(const kit::HttpRequest* request, const kit::HttpResponse*,
                                       const kit::HttpError*) override {
        // The request may arrive as a null pointer, so it is checked before its url is searched
        // for the list path.
        if (request && request->url.find(kListPath) != std::string::npos) ++failures;
    }
    int failures = 0;
    // The network client is handed a weak pointer from this factory (see
    // FailedOrUnsentRequestShowsNothing), so the test's shared_ptr keeps sole ownership of the
    // spy.
    kit::WeakPtrFactory<FailureSpy> weakFactory{this};
};

class MessageCentreTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The list request carries this user id, which the first test checks against the request;
        // it must be set before any screen opens.
        NBUserModel::sharedInstance().setUserIDString(std::to_string(kDemoId));
    }
    // Alerts left open by a test, such as the refused-list alert, are dismissed so they cannot
    // reach the next test.
    ~MessageCentreTest() override {
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
    }

    // Restarts the stand-in with `messages` for the demo user.
    void useMessages(kit::Value messages) {
        restartServer([&messages](kit::Value& fixture) { fixture["messages"] = messages; });
    }

    // Opens the centre and waits for the list's reply.
    void openAndWait() {
        screen_ = std::make_shared<TWMyMessageViewController>();
        show(screen_);
        // The reply is awaited first; the zero-length run then handles work the reply queued, so
        // the tables hold their rows before the checks.
        waitFor([&] { return screen_->hasListReply(); });
        env_.runFor(0);
    }

    std::shared_ptr<TWMyMessageTableViewCell> card(const std::shared_ptr<kit::TableView>& table,
                                                   int row) {
        // Layout is forced first so the table has built its cells; the cast yields null for a cell
        // that is not a message card, which callers guard with ASSERT_TRUE.
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<TWMyMessageTableViewCell>(table->cellForRow({0, row}));
    }

    // Type and time are Values so a case can give them as text or as a number, both of which the
    // screen is tested with.
    static kit::Value message(kit::Value type, const std::string& title, kit::Value created,
                              const std::string& text) {
        return kit::Value{{"msgType", std::move(type)},
                          {"msgTitle", title},
                          {"msgCreateTime", std::move(created)},
                          {"msgContent", text}};
    }

    // The zone is fixed for the whole test, so kAfternoon always formats as 14:30 whatever zone
    // the machine runs in.
    testsupport::ScopedTimeZone zone_{"Asia/Shanghai"};
    std::shared_ptr<TWMyMessageViewController> screen_;
};

TEST_F(MessageCentreTest, SortsEachTypeIntoItsTabAndShowsTheCards) {
    // Only the two type "2" messages reach the first tab and the one type "4" the second; the
    // numeric 3 and the "5" appear in neither, as the array sizes of 2 and 1 show.
    useMessages(kit::Value::array({
        message("2", "系统升级通知", kAfternoon, "服务器将于今晚23:00至次日1:00升级维护。"),
        message(3, "其他消息", kAfternoon, "不显示"),
        message("4", "滤网更换提醒", std::to_string(kAfternoon + 3'600'000 + 59'000),
                "您的净化器滤网已使用较长时间，请及时更换以保证净化效果。"),
        message("2", "充值成功", kAfternoon - 86'400'000, "您为京A12345购买的次卡已充值成功。"),
        message("5", "未知类型", kAfternoon, "不显示"),
    }));
    openAndWait();

    const auto requests = server_->requests(kListPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("userId"), std::to_string(kDemoId));
    ASSERT_EQ(screen_->couponArry.size(), 2u);
    ASSERT_EQ(screen_->groupbuyArry.size(), 1u);
    // Index 1 is the later message in the reply, so each tab keeps the reply's order.
    EXPECT_EQ(kit::describeKey(screen_->couponArry[1], "msgTitle"), "充值成功");
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());

    // The first tab: system messages, in reply order.
    auto coupon = screen_->couponTableView;
    EXPECT_EQ(coupon->numberOfRowsInSection(0), 2);
    // The first table fills the first page: 320 wide and as tall as the paging view.
    EXPECT_EQ(coupon->frame(), (kit::Rect{0, 0, 320, screen_->nibScrollView->bounds().height()}));
    EXPECT_EQ(coupon->separatorStyle(), kit::TableViewCellSeparatorStyle::None);
    auto first = card(coupon, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reuseIdentifier(), "idTableCell");
    EXPECT_EQ(first->mainTitle->text(), "系统升级通知");
    EXPECT_EQ(first->times->text(), "2014-12-13  14:30");
    EXPECT_EQ(first->content->text(), "服务器将于今晚23:00至次日1:00升级维护。");
    EXPECT_EQ(coupon->rectForRow({0, 0}).height(), 156);
    // The second card is 86'400'000 ms, one day, earlier: 2014-12-12 at the same 14:30.
    EXPECT_EQ(card(coupon, 1)->times->text(), "2014-12-12  14:30");
    writePicture("messages-system.png");

    // The second tab: notices; a time given as text, 15:30:59, shows hours and minutes.
    ASSERT_TRUE(Interaction::tap(screen_->groupbuyButton));
    // The page offset moves straight to 320, one page, while the underline reaches its place only
    // after the tab animation's duration.
    EXPECT_EQ(screen_->nibScrollView->contentOffset(), (kit::Point{320, 0}));
    env_.runFor(TWMyMessageViewController::kTabAnimationDuration);
    EXPECT_EQ(screen_->slidLabel->frame(), TWMyMessageViewController::kSecondTabUnderline);
    auto groupbuy = screen_->groupbuyTableView;
    EXPECT_EQ(groupbuy->frame().x(), 320);
    EXPECT_EQ(groupbuy->numberOfRowsInSection(0), 1);
    auto notice = card(groupbuy, 0);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->mainTitle->text(), "滤网更换提醒");
    EXPECT_EQ(notice->times->text(), "2014-12-13  15:30");
    writePicture("messages-notices.png");

    ASSERT_TRUE(Interaction::tap(screen_->couponButton));
    EXPECT_EQ(screen_->nibScrollView->contentOffset(), (kit::Point{0, 0}));
    env_.runFor(TWMyMessageViewController::kTabAnimationDuration);
    EXPECT_EQ(screen_->slidLabel->frame(), TWMyMessageViewController::kFirstTabUnderline);
}

TEST_F(MessageCentreTest, LayoutTabsAndBar) {
    // An empty list keeps the tables empty, so only the fixed layout is checked.
    useMessages(kit::Value::array());
    openAndWait();
    for (const auto& tab : {screen_->couponButton, screen_->groupbuyButton}) {
        EXPECT_TRUE(tab->showsTouchWhenHighlighted());
        EXPECT_EQ(tab->titleColor(kit::ControlState::Normal), Tools::getColor("556fb5"));
    }
    EXPECT_EQ(screen_->couponButton->currentTitle(), NBLocalizedString("systemMessage"));
    EXPECT_EQ(screen_->groupbuyButton->currentTitle(), NBLocalizedString("notice"));
    EXPECT_EQ(screen_->slidLabel->frame(), TWMyMessageViewController::kFirstTabUnderline);

    auto pages = screen_->nibScrollView;
    EXPECT_TRUE(pages->isPagingEnabled());
    EXPECT_FALSE(pages->isScrollEnabled()) << "pages change through the tabs only";
    EXPECT_FALSE(pages->clipsToBounds());
    // 640 is two pages of 320, matching the page control's two pages.
    EXPECT_EQ(pages->contentSize(), (kit::Size{640, pages->bounds().height()}));
    EXPECT_FALSE(pages->showsHorizontalScrollIndicator());
    EXPECT_FALSE(pages->scrollsToTop());
    // With scrolling turned off a drag does not move the pages, so the drag reports false.
    EXPECT_FALSE(Interaction::drag(pages, {320, 0}));
    EXPECT_EQ(screen_->pageControl->numberOfPages(), 2);
    EXPECT_EQ(screen_->pageControl->currentPage(), 0);

    ASSERT_TRUE(Interaction::findLabel(screen_->navigationItem().titleView(),
                                       NBLocalizedString("message")));
    auto left = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    EXPECT_EQ(left->customView()->frame().size, (kit::Size{88, 30}));
    EXPECT_TRUE(screen_->shouldDisplayLeftMenu());
    EXPECT_FALSE(screen_->shouldDisplayRightMenu());
}

TEST_F(MessageCentreTest, TappingACardShowsNoHighlightAndOpensNothing) {
    useMessages(kit::Value::array({message("2", "标题", kAfternoon, "内容")}));
    openAndWait();
    auto shown = card(screen_->couponTableView, 0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->selectionStyle(), kit::TableViewCellSelectionStyle::None);
    // After the pick, no row stays selected and no screen is pushed.
    ASSERT_TRUE(Interaction::pickRow(screen_->couponTableView, {0, 0}));
    env_.runFor(1);
    EXPECT_FALSE(screen_->couponTableView->indexPathForSelectedRow());
    EXPECT_EQ(container_->topViewController(), screen_);
}

TEST_F(MessageCentreTest, EmptyListShowsEmptyTabsAndNoAlert) {
    useMessages(kit::Value::array());
    openAndWait();
    EXPECT_EQ(screen_->couponTableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen_->groupbuyTableView->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    writePicture("messages-empty.png");
}

TEST_F(MessageCentreTest, RefusedListShowsTheServersTips) {
    // The server refuses an unknown user.
    NBUserModel::sharedInstance().setUserIDString("424242");
    openAndWait();
    auto alerts = kit::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The server's tips become the alert's title, with an empty message and a single button.
    EXPECT_EQ(alerts[0]->title(), "用户不存在");
    EXPECT_EQ(alerts[0]->message(), "");
    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
    writePicture("messages-refused.png");
    ASSERT_TRUE(Interaction::pressAlertButton(0));
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    // A refused list fills neither tab's array.
    EXPECT_TRUE(screen_->couponArry.empty());
    EXPECT_TRUE(screen_->groupbuyArry.empty());
}

TEST_F(MessageCentreTest, FailedOrUnsentRequestShowsNothing) {
    // The spy takes the delegate's place because a failure without a failure callback reaches only
    // the delegate; the screen shows nothing for it.
    auto spy = std::make_shared<FailureSpy>();
    TWNetWork::sharedInstance().setDelegate(spy->weakFactory.getWeakPtr());
    server_->setFault(kListPath, sim::Fault::httpError(500));
    screen_ = std::make_shared<TWMyMessageViewController>();
    show(screen_);
    // The wait is on the spy's count because, after a failure, hasListReply stays false and
    // openAndWait would never return.
    waitFor([&] { return spy->failures == 1; });
    env_.runFor(0);
    EXPECT_FALSE(screen_->hasListReply());
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_EQ(screen_->couponTableView->numberOfRowsInSection(0), 0);

    // Without a network nothing is sent.
    server_->clearRequests();
    network_->setStatus(kit::Reachability::Status::NotReachable);
    // The manager must report NotReachable before the next screen opens; that screen then sends no
    // list request at all.
    ASSERT_EQ(RZReachabilityManager::netWorkReachable(), kit::Reachability::Status::NotReachable);
    auto offline = std::make_shared<TWMyMessageViewController>();
    container_->pushViewController(offline, kit::Animated::No);
    env_.runFor(1);
    EXPECT_TRUE(server_->requests(kListPath).empty());
    EXPECT_TRUE(offline->couponArry.empty());
}

// Times show as date, two blanks, hours and minutes. Seconds are dropped, so +59'999 ms is still
// 14:30. A time given as text 14 hours earlier shows 00:30 on the same day. An empty Value shows
// the epoch, which is 08:00 in Beijing.
TEST(MessageTime, ShowsHoursAndMinutesAfterTwoBlanks) {
    testsupport::ScopedTimeZone zone("Asia/Shanghai");
    struct Case {
        kit::Value created;
        const char* shown;
    };
    const Case cases[] = {
        {kAfternoon, "2014-12-13  14:30"},
        {kAfternoon + 59'999, "2014-12-13  14:30"},
        {std::to_string(kAfternoon - 14 * 3'600'000LL), "2014-12-13  00:30"},
        {kit::Value(), "1970-01-01  08:00"},
    };
    // The trace names the expected text, so a failing case can be told apart from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(TWMyMessageViewController::messageTime(c.created), c.shown);
    }
}

}  // namespace
}  // namespace logintest
