// The purchase road driven as a person would: a card type chosen for a vehicle, a payment method,
// the order made on the stand-in, the provider order signed and paid by the simulated provider,
// its result verified and reported, the outcome screen, "update", and the card credited on the
// stand-in; every provider scenario, both ways back, with nothing credited for the bad ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>

#include "account/pay/ChoosePayViewController.h"
#include "account/pay/PayFailureViewController.h"
#include "account/pay/PaySucceedViewController.h"
#include "account/pay/RemittanceViewController.h"
#include "tests/account/PayTestSupport.h"

namespace paytest {
namespace {

class PurchaseRoadTest : public PayTest {
protected:
    // The purchase of a month card (30 yuan on the stand-in) for 京A12345.
    std::shared_ptr<ChoosePayViewController> openPurchase(kit::Value amount = kit::Value(30),
                                                          const std::string& cardType = "3") {
        screen_ = std::dynamic_pointer_cast<ChoosePayViewController>(
            kit::Storyboard::named("pay").instantiate("ChoosePayViewController"));
        screen_->dict = kit::Value{{"cardType", cardType}, {"cardName", "月卡"}, {"amount", amount},
                                   {"cardTitle", "30天不限次净化服务"}};
        screen_->carNumberStr = "京A12345";
        open(screen_);
        return screen_;
    }
    // Chooses the row and confirms; waits for the order reply.
    void confirm(const std::shared_ptr<kit::Button>& row) {
        const size_t before = server_->requests(kOrderPath).size();
        ASSERT_TRUE(kit::Interaction::tap(row));
        ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
        // The toast is looked for on the paying screen itself: an outcome screen pushed over it
        // in the same turn takes it out of the window.
        waitFor([&] {
            env_.runFor(0.05);
            const auto toasts = kit::Toast::toastsIn(screen_->view());
            return server_->requests(kOrderPath).size() > before && !toasts.empty() &&
                   toasts.back()->text() == "添加订单成功";
        });
    }
    // The order the stand-in made last.
    std::string lastOrderId() const {
        const kit::Value orders = server_->state()["orders"];
        return orders.back()["orderId"].get<std::string>();
    }

