// The payment of an open order, the bank remittance and the outcome screens, driven as a person
// would against the stand-in and the simulated provider.
#include <gtest/gtest.h>

#include "account/pay/ChoosePayViewController.h"
#include "account/pay/ChoosePayViewController1.h"
#include "account/pay/NetworkingfailureViewController.h"
#include "account/pay/PayFailureViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/pay/RemittanceInformationViewController.h"
#include "account/pay/RemittanceViewController.h"
#include "kit/ui/Keyboard.h"
#include "tests/account/PayTestSupport.h"

namespace paytest {
namespace {

// The demo fixture's open orders: a half-year card for 京A12345 chosen for the Alipay app, and a
// season card for 京B67890 chosen for a remittance.
constexpr const char* kAlipayOrder = "2016022900001";
constexpr const char* kRemitOrder = "2016022800001";

// Builds the order dictionary that the paying screens receive. Any id other than kAlipayOrder gets
// the season-card data, so the second return covers every other id. chargeType is passed through
// as given, so tests can try it as text, as a number or as null.
kit::Value listedOrder(const std::string& orderId, const kit::Value& chargeType) {
    if (orderId == kAlipayOrder) {
        // The integer amount 150 is shown as ￥150.00 on the paying screen and reported as
        // paidAmount 150.00 once the order is paid.
        return kit::Value{{"orderId", orderId}, {"createTime", 1456704000000LL}, {"deviceName", "京A12345"},
                          {"amount", 150}, {"cardType", "7"}, {"status", "0"}, {"chargeType", chargeType}};
    }
    return kit::Value{{"orderId", orderId}, {"createTime", 1456617600000LL}, {"deviceName", "京B67890"},
                      {"amount", 80}, {"cardType", "5"}, {"status", "0"}, {"chargeType", chargeType}};
}

class OpenOrderRoadTest : public PayTest {
protected:
    // Creates a fresh paying screen from the pay storyboard on each call. It sets dict before
    // open(), so the order is in place by the time the screen is shown, and returns the screen for
    // inspection.
    std::shared_ptr<ChoosePayViewController1> openOrder(const std::string& orderId, const kit::Value& chargeType) {
        auto screen = kit::Storyboard::named("pay").instantiateAs<ChoosePayViewController1>("ChoosePayViewController1");
        screen->dict = listedOrder(orderId, chargeType);
        open(screen);
        return screen;
    }
};

TEST_F(OpenOrderRoadTest, TheOrdersOwnMethodIsSelected) {
    struct Case {
        kit::Value chargeType;
        int row;
    };
    // Row 3 is the remittance row and row 0 the Alipay row. Charge types 4 and 3 select them
    // whether written as text or as a number. Types 1, 2 and null select no row and leave
    // chooseFlag at -1.
    const Case cases[] = {{"4", 3}, {4, 3}, {"3", 0}, {3, 0}, {"1", -1}, {"2", -1}, {kit::Value(), -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chargeType.dump());
        auto screen = openOrder(kAlipayOrder, c.chargeType);
        EXPECT_EQ(screen->chooseFlag, c.row);
        // Only the chosen row carries the chosen mark; every other row keeps the open mark,
        // including both rows when nothing is chosen.
        EXPECT_EQ(screen->chooseImage4->image()->name(), c.row == 3 ? payscreens::kChosenMark : payscreens::kOpenMark);
        EXPECT_EQ(screen->chooseImage1->image()->name(), c.row == 0 ? payscreens::kChosenMark : payscreens::kOpenMark);
        // With no row chosen, OK may only prompt for a method. The count checked after the loop
        // shows that no case started a payment.
        if (c.row < 0) {
            ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
            EXPECT_EQ(lastToast(), "请选择支付方式");
        }
    }
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
}

TEST_F(OpenOrderRoadTest, TheAlipayRowPaysTheOrderItselfAndReportsToTheAbsoluteAddress) {
    // Charge type 3 preselects the Alipay row, so a single tap on OK pays.
    auto screen = openOrder(kAlipayOrder, "3");
    EXPECT_EQ(screen->orderId->text(), kAlipayOrder);
    // Card type 7 is labelled 半年卡 with a trailing colon.
    EXPECT_EQ(screen->cardName->text(), "半年卡:");
    EXPECT_EQ(screen->amount->text(), "￥150.00");
    writePicture("pay-open-order.png");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    EXPECT_EQ(lastToast(), "支付宝支付");
    waitForTop<PaySucceedViewController>();
    // The order already exists, so no order is created through kOrderPath; the only request to the
    // server is the payment report.
    EXPECT_TRUE(server_->requests(kOrderPath).empty());
    const auto reports = server_->requests(kReportPath);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value("orderId"), kAlipayOrder);
    EXPECT_EQ(reports[0].value("paidAmount"), "150.00");
    // Once reported, the order moves from status 0 to status 1 on the server, and the vehicle
    // takes the order's card type.
    EXPECT_EQ(orderStatus(kAlipayOrder), "1");
    EXPECT_EQ(vehicle("京A12345")["cardType"], "7");
    EXPECT_EQ(topAs<PaySucceedViewController>()->serverLabel->text(),
              "感谢您购买半年卡服务，订单支付成功！服务热线：010-1234567");
}

// An open order listed without a usable order number is neither handed to the provider nor
// remitted against: a payment for no order could never be credited, and the server files no
// remittance without its order.
TEST_F(OpenOrderRoadTest, AnOrderWithoutANumberIsNeitherPaidNorRemitted) {
    // A null id removes the key. The empty string, an object and an array are present but are not
    // usable order numbers; this holds even for an array that holds a real order id.
    const kit::Value ids[] = {kit::Value(), "", kit::Value::object({{"id", 1}}), kit::Value::array({kAlipayOrder})};
    // The order is taken by value, so the caller's dictionary is left untouched.
    const auto withoutNumber = [](kit::Value order, const kit::Value& id) {
        if (id.is_null()) {
            order.erase("orderId");
        } else {
            order["orderId"] = id;
        }
        return order;
    };
    for (const kit::Value& id : ids) {
        SCOPED_TRACE(id.dump());
        for (const char* orderId : {kAlipayOrder, kRemitOrder}) {
            // The Alipay row for the one, the remittance row for the other.
            auto screen = openOrder(orderId, orderId == kAlipayOrder ? "3" : "4");
            // The number is removed only after the screen is open, so what is checked is the
            // screen's handling at confirm time.
            screen->dict = withoutNumber(screen->dict, id);
            ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
            EXPECT_EQ(lastToast(), payscreens::kNoOrderNumberToast);
            // Two seconds give any push or request time to happen before the test checks that the
            // screen is still on top.
            env_.runFor(2);
            EXPECT_EQ(top(), screen);
        }

        // The remittance details of such an order send nothing either.
        auto details = kit::Storyboard::named("pay").instantiateAs<RemittanceInformationViewController>(
            "RemittanceInformationViewController");
        details->dict = withoutNumber(listedOrder(kRemitOrder, "4"), id);
        open(details);
        // Both fields are filled, so the missing order number is the only thing that can stop the
        // submission.
        ASSERT_TRUE(type(details->remittanceOrderNo, "20160301"));
        ASSERT_TRUE(type(details->remittanceAmount, "80"));
        ASSERT_TRUE(kit::Interaction::tap(details->okButton));
        EXPECT_EQ(lastToast(), payscreens::kNoOrderNumberToast);
        env_.runFor(2);
        EXPECT_EQ(top(), details);
    }
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
    // The provider receives no payment, the server gets no report and no remittance, and the
    // remittance order keeps status 0.
    EXPECT_TRUE(provider_->payments().empty());
    EXPECT_TRUE(server_->requests(kReportPath).empty());
    EXPECT_TRUE(server_->requests(kRemitPath).empty());
    EXPECT_EQ(orderStatus(kRemitOrder), "0");
}

// Confirming twice hands the same order over twice; the provider takes the money once and
// refuses the paid trade the second time, and the order is reported once.
TEST_F(OpenOrderRoadTest, AnOrderConfirmedTwiceIsChargedAndReportedOnce) {
    auto screen = openOrder(kAlipayOrder, "3");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    // Each tap starts a payment, so the count is 2 even though only one charge goes through.
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 2);
    waitForTop<PaySucceedViewController>();
    env_.runFor(2);
    const auto payments = provider_->payments();
    ASSERT_EQ(payments.size(), 2u);
    int charges = 0;
    // A payment counts as a charge only when the provider recorded a trade number for it.
    for (const auto& payment : payments) charges += payment.tradeNo.empty() ? 0 : 1;
    EXPECT_EQ(charges, 1);
    EXPECT_EQ(payments[0].tradeNo, kAlipayOrder);
    // The second attempt is recorded with status 4000 and no trade number.
    EXPECT_EQ(payments[1].status, 4000);
    EXPECT_EQ(server_->requests(kReportPath).size(), 1u);
    EXPECT_EQ(orderStatus(kAlipayOrder), "1");
    EXPECT_TRUE(topAs<PaySucceedViewController>());
}

