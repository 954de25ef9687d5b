// The orders driven as a person would: the two tabs from the server's list (statuses as texts
// and as numbers), what each row shows, reused rows, paying, cancelling (confirmed and declined,
// refused), the paid-order details, and replies that change nothing.
#include <gtest/gtest.h>

#include "account/cards/MyOrderTableViewCell.h"
#include "account/cards/MyOrderViewController.h"
#include "account/pay/ChoosePayViewController1.h"
#include "account/pay/PaidOrderDetailsViewController.h"
#include "app/Localization.h"
#include "tests/account/CardsTestSupport.h"

namespace cardstest {
namespace {

// The order list endpoint; the cancellation endpoint follows, and kListed is the toast that marks
// a received list.
constexpr const char* kListPath = "/nubrisa/orderAction/listOrder";
constexpr const char* kCancelPath = "/nubrisa/orderAction/updOrder";
constexpr const char* kListed = "查询订单成功";

// The demo fixture's orders, in its order: paid, under review, cancelled, unpaid, unpaid.
constexpr const char* kPaidOrder = "2016022500001";
constexpr const char* kReviewOrder = "2016022600001";
constexpr const char* kUnpaidOrder = "2016022800001";
constexpr const char* kSecondUnpaidOrder = "2016022900001";

// Every test order shares the creation time, the vehicle and charge type 3. Status, card type and
// amount are Values, so tests can pass them as text or as numbers.
kit::Value order(const std::string& id, kit::Value status, kit::Value cardType, kit::Value amount) {
    return {{"orderId", id},    {"createTime", 1456617600000LL}, {"deviceName", "京A12345"},
            {"amount", amount}, {"cardType", cardType},          {"status", status},
            {"chargeType", "3"}};
}

// A reply with message 1 is a successful list; the tips text is not the kListed toast.
kit::Value listReply(std::vector<kit::Value> orders) {
    return {{"message", "1"}, {"tips", "查询成功"}, {"list", std::move(orders)}};
}

class OrdersTest : public CardsScreenTest {
protected:
    OrdersTest() {
        // Card-type codes mapped to names, which the rows show as name plus a colon.
        cardTypeNames = {
            {"1", "次卡"}, {"3", "月卡"}, {"5", "季卡"}, {"7", "半年卡"}, {"9", "年卡"}};
    }
    // Opens the orders and waits for the list.
    void showOrders() {
        // Each call pushes a new screen. It waits for the kListed toast, so the list has been
        // applied, and then lays out so that visible cells exist for cell().
        screen_ = std::make_shared<MyOrderViewController>();
        show(screen_);
        waitForToast(kListed);
        window_->layoutIfNeeded();
    }
    std::shared_ptr<MyOrderTableViewCell> cell(int tab, int row) const {
        auto& table = tab == 0 ? screen_->couponTableView : screen_->groupbuyTableView;
        // Tab 0 is couponTableView, holding every order that is not cancelled, and tab 1 is
        // groupbuyTableView, holding the unpaid ones. The cast gives null for a cell of another
        // type.
        return std::dynamic_pointer_cast<MyOrderTableViewCell>(table->cellForRow({0, row}));
    }
    static std::vector<std::string> ids(const std::vector<kit::Value>& orders) {
        std::vector<std::string> found;
        for (const auto& entry : orders) found.push_back(entry["orderId"].get<std::string>());
        return found;
    }
    void showSecondTab() {
        // The tab button scrolls the pages; the run and the layout let the second table build its
        // cells.
        ASSERT_TRUE(kit::Interaction::tap(screen_->groupbuyButton));
        env_.runFor(1);
        window_->layoutIfNeeded();
    }
    // Scans the server's stored orders and returns an empty string when the id is not there.
    std::string orderStatusOnServer(const std::string& id) const {
        const kit::Value state = server_->state();
        for (const auto& entry : state["orders"]) {
            if (entry["orderId"] == id) return entry["status"].get<std::string>();
        }
        return {};
    }