    std::shared_ptr<ChoosePayViewController> screen_;
};

TEST_F(PurchaseRoadTest, AlipayPurchaseIsPaidVerifiedReportedAndCredited) {
    for (Route route : {Route::HandBack, Route::Callback}) {
        SCOPED_TRACE(route == Route::HandBack ? "hand-back" : "callback");
        openPurchase();
        writePicture(route == Route::HandBack ? "pay-choose.png" : "pay-choose-callback.png");
        const std::string rechargeBefore = vehicle("京A12345")["rechargeId"].get<std::string>();
        const int updatesBefore = updates_;
        provider_->setNextPayment(Scenario::Success, route);
        confirm(screen_->choose1);
        const std::string orderId = lastOrderId();
        waitForTop<PaySucceedViewController>();

        // The provider saw the order text signed by this merchant, for the stand-in's price.
        const auto payments = provider_->payments();
        ASSERT_FALSE(payments.empty());
        EXPECT_TRUE(payments.back().merchantSignatureValid);
        EXPECT_EQ(payments.back().tradeNo, orderId);
        EXPECT_EQ(payments.back().totalFee, "30.00");
        // Reported once, with the order's values.
        const auto reports = server_->requests(kReportPath);
        ASSERT_EQ(reports.size(), route == Route::HandBack ? 1u : 2u);
        EXPECT_EQ(reports.back().value("orderId"), orderId);
        EXPECT_EQ(reports.back().value("paidAmount"), "30.00");
        EXPECT_EQ(reports.back().value("deviceId"), "1001");
        EXPECT_EQ(reports.back().value("deviceName"), "京A12345");
        EXPECT_EQ(reports.back().value("chargeType"), "3");
        EXPECT_EQ(reports.back().value("userId"), "10001");
        EXPECT_EQ(orderStatus(orderId), "1");
        EXPECT_NE(vehicle("京A12345")["rechargeId"].get<std::string>(), rechargeBefore);
        EXPECT_EQ(vehicle("京A12345")["cardType"], "3");

        auto success = topAs<PaySucceedViewController>();
        EXPECT_EQ(success->orderId->text(), orderId);
        EXPECT_EQ(success->amount->text(), "￥30.00");
        EXPECT_EQ(success->deviceName->text(), "京A12345");
        EXPECT_EQ(success->cardTypeStr->text(), "月卡:");
        EXPECT_EQ(updates_, updatesBefore + 1);
        if (route == Route::Callback) {
            // The callback route also shows the provider's verified result.
            EXPECT_TRUE(topAlertMessage().starts_with("验证签名成功，交易结果无篡改partner=")) << topAlertMessage();
            dismissAlerts();
        } else {
            writePicture("pay-succeed.png");
        }
        // Back leads straight to the dashboard.
        ASSERT_TRUE(kit::Interaction::tap(container_->navigationBar()->leftView()->subviews().front()));
        env_.runFor(1);
        EXPECT_EQ(depth(), 1u);
    }
}

// Each bad answer of the provider, by either way back: nothing is reported, nothing credited,
// no outcome screen; the user sees the provider's verdict where there is one.
TEST_F(PurchaseRoadTest, BadProviderAnswersCreditNothing) {
    struct Case {
        const char* name;
        Scenario scenario;
        Route route;
        const char* alertTitle;
        const char* alertMessageStart;
    };
    const Case cases[] = {
        {"cancel, hand-back", Scenario::Cancel, Route::HandBack, "支付失败提示", "用户中途取消"},
        {"cancel, callback", Scenario::Cancel, Route::Callback, "", "交易失败"},
        {"failure, hand-back", Scenario::Failure, Route::HandBack, "支付失败提示", "订单支付失败"},
        {"failure, callback", Scenario::Failure, Route::Callback, "", "交易失败"},
        {"changed text, hand-back", Scenario::ChangedText, Route::HandBack, "支付失败提示", ""},
        {"changed text, callback", Scenario::ChangedText, Route::Callback, nullptr, nullptr},
        {"wrong signer, hand-back", Scenario::WrongSigner, Route::HandBack, "支付失败提示", ""},
        {"wrong signer, callback", Scenario::WrongSigner, Route::Callback, nullptr, nullptr},
        {"another merchant, hand-back", Scenario::AnotherMerchant, Route::HandBack, "支付失败提示", ""},
        {"another merchant, callback", Scenario::AnotherMerchant, Route::Callback, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPurchase();
        const kit::Value before = vehicle("京A12345");
        provider_->setNextPayment(c.scenario, c.route);
        confirm(screen_->choose1);
        const std::string orderId = lastOrderId();
        env_.runFor(2);
        EXPECT_TRUE(server_->requests(kReportPath).empty());
        EXPECT_EQ(orderStatus(orderId), "0");
        EXPECT_EQ(vehicle("京A12345"), before);
        EXPECT_EQ(top(), screen_);
        if (c.alertTitle) {
            EXPECT_EQ(topAlertTitle(), c.alertTitle);
            EXPECT_TRUE(topAlertMessage().starts_with(c.alertMessageStart)) << topAlertMessage();
        } else {
            EXPECT_EQ(kit::Interaction::topAlert(), nullptr);
        }
        dismissAlerts();
    }
}

TEST_F(PurchaseRoadTest, AResultTheParserCannotReadShowsTheFailureAlert) {
    openPurchase();
    screen_->paymentResult("not a result");
    EXPECT_EQ(topAlertMessage(), "失败,");
    EXPECT_TRUE(server_->requests(kReportPath).empty());
}

// A completed result handed back again reports nothing new: not for its own order (reported
// already), not for the order being paid now (another order).
TEST_F(PurchaseRoadTest, AReplayedResultReportsNothingNew) {
    openPurchase();
    confirm(screen_->choose1);
    const std::string first = lastOrderId();
    waitForTop<PaySucceedViewController>();
    ASSERT_EQ(server_->requests(kReportPath).size(), 1u);

    openPurchase();
    provider_->setNextPayment(Scenario::Replay);
    confirm(screen_->choose1);
    const std::string second = lastOrderId();
    env_.runFor(2);
    EXPECT_EQ(server_->requests(kReportPath).size(), 1u);
    EXPECT_EQ(orderStatus(second), "0");
    EXPECT_EQ(top(), screen_);

    EXPECT_EQ(orderStatus(first), "1");
}

// A genuine result of this merchant for another order, played back to the callback of a new
// payment, is not this payment's: no verified-success text, nothing reported.
TEST_F(PurchaseRoadTest, ACallbackResultOfAnotherOrderShowsNoVerifiedText) {
    openPurchase();
    confirm(screen_->choose1);
    waitForTop<PaySucceedViewController>();

    openPurchase();
    provider_->setNextPayment(Scenario::Replay, Route::Callback);
    confirm(screen_->choose1);
    const std::string current = lastOrderId();
    env_.runFor(2);
    EXPECT_EQ(kit::Interaction::topAlert(), nullptr) << topAlertMessage();
    EXPECT_EQ(server_->requests(kReportPath).size(), 1u);
    EXPECT_EQ(orderStatus(current), "0");
    EXPECT_EQ(top(), screen_);
}

// A report whose answer is lost on its way back: the order list tells what came of it.
TEST_F(PurchaseRoadTest, AReportWhoseAnswerIsLostIsSettledByTheOrderList) {
    // The server credited the card; only its answer was lost: the success screen.
    openPurchase();
    server_->setFault(kReportPath, sim::Fault::loseReply());
    confirm(screen_->choose1);
    const std::string paid = lastOrderId();
    waitForTop<PaySucceedViewController>();
    EXPECT_EQ(orderStatus(paid), "1");
    auto success = topAs<PaySucceedViewController>();
    ASSERT_TRUE(success);
    EXPECT_EQ(success->orderId->text(), paid);
    EXPECT_EQ(success->amount->text(), "￥30.00");
    EXPECT_EQ(success->deviceName->text(), "京A12345");
    EXPECT_FALSE(success->paidTime->text().empty());
    const auto lists = server_->requests(kOrderListPath);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].value("userId"), "10001");