// Only the screen paying an order reports it: a second paying screen alive beneath another order
// hears "paySusses" too and lets it pass.
TEST_F(OpenOrderRoadTest, OnlyThePayingScreenReportsItsOrder) {
    // This screen is never pushed. view() loads its view, and the shared pointer keeps it alive
    // while the other order is paid.
    auto other = kit::Storyboard::named("pay").instantiateAs<ChoosePayViewController1>("ChoosePayViewController1");
    other->dict = listedOrder(kRemitOrder, "3");
    (void)other->view();
    auto screen = openOrder(kAlipayOrder, "3");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    waitForTop<PaySucceedViewController>();
    env_.runFor(1);
    ASSERT_EQ(server_->requests(kReportPath).size(), 1u);
    EXPECT_EQ(server_->requests(kReportPath)[0].value("orderId"), kAlipayOrder);
    // The second screen's order keeps status 0 on the server, which shows that it made no report
    // of its own.
    EXPECT_EQ(orderStatus(kRemitOrder), "0");
}

TEST_F(OpenOrderRoadTest, AVehicleNoLongerListedIsReportedWithAnEmptyDeviceId) {
    // An empty car list leaves no vehicle to match the order, so the report carries an empty
    // deviceId.
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{});
    auto screen = openOrder(kAlipayOrder, "3");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    waitForTop<PaySucceedViewController>();
    const auto reports = server_->requests(kReportPath);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value("deviceId"), "");
    // The stand-in finds the vehicle by the order's own name.
    EXPECT_EQ(orderStatus(kAlipayOrder), "1");
}