    std::shared_ptr<MyOrderViewController> screen_;
};

TEST_F(OrdersTest, TabsHoldTheOrdersNotCancelledAndTheUnpaidOnesInReplyOrder) {
    showOrders();
    const auto requests = server_->requests(kListPath);
    ASSERT_EQ(requests.size(), 1u);
    // The list is asked for with the user id only.
    EXPECT_EQ(requests[0].rawQuery, "userId=10001");
    EXPECT_EQ(
        ids(screen_->couponArry),
        (std::vector<std::string>{kPaidOrder, kReviewOrder, kUnpaidOrder, kSecondUnpaidOrder}));
    EXPECT_EQ(ids(screen_->groupbuyArry),
              (std::vector<std::string>{kUnpaidOrder, kSecondUnpaidOrder}));

    // Row 0 of tab 0: the paid order.
    auto paid = cell(0, 0);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->orderId->text(), kPaidOrder);
    EXPECT_EQ(paid->creatTime->text(), Tools::getDateStr(1456358400000LL));
    EXPECT_EQ(paid->deviceName->text(), kFirstCar);
    EXPECT_EQ(paid->amount->text(), "￥100");
    EXPECT_EQ(paid->cardName->text(), "次卡:");
    EXPECT_TRUE(paid->fuKuan->isHidden());
    EXPECT_TRUE(paid->cancelOrder->isHidden());
    EXPECT_FALSE(paid->paid->isHidden());
    EXPECT_TRUE(paid->auditing->isHidden());
    auto review = cell(0, 1);
    EXPECT_FALSE(review->auditing->isHidden());
    EXPECT_TRUE(review->paid->isHidden());
    EXPECT_TRUE(review->fuKuan->isHidden());
    auto unpaid = cell(0, 2);
    EXPECT_FALSE(unpaid->fuKuan->isHidden());
    EXPECT_FALSE(unpaid->cancelOrder->isHidden());
    // In tab 0 a row's buttons are tagged with the bare row index.
    EXPECT_EQ(unpaid->fuKuan->tag(), 2);
    EXPECT_EQ(unpaid->cancelOrder->tag(), 2);
    EXPECT_TRUE(unpaid->paid->isHidden() && unpaid->auditing->isHidden());
    writePicture("orders-all.png");

    showSecondTab();
    // The second tab is one 320-point page across, and the slider moves under its button.
    EXPECT_EQ(screen_->nibScrollView->contentOffset().x, 320);
    EXPECT_EQ(screen_->slidLabel->frame(), (kit::Rect{159, 100, 161, 4}));
    auto second = cell(1, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->orderId->text(), kSecondUnpaidOrder);
    // The card name of this tab's own entry (半年卡), not of row 1 of the first tab (年卡).
    EXPECT_EQ(second->cardName->text(), "半年卡:");
    // In tab 1 the tags are 100000 plus the row, so row 1 gives 100001.
    EXPECT_EQ(second->fuKuan->tag(), 100001);
    writePicture("orders-unpaid.png");
}

TEST_F(OrdersTest, StatusesAndAmountsAsNumbersCountLikeTexts) {
    // A4 has status 4 and is dropped. A5's 0.0 counts as unpaid. The amounts 299.5, 30.0 and "150"
    // are shown as ￥299.5, ￥30 and ￥150.
    server_->setFault(kListPath, sim::Fault::reply(listReply({
                                     order("A1", 0, 9, 300),
                                     order("A2", 1, 1, 299.5),
                                     order("A3", 3, 3, 30.0),
                                     order("A4", 4, 5, 80),
                                     order("A5", 0.0, 7, "150"),
                                 })));
    showOrders();
    EXPECT_EQ(ids(screen_->couponArry), (std::vector<std::string>{"A1", "A2", "A3", "A5"}));
    EXPECT_EQ(ids(screen_->groupbuyArry), (std::vector<std::string>{"A1", "A5"}));
    const char* amounts[] = {"￥300", "￥299.5", "￥30", "￥150"};
    const char* names[] = {"年卡:", "次卡:", "月卡:", "半年卡:"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // Each row is scrolled to the top first, so its cell exists before it is read.
        screen_->couponTableView->scrollToRow({0, row}, kit::TableViewScrollPosition::Top,
                                              kit::Animated::No);
        window_->layoutIfNeeded();
        auto shown = cell(0, row);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->amount->text(), amounts[row]);
        EXPECT_EQ(shown->cardName->text(), names[row]);
        // The pay button is shown only for the unpaid rows, A1 at row 0 and A5 at row 3.
        EXPECT_EQ(!shown->fuKuan->isHidden(), row == 0 || row == 3);
        EXPECT_EQ(!shown->paid->isHidden(), row == 1);
        EXPECT_EQ(!shown->auditing->isHidden(), row == 2);
    }
    // The paid order as a number opens its details.
    screen_->couponTableView->scrollToRow({0, 0}, kit::TableViewScrollPosition::Top,
                                          kit::Animated::No);
    // Row 1 is A2, whose numeric status 1 counts as paid and opens the details.
    ASSERT_TRUE(kit::Interaction::pickRow(screen_->couponTableView, {0, 1}));
    auto details = waitForTop<PaidOrderDetailsViewController>();
    EXPECT_EQ(details->dict["orderId"], "A2");
}