    // Neither the answer nor the order list can be had: not known yet, never "failed".
    openPurchase();
    server_->setFault(kOrderListPath, sim::Fault::httpError(500));
    confirm(screen_->choose1);
    const std::string unknown = lastOrderId();
    waitFor([&] {
        env_.runFor(0.1);
        return topAlertTitle() == PaymentRoad::kOutcomeUnknownTitle;
    });
    env_.runFor(1);
    EXPECT_EQ(topAlertMessage(), PaymentRoad::outcomeUnknownText(unknown));
    EXPECT_NE(topAlertMessage().find(unknown), std::string::npos);
    EXPECT_EQ(top(), screen_);
    EXPECT_EQ(orderStatus(unknown), "1");
    writePicture("pay-outcome-unknown.png");
}

// The report never reached the server (the order is unpaid there) and the order list that should
// settle it cannot be read for that order: a status that is not the text "1", or the order listed
// twice with different states. None of these is a paid order: the result is not known yet.
TEST_F(PurchaseRoadTest, AnOrderListThatCannotBeReadForTheOrderShowsNoSuccess) {
    const auto entry = [](const std::string& id, const kit::Value& status) {
        return kit::Value{{"orderId", id}, {"status", status}, {"deviceName", "京A12345"}, {"amount", 30}};
    };
    const std::vector<std::function<kit::Value(const std::string&)>> lists = {
        [&](const std::string& id) { return kit::Value::array({entry(id, true)}); },
        [&](const std::string& id) { return kit::Value::array({entry(id, "0"), entry(id, "1")}); },
        [&](const std::string& id) { return kit::Value::array({entry(id, "1"), entry(id, "4")}); },
        [&](const std::string& id) { return kit::Value::array({entry(id, "3"), entry(id, "1")}); },
    };
    server_->setFault(kReportPath, sim::Fault::dropConnection());
    for (size_t i = 0; i < lists.size(); ++i) {
        const std::string id = "20990101" + std::to_string(10000 + i);
        const kit::Value list = lists[i](id);
        SCOPED_TRACE(list.dump());
        server_->setFault(kOrderPath, sim::Fault::reply({{"message", "1"},
                                                          {"order",
                                                           {{"orderId", id},
                                                            {"cardType", "3"},
                                                            {"deviceName", "京A12345"},
                                                            {"amount", 30}}}}));
        server_->setFault(kOrderListPath, sim::Fault::reply({{"message", "1"}, {"list", list}}));
        openPurchase();
        confirm(screen_->choose1);
        waitFor([&] {
            env_.runFor(0.1);
            return !server_->requests(kOrderListPath).empty() &&
                   (topAlertTitle() == PaymentRoad::kOutcomeUnknownTitle || top() != screen_);
        });
        env_.runFor(1);
        EXPECT_EQ(topAs<PaySucceedViewController>(), nullptr);
        EXPECT_EQ(topAlertMessage(), PaymentRoad::outcomeUnknownText(id));
        dismissAlerts();
    }
}

TEST_F(PurchaseRoadTest, AReportThatFailsShowsTheFailureScreen) {
    // Lost at the network before the server took it: the order list shows it unpaid, and the
    // failure screen names the order.
    openPurchase();
    server_->setFault(kReportPath, sim::Fault::dropConnection());
    confirm(screen_->choose1);
    const std::string orderId = lastOrderId();
    waitForTop<PayFailureViewController>();
    EXPECT_EQ(server_->requests(kOrderListPath).size(), 1u);
    auto failure = topAs<PayFailureViewController>();
    EXPECT_EQ(failure->orderId->text(), orderId);
    EXPECT_EQ(failure->serverLabel->text(), "     本次充值失败，请联系我们的客服!         服务热线：010-55501234");
    writePicture("pay-failure.png");
    server_->clearFault(kReportPath);

    // Refused by the server: the failure screen, empty.
    server_->setFault(kReportPath, sim::Fault::reply({{"message", "0"}, {"tips", "充值失败"}}));
    openPurchase();
    confirm(screen_->choose1);
    waitForTop<PayFailureViewController>();
    failure = topAs<PayFailureViewController>();
    EXPECT_EQ(failure->orderId->text(), "");
    EXPECT_EQ(failure->amount->text(), "￥");
    EXPECT_EQ(failure->cardTypeStr->text(), ":");
    EXPECT_EQ(failure->cardNumber->text(), "1张");
}

TEST_F(PurchaseRoadTest, AReportWithTheNetworkDownShowsTheFailureScreen) {
    openPurchase();
    // The network goes while the order's reply is on its way.
    server_->setFault(kOrderPath, sim::Fault::delay(0.3));
    ASSERT_TRUE(kit::Interaction::tap(screen_->choose1));
    ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
    network_->setStatus(kit::Reachability::Status::NotReachable);
    RZReachabilityManager::netWorkReachable();
    waitForTop<PayFailureViewController>();
    const std::string orderId = lastOrderId();
    EXPECT_EQ(topAs<PayFailureViewController>()->orderId->text(), orderId);
    EXPECT_TRUE(server_->requests(kReportPath).empty());
}

// An order reply that says "1" but holds no usable order starts nothing: no payment for an
// empty trade number, no remittance summary; the user is told the order failed.
TEST_F(PurchaseRoadTest, AnOrderWithoutANumberStartsNoPayment) {
    const kit::Value replies[] = {
        {{"message", "1"}},
        {{"message", "1"}, {"order", "2016030100001"}},
        {{"message", "1"}, {"order", {{"cardType", "3"}, {"amount", 30}}}},
        {{"message", "1"}, {"order", {{"orderId", ""}}}},
        {{"message", "1"}, {"order", {{"orderId", {{"id", 1}}}}}},
    };
    openPurchase();
    for (const kit::Value& reply : replies) {
        SCOPED_TRACE(reply.dump());
        server_->setFault(kOrderPath, sim::Fault::reply(reply));
        for (auto row : {screen_->choose1, screen_->choose4}) {
            ASSERT_TRUE(kit::Interaction::tap(row));
            ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
            waitForToast(payscreens::kOrderFailedToast);
            env_.runFor(kit::Toast::kDefaultDuration);
            EXPECT_EQ(top(), screen_);
        }
    }
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
    EXPECT_TRUE(provider_->payments().empty());
}

// The order the server makes must be the one the user confirmed: the card type, the price and the
// vehicle. An order for anything else (the server's own price above all) is neither paid nor
// remitted nor announced as added; the user is told, and the provider never sees it.
TEST_F(PurchaseRoadTest, AnOrderOtherThanTheOneConfirmedIsNotPaid) {
    // The order the screen asked for with one field changed, or left out (none).
    const auto order = [](const char* key, std::optional<kit::Value> value) {
        kit::Value entry{{"orderId", "2099010100001"}, {"cardType", "3"}, {"deviceName", "京A12345"},
                         {"amount", 30}, {"createTime", 1456704000000LL}};
        if (value) {
            entry[key] = *value;
        } else {
            entry.erase(key);
        }
        return kit::Value{{"message", "1"}, {"tips", "添加订单成功"}, {"order", entry}};
    };
    const std::nullopt_t gone = std::nullopt;
    struct Case {
        const char* name;
        // The price shown on the purchase screen.
        kit::Value shown;
        // The order reply; none: the stand-in's own (the month card at 30 yuan).
        kit::Value reply;
    };
    const Case cases[] = {
        {"the stand-in's own price", kit::Value(1), kit::Value()},
        {"another card type", kit::Value(30), order("cardType", "5")},
        {"another card type, as a number", kit::Value(30), order("cardType", 9)},
        {"another price", kit::Value(30), order("amount", 31)},
        {"a price one fen more", kit::Value(30), order("amount", "30.01")},
        {"another vehicle", kit::Value(30), order("deviceName", "京B67890")},
        {"no card type", kit::Value(30), order("cardType", gone)},
        {"no price", kit::Value(30), order("amount", gone)},
        {"a null price", kit::Value(30), order("amount", kit::Value())},
        {"a price that is no number", kit::Value(30), order("amount", "三十")},
        {"a price with more after it", kit::Value(30), order("amount", "30元")},
        {"a negative price", kit::Value(-30), order("amount", -30)},
        {"no vehicle", kit::Value(30), order("deviceName", gone)},
        {"a shown price that is no number", kit::Value("免费"), order("amount", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.is_null()) {
            server_->clearFault(kOrderPath);
        } else {
            server_->setFault(kOrderPath, sim::Fault::reply(c.reply));
        }
        openPurchase(c.shown);
        const kit::Value before = vehicle("京A12345");
        for (auto row : {screen_->choose1, screen_->choose4, screen_->choose2}) {
            const size_t orders = server_->requests(kOrderPath).size();
            ASSERT_TRUE(kit::Interaction::tap(row));
            ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
            waitFor([&] {
                env_.runFor(0.05);
                return server_->requests(kOrderPath).size() > orders &&
                       lastToast() == payscreens::kOrderMismatchToast;
            });
            env_.runFor(2);
            EXPECT_EQ(top(), screen_);
            EXPECT_EQ(lastToast(), payscreens::kOrderMismatchToast);
            if (c.reply.is_null()) {
                EXPECT_EQ(orderStatus(lastOrderId()), "0");
            }
        }
        EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
        EXPECT_TRUE(provider_->payments().empty());
        EXPECT_TRUE(server_->requests(kReportPath).empty());
        EXPECT_EQ(vehicle("京A12345"), before);
        if (&c == &cases[0]) writePicture("pay-order-mismatch.png");
    }
}

// The same order written another way is the same order: a price as a number or a text, with or
// without decimals, a card-type code as a text or a number. It is handed to the provider for the
// price shown.
TEST_F(PurchaseRoadTest, TheConfirmedOrderWrittenAnotherWayIsPaid) {
    struct Case {
        kit::Value shown;
        kit::Value cardType;
        kit::Value orderAmount;
        kit::Value orderCardType;
    };
    const Case cases[] = {
        {30, "3", 30, "3"},          {30, "3", 30.0, "3"},      {30, "3", "30", "3"},
        {30, "3", "30.00", 3},       {"30", 3, 30.0, "3"},      {"30.00", "3", "30.0", 3},
        {29.9, "3", "29.90", "3"},   {"0.5", "3", 0.5, "3"},
    };
    int started = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = "20990102" + std::to_string(10000 + i);
        SCOPED_TRACE(kit::Value::array({c.shown, c.cardType, c.orderAmount, c.orderCardType}).dump());
        server_->setFault(kOrderPath, sim::Fault::reply({{"message", "1"},
                                                          {"order",
                                                           {{"orderId", id},
                                                            {"cardType", c.orderCardType},
                                                            {"deviceName", "京A12345"},
                                                            {"amount", c.orderAmount}}}}));
        // The provider's app is left without paying: only the hand-over matters here.
        provider_->setNextPayment(Scenario::Cancel, Route::Callback);
        openPurchase(c.shown);
        screen_->dict["cardType"] = c.cardType;
        confirm(screen_->choose1);
        EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), ++started);
        waitFor([&] {
            env_.runFor(0.05);
            return provider_->payments().size() == static_cast<size_t>(started);
        });
        const auto payment = provider_->payments().back();
        EXPECT_TRUE(payment.merchantSignatureValid);
        EXPECT_NE(payment.orderText.find("out_trade_no=\"" + id + "\""), std::string::npos) << payment.orderText;
        char fee[32];
        std::snprintf(fee, sizeof fee, "total_fee=\"%.2f\"", kit::doubleValue(c.shown));
        EXPECT_NE(payment.orderText.find(fee), std::string::npos) << payment.orderText;
        dismissAlerts();
    }
}