TEST_F(OpenOrderRoadTest, RemittanceSummaryDetailsAndTheWayBack) {
    // Charge type 4 preselects the remittance row, which leads to the remittance summary rather
    // than the provider.
    auto screen = openOrder(kRemitOrder, "4");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    // The toast follows the push, on the paying screen's own view.
    ASSERT_FALSE(kit::Toast::toastsIn(screen->view()).empty());
    EXPECT_EQ(kit::Toast::toastsIn(screen->view()).back()->text(), "汇款");
    // One second lets the push of the summary finish.
    env_.runFor(1);
    auto summary = topAs<RemittanceViewController>();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->orderId->text(), kRemitOrder);
    EXPECT_EQ(summary->cardName->text(), "季卡:");
    // The integer amount 80 is shown as ￥80.00.
    EXPECT_EQ(summary->cardAmount->text(), "￥80.00");
    EXPECT_EQ(summary->cardNumber->text(), "京B67890");
    writePicture("pay-remittance.png");

    // Not now: back to the screen the purchase started from.
    ASSERT_TRUE(kit::Interaction::tap(summary->notPayingButton));
    env_.runFor(1);
    // rechargeCentre_ is where the purchase started.
    EXPECT_EQ(top(), rechargeCentre_);

    // A new paying screen is opened, because the previous one was left behind when the summary
    // went back.
    screen = openOrder(kRemitOrder, "4");
    ASSERT_TRUE(kit::Interaction::tap(screen->okButton));
    env_.runFor(1);
    ASSERT_TRUE(kit::Interaction::tap(topAs<RemittanceViewController>()->paidButton));
    env_.runFor(1);
    auto details = topAs<RemittanceInformationViewController>();
    ASSERT_TRUE(details);
    // A receipt number by default.
    EXPECT_EQ(details->chooseFlag, 6);
    EXPECT_EQ(details->remittanceNoLabel->text(), "汇款单号:");
    ASSERT_TRUE(type(details->remittanceOrderNo, "20160301"));
    ASSERT_TRUE(type(details->remittanceAmount, "80"));
    // The return key puts the keyboard away and the form back under the bar.
    ASSERT_TRUE(kit::Interaction::pressReturn(details->remittanceAmount));
    env_.runFor(1);
    // After the keyboard hides, the form sits at y 44, the same resting place the keyboard test
    // expects.
    EXPECT_EQ(details->controlView->frame().y(), 44);
    writePicture("pay-remittance-details.png");
    ASSERT_TRUE(kit::Interaction::tap(details->okButton));
    waitForToast("汇款信息已提交，请等待审核");
    // back() takes the latest remittance request, since later steps add more.
    auto request = server_->requests(kRemitPath).back();
    EXPECT_EQ(request.value("remitType"), "6");
    EXPECT_EQ(request.value("remitNumber"), "20160301");
    EXPECT_EQ(request.value("amount"), "80");
    EXPECT_EQ(request.value("orderId"), kRemitOrder);
    EXPECT_EQ(request.value("deviceId"), "1002");
    EXPECT_EQ(request.value("deviceName"), "京B67890");
    EXPECT_EQ(request.value("cardType"), "5");
    EXPECT_EQ(request.value("loginName"), "13800138000");
    EXPECT_EQ(request.value("status"), "0");
    // One clock reading fills both createTime and auditTime.
    EXPECT_EQ(request.value("createTime"), request.value("auditTime"));
    // Whole seconds of the clock, in milliseconds.
    EXPECT_TRUE(request.value("createTime")->ends_with("000"));
    EXPECT_GE(std::stoll(*request.value("createTime")), logintest::kNowSeconds * 1000);
    // Status 3 is the status the orders list shows as under review.
    EXPECT_EQ(orderStatus(kRemitOrder), "3");
    EXPECT_EQ(top(), details);

    // The bank-card row; a second confirmation is judged by the server and its tips shown.
    ASSERT_TRUE(kit::Interaction::tap(details->choose2));
    EXPECT_EQ(details->remittanceNoLabel->text(), "银行卡号:");
    EXPECT_EQ(details->chooseFlag, 4);
    ASSERT_TRUE(kit::Interaction::tap(details->okButton));
    // The order is no longer unpaid after the first remittance. The server's refusal tip is shown
    // as a toast, yet the request was still sent with remitType 4.
    waitForToast("该订单不是未付款订单");
    EXPECT_EQ(server_->requests(kRemitPath).back().value("remitType"), "4");
    EXPECT_EQ(top(), details);

    // No type: nothing is sent.
    const size_t sent = server_->requests(kRemitPath).size();
    // Row 5 maps to no remittance type. chooseFlag becomes -1 while the label keeps its last text.
    details->chooseRow(5);
    EXPECT_EQ(details->chooseFlag, -1);
    EXPECT_EQ(details->remittanceNoLabel->text(), "银行卡号:");
    ASSERT_TRUE(kit::Interaction::tap(details->okButton));
    EXPECT_EQ(lastToast(), "请选择汇款方式");
    // An unchosen type stops the submission before any request is made.
    EXPECT_EQ(server_->requests(kRemitPath).size(), sent);
}