TEST_F(OrdersTest, ReusedRowsShowOnlyTheirOwnButtonsAndMarks) {
    // Ten rows force cells to scroll off and be reused. Status 9 is unknown and must show no
    // button and no mark.
    const char* statuses[] = {"0", "1", "3", "0", "1", "0", "3", "1", "0", "9"};
    std::vector<kit::Value> orders;
    for (int k = 0; k < 10; ++k)
        orders.push_back(order("R" + std::to_string(k), statuses[k], "1", k));
    server_->setFault(kListPath, sim::Fault::reply(listReply(orders)));
    showOrders();
    // The offsets go down and back up, so a reused cell lands on rows whose statuses differ from
    // the one it last showed.
    for (double offset : {0.0, 300.0, 700.0, 200.0, 1000.0, 0.0}) {
        screen_->couponTableView->setContentOffset({0, offset});
        window_->layoutIfNeeded();
        for (const auto& path : screen_->couponTableView->indexPathsForVisibleRows()) {
            SCOPED_TRACE(path.row);
            auto shown = cell(0, path.row);
            ASSERT_TRUE(shown);
            const std::string status = statuses[path.row];
            EXPECT_EQ(shown->orderId->text(), "R" + std::to_string(path.row));
            EXPECT_EQ(shown->fuKuan->isHidden(), status != "0");
            EXPECT_EQ(shown->cancelOrder->isHidden(), status != "0");
            EXPECT_EQ(shown->paid->isHidden(), status != "1");
            EXPECT_EQ(shown->auditing->isHidden(), status != "3");
            // Only an unpaid row's pay button has a tap action, so a reused cell must not keep an
            // earlier row's action.
            EXPECT_EQ(shown->fuKuan->hasActions(kit::ControlEvent::TouchUpInside), status == "0");
            if (status == "0") {
                EXPECT_EQ(shown->fuKuan->tag(), path.row);
            }
        }
    }
}

TEST_F(OrdersTest, PayButtonOpensThePaymentOfItsOwnOrder) {
    // Tab 1 lists P2, P3 and P5, in that order, so its row 2 is P5 with tag 100002.
    server_->setFault(kListPath, sim::Fault::reply(listReply({
                                     order("P1", "1", "1", 100),
                                     order("P2", "0", "3", 30),
                                     order("P3", "0", "5", 80),
                                     order("P4", "3", "9", 300),
                                     order("P5", "0", "7", 150),
                                 })));
    showOrders();
    showSecondTab();
    auto third = cell(1, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->fuKuan->tag(), 100002);
    ASSERT_TRUE(kit::Interaction::tap(third->fuKuan));
    auto payment = waitForTop<ChoosePayViewController1>();
    EXPECT_EQ(payment->dict["orderId"], "P5");

    // Coming back keeps the second tab and does not ask again.
    container_->popViewController(kit::Animated::No);
    env_.runFor(1);
    EXPECT_EQ(screen_->nibScrollView->contentOffset().x, 320);
    EXPECT_EQ(server_->requests(kListPath).size(), 1u);
    // Row 0 of tab 1 is P2, so each button pays its own order and not the one paid last.
    ASSERT_TRUE(kit::Interaction::tap(cell(1, 0)->fuKuan));
    payment = waitForTop<ChoosePayViewController1>();
    EXPECT_EQ(payment->dict["orderId"], "P2");
}