TEST_F(PurchaseRoadTest, AnUnreadableSigningKeyStartsNoPayment) {
    settings_.reset();
    settings_.emplace(paySettings(server_->baseURL(), "not a key"));
    openPurchase();
    confirm(screen_->choose1);
    env_.runFor(2);
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
    EXPECT_TRUE(provider_->payments().empty());
    EXPECT_EQ(topAlertMessage(), PaymentRoad::kSigningFailure);
    EXPECT_TRUE(server_->requests(kReportPath).empty());
}

TEST_F(PurchaseRoadTest, TheMethodInForceIsTheOneConfirmedWithTheOrder) {
    openPurchase();
    // Nothing chosen: no order.
    ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
    EXPECT_EQ(lastToast(), "请选择支付方式");
    EXPECT_TRUE(server_->requests(kOrderPath).empty());

    // Remittance confirmed, then WeChat chosen before the reply: the remittance summary opens.
    server_->setFault(kOrderPath, sim::Fault::delay(0.3));
    ASSERT_TRUE(kit::Interaction::tap(screen_->choose4));
    ASSERT_TRUE(kit::Interaction::tap(screen_->okButton));
    EXPECT_EQ(lastToast(), "汇款");
    ASSERT_TRUE(kit::Interaction::tap(screen_->choose2));
    EXPECT_EQ(screen_->chooseFlag, 1);
    waitForTop<RemittanceViewController>();
    EXPECT_EQ(server_->requests(kOrderPath).back().value("chargeType"), "4");
    EXPECT_EQ(topAs<RemittanceViewController>()->orderId->text(), lastOrderId());
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
    server_->clearFault(kOrderPath);

    // WeChat and Alipay web: the order is recorded, unpaid, and the screen stays.
    for (auto row : {screen_->choose2, screen_->choose3}) {
        container_->popToViewController(screen_.get(), kit::Animated::No);
        env_.runFor(1);
        confirm(row);
        EXPECT_EQ(top(), screen_);
        EXPECT_EQ(orderStatus(lastOrderId()), "0");
    }
    EXPECT_EQ(kit::PaymentClient::shared().paymentsStarted(), 0);
}