TEST_F(OpenOrderRoadTest, TheFormMovesOnlyWhenTheKeyboardWouldCoverIt) {
    auto details = kit::Storyboard::named("pay").instantiateAs<RemittanceInformationViewController>(
        "RemittanceInformationViewController");
    details->dict = listedOrder(kRemitOrder, "4");
    open(details);
    auto field = details->remittanceOrderNo;
    auto block = field->superview();
    // Builds a will-show notification for a keyboard at the bottom of a 568-point-high screen; a
    // height of 216 puts its top at y 352.
    auto keyboard = [](double height) {
        return kit::Notification{kit::Keyboard::willShowNotification, {},
                                 kit::Value{{kit::Keyboard::frameEndKey,
                                             {{"x", 0}, {"y", 568 - height}, {"width", 320}, {"height", height}}}}};
    };
    // Editing starts before the keyboard appears, so the screen already knows which field the
    // keyboard might cover.
    details->textFieldDidBeginEditing(*field);
    // The field's block at y 100 with height 90 is not covered, so the form stays at its resting
    // frame with y 44.
    block->setFrame({0, 100, 320, 90});
    details->keyboardWillShow(keyboard(216));
    EXPECT_EQ(details->controlView->frame(), (kit::Rect{0, 44, 320, 523}));
    // Moved 50 points lower, the block makes the same keyboard shift the form up from y 44 to y
    // -23. The height stays 523.
    block->setFrame({0, 150, 320, 90});
    details->keyboardWillShow(keyboard(216));
    EXPECT_EQ(details->controlView->frame(), (kit::Rect{0, -23, 320, 523}));
    // Hiding the keyboard puts the form back at y 44, whatever the earlier shift was.
    details->keyboardWillHide({});
    EXPECT_EQ(details->controlView->frame(), (kit::Rect{0, 44, 320, 523}));
}