TEST_F(OrdersTest, CancelAsksFirstAndOnlyTheConfirmationSendsIt) {
    showOrders();
    showSecondTab();
    // Row 0 of tab 1 is kUnpaidOrder. An alert from tab 1 gets tag 0, and indeRows holds the
    // button tag 100000.
    ASSERT_TRUE(kit::Interaction::tap(cell(1, 0)->cancelOrder));
    auto alert = kit::Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), std::string("是否确认取消未付款订单") + kUnpaidOrder + "?");
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消订单");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "暂不取消");
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(screen_->indeRows, 100000);
    writePicture("orders-cancel-alert.png");
    // Declining the alert sends no cancellation.
    ASSERT_TRUE(kit::Interaction::pressAlertButton("暂不取消"));
    env_.runFor(1);
    EXPECT_TRUE(server_->requests(kCancelPath).empty());

    // Confirmed: both lists empty at once, then filled from the new list, held back until then.
    server_->setFault(kListPath, sim::Fault::delay(30));
    ASSERT_TRUE(kit::Interaction::tap(cell(1, 0)->cancelOrder));
    ASSERT_TRUE(kit::Interaction::pressAlertButton("取消订单"));
    // A second list request means the cancellation reply came back and the list was asked for
    // again.
    waitFor([&] { return server_->requests(kListPath).size() == 2; });
    EXPECT_TRUE(screen_->couponArry.empty());
    EXPECT_TRUE(screen_->groupbuyArry.empty());
    EXPECT_EQ(screen_->groupbuyTableView->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen_->couponTableView->numberOfRowsInSection(0), 0);
    server_->releaseDelayedAnswers();
    // Three orders remain in tab 0 after the cancellation: the paid one, the one under review and
    // the second unpaid one.
    waitFor([&] { return screen_->couponArry.size() == 3; });

    const auto cancels = server_->requests(kCancelPath);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].rawQuery, std::string("orderId=") + kUnpaidOrder + "&status=4");
    EXPECT_EQ(orderStatusOnServer(kUnpaidOrder), "4");
    EXPECT_EQ(ids(screen_->groupbuyArry), (std::vector<std::string>{kSecondUnpaidOrder}));
    // The second tab stays chosen.
    EXPECT_EQ(screen_->nibScrollView->contentOffset().x, 320);
}

TEST_F(OrdersTest, ACancellationKeepsTheOrderTappedWhenTheListChangesMeanwhile) {
    showOrders();
    // Tab 0, row 2: the first unpaid order.
    ASSERT_TRUE(kit::Interaction::tap(cell(0, 2)->cancelOrder));
    ASSERT_TRUE(kit::Interaction::topAlert());
    // An alert from tab 0 gets tag 1, and indeRows1 holds the row index 2.
    EXPECT_EQ(kit::Interaction::topAlert()->tag(), 1);
    EXPECT_EQ(screen_->indeRows1, 2);
    // A new list arrives while the question is up: row 2 now holds another order.
    server_->setFault(
        kListPath,
        sim::Fault::reply(listReply({order("N1", "0", "1", 100), order("N2", "0", "1", 100),
                                     order(kSecondUnpaidOrder, "0", "7", 150),
                                     order(kUnpaidOrder, "0", "5", 80)})));
    // The new list puts kSecondUnpaidOrder at row 2 and moves kUnpaidOrder to row 3.
    screen_->requestOrders();
    waitFor([&] {
        return screen_->couponArry.size() == 4 && screen_->couponArry[0]["orderId"] == "N1";
    });
    // Clearing the fault lets later lists come from the server's own state.
    server_->clearFault(kListPath);
    ASSERT_TRUE(kit::Interaction::pressAlertButton("取消订单"));
    waitFor([&] { return server_->requests(kCancelPath).size() == 1; });
    EXPECT_EQ(server_->requests(kCancelPath)[0].value("orderId"), kUnpaidOrder);
    waitFor([&] { return orderStatusOnServer(kUnpaidOrder) == "4"; });
    // The order now at row 2 is untouched, so the cancellation follows the order that was tapped
    // rather than the row.
    EXPECT_EQ(orderStatusOnServer(kSecondUnpaidOrder), "0");
}