TEST_F(PurchaseRoadTest, PricesShowTwoDecimalsAndTravelUnchanged) {
    openPurchase(kit::Value(300), "9");
    EXPECT_EQ(screen_->amount->text(), "￥300.00");
    EXPECT_EQ(screen_->cardAmount->text(), "￥300.00");
    EXPECT_EQ(screen_->cardCount->text(), "1张");
    EXPECT_EQ(screen_->cardName->text(), "月卡:");
    EXPECT_EQ(screen_->cardNumber->text(), "京A12345");
    confirm(screen_->choose3);
    const auto request = server_->requests(kOrderPath).back();
    EXPECT_EQ(request.value("amount"), "300");
    EXPECT_EQ(request.value("deviceName"), "京A12345");
    EXPECT_EQ(request.value("status"), "0");
    EXPECT_EQ(request.value("phoneNumber"), "13800138000");
    // The stand-in sets the price itself.
    EXPECT_EQ(kit::doubleValue(order(lastOrderId())["amount"]), 300);

    // Marks follow the chosen row; an unknown tag clears them.
    screen_->chooseRow(0);
    EXPECT_EQ(screen_->chooseImage1->image()->name(), payscreens::kChosenMark);
    EXPECT_EQ(screen_->chooseImage3->image()->name(), payscreens::kOpenMark);
    screen_->chooseRow(7);
    EXPECT_EQ(screen_->chooseFlag, -1);
    EXPECT_EQ(screen_->chooseImage1->image()->name(), payscreens::kOpenMark);
}

}  // namespace
}  // namespace paytest