TEST_F(OpenOrderRoadTest, OutcomeScreensShowTheirDictionaryPostUpdateAndLeadHome) {
    struct Case {
        const char* identifier;
        kit::Value dict;
        const char* amount;
        const char* card;
        const char* server;
    };
    // Amounts keep the text they were given, so 300 shows as ￥300 and 300.00 as ￥300.00. The
    // unknown card type 42 gives a bare colon and a thanks line with no card name. An empty dict
    // gives ￥ and a colon.
    const Case cases[] = {
        {"PaySucceedViewController",
         {{"orderId", "7"}, {"paidTime", "1456704000000"}, {"deviceName", "京A12345"}, {"amount", "300"}, {"cardType", "9"}},
         "￥300", "年卡:", "感谢您购买年卡服务，订单支付成功！服务热线：010-1234567"},
        {"PaySucceedViewController", {{"amount", "300.00"}, {"cardType", "42"}}, "￥300.00", ":",
         "感谢您购买服务，订单支付成功！服务热线：010-1234567"},
        {"PayFailureViewController", kit::Value::object(), "￥", ":",
         "     本次充值失败，请联系我们的客服!         服务热线：010-55501234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto outcome = kit::Storyboard::named("pay").instantiateAs<PayOutcomeViewController>(c.identifier);
        outcome->dict = c.dict;
        // updates_ counts posted updates; each opening of an outcome screen must add exactly one.
        const int before = updates_;
        open(outcome);
        EXPECT_EQ(updates_, before + 1);
        EXPECT_EQ(outcome->amount->text(), c.amount);
        EXPECT_EQ(outcome->cardTypeStr->text(), c.card);
        EXPECT_EQ(outcome->serverLabel->text(), c.server);
        // The card count reads 1张 in all three cases.
        EXPECT_EQ(outcome->cardNumber->text(), "1张");
        if (!c.dict.contains("paidTime")) {
            EXPECT_EQ(outcome->paidTime->text(), "");
        }
        EXPECT_FALSE(outcome->shouldDisplayLeftMenu());
        EXPECT_FALSE(outcome->shouldDisplayRightMenu());
        outcome->backButton();
        env_.runFor(1);
        // Going back leaves only the root on the stack.
        EXPECT_EQ(depth(), 1u);
    }
}

TEST_F(OpenOrderRoadTest, TheNetworkErrorPageLeadsBackToTheCardCentre) {
    auto page = kit::Storyboard::named("pay").instantiateAs<NetworkingfailureViewController>(
        "NetworkingfailureViewController");
    // A side-menu container is built with home_ at its root, and the card centre and the error
    // page are pushed on top of it.
    container_ = std::make_shared<kit::SideMenuController>(home_);
    window_->setRootViewController(container_);
    window_->makeKeyAndVisible();
    // A zero-length run lets the window become visible before the pushes.
    env_.runFor(0);
    container_->pushViewController(cardCentre_, kit::Animated::No);
    container_->pushViewController(page, kit::Animated::No);
    env_.runFor(1);
    writePicture("pay-network-error.png");
    page->backButton();
    env_.runFor(1);
    // Going back from the page must land on cardCentre_, the screen directly beneath it.
    EXPECT_EQ(top(), cardCentre_);
}

}  // namespace
}  // namespace paytest