TEST_F(OrdersTest, RefusedCancellationShowsTheTipsAndKeepsTheLists) {
    showOrders();
    // A reply with message 0 is a refusal, and its tips text must be shown.
    server_->setFault(kCancelPath, sim::Fault::reply({{"message", "0"}, {"tips", "订单已处理"}}));
    // Row 3 is scrolled into view so that its cell exists to be tapped.
    screen_->couponTableView->scrollToRow({0, 3}, kit::TableViewScrollPosition::Bottom,
                                          kit::Animated::No);
    window_->layoutIfNeeded();
    ASSERT_TRUE(kit::Interaction::tap(cell(0, 3)->cancelOrder));
    ASSERT_TRUE(kit::Interaction::pressAlertButton("取消订单"));
    waitForToast("订单已处理");
    EXPECT_EQ(server_->requests(kCancelPath)[0].value("orderId"), kSecondUnpaidOrder);
    EXPECT_EQ(screen_->couponArry.size(), 4u);
    EXPECT_EQ(screen_->groupbuyArry.size(), 2u);
    // A refusal keeps both lists as they were and asks for no new list.
    EXPECT_EQ(server_->requests(kListPath).size(), 1u);
}

TEST_F(OrdersTest, OnlyAPaidOrderOfTheFirstTabOpensItsDetails) {
    showOrders();
    // Under review, unpaid: nothing.
    for (int row : {1, 2}) {
        // Rows under review or unpaid open nothing, and the selection is cleared.
        ASSERT_TRUE(kit::Interaction::pickRow(screen_->couponTableView, {0, row}));
        env_.runFor(1);
        EXPECT_EQ(container_->topViewController(), screen_);
        EXPECT_FALSE(screen_->couponTableView->indexPathForSelectedRow());
    }
    showSecondTab();
    // The second tab never opens details, even for its row 0.
    ASSERT_TRUE(kit::Interaction::pickRow(screen_->groupbuyTableView, {0, 0}));
    env_.runFor(1);
    EXPECT_EQ(container_->topViewController(), screen_);

    ASSERT_TRUE(kit::Interaction::tap(screen_->couponButton));
    env_.runFor(1);
    ASSERT_TRUE(kit::Interaction::pickRow(screen_->couponTableView, {0, 0}));
    auto details = waitForTop<PaidOrderDetailsViewController>();
    EXPECT_EQ(details->dict["orderId"], kPaidOrder);
    std::vector<std::string> values;
    // The labels show, in order, the id, the vehicle, the card name, the amount, two times and the
    // status text.
    for (const auto& label : details->valueLabels) values.push_back(label->text());
    EXPECT_EQ(values, (std::vector<std::string>{kPaidOrder, kFirstCar, "次卡", "￥100",
                                                Tools::getDateStr(1456358400000LL),
                                                Tools::getDateStr(1456358700000LL), "已付款"}));
    writePicture("paid-order-details.png");
}

TEST_F(OrdersTest, EmptyRefusedAndForeignRepliesChangeWhatTheyShould) {
    // An empty list leaves both tabs empty.
    server_->setFault(kListPath, sim::Fault::reply(listReply({})));
    showOrders();
    EXPECT_TRUE(screen_->couponArry.empty());
    EXPECT_TRUE(screen_->groupbuyArry.empty());
    writePicture("orders-empty.png");

    // A refusal and a failed transfer change nothing and show nothing.
    server_->setFault(kListPath, sim::Fault::reply(listReply({order("K1", "0", "1", 1)})));
    screen_->requestOrders();
    waitFor([&] { return screen_->couponArry.size() == 1; });
    // Waiting out the success toast keeps it from showing up in the toast check below.
    env_.runFor(kit::Toast::kDefaultDuration);
    for (auto fault :
         {sim::Fault::reply({{"message", "0"}, {"tips", "用户不存在"}}), sim::Fault::nonJson()}) {
        server_->setFault(kListPath, fault);
        const auto before = server_->requests(kListPath).size();
        screen_->requestOrders();
        // The wait ends once the request has reached the server; the extra second lets its reply
        // be handled.
        waitFor([&] { return server_->requests(kListPath).size() == before + 1; });
        env_.runFor(1);
        EXPECT_EQ(ids(screen_->couponArry), (std::vector<std::string>{"K1"}));
        EXPECT_TRUE(toastTexts().empty());
    }
    // A reply of another request reaching the screen through the delegate is not the list.
    kit::HttpRequest other;
    other.url = "/nubrisa/orderAction/listOrderOther?userId=10001";
    screen_->downloadSuccessful_response_json(other, {}, listReply({}));
    EXPECT_EQ(screen_->couponArry.size(), 1u);
}

}  // namespace
}  // namespace cardstest
