#include "account/pay/PaymentRoad.h"

#include <memory>

#include "account/pay/PayOutcomeViewController.h"
#include "account/pay/PayScreens.h"
#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "kit/core/Log.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"

PaymentRoad::PaymentRoad(kit::ViewController& screen, ReportAddress address)
    : screen_(screen), address_(address) {}

void PaymentRoad::alert(const std::string& message) {
    auto alertView = std::make_shared<kit::AlertView>("", message, std::weak_ptr<kit::AlertViewDelegate>(),
                                                      "确定", std::vector<std::string>{});
    alertView->show();
}

bool PaymentRoad::start(const ProviderPayment::Values& values, const kit::PaymentClient::Result& result) {
    const kit::PaymentOrder order = ProviderPayment::providerOrder(values);
    const auto text = ProviderPayment::signedOrderText(order.description());
    if (!text) {
        kit::log("支付订单签名失败：签名密钥无法读取");
        alert(kSigningFailure);
        return false;
    }
    paying_.insert(values.orderId);
    kit::PaymentClient::shared().pay(*text, ProviderPayment::kAppScheme, result);
    return true;
}

void PaymentRoad::paymentResult(const std::string& resultText) {
    const auto result = AlixPayResult::parse(resultText);
    if (!result) {
        alert("失败,");
        return;
    }
    if (result->statusCode != 9000) {
        alert("交易失败" + result->resultString + "," + result->signString);
        return;
    }
    // Only a completed payment to this merchant, signed by the provider, counts; anything else
    // with this status shows nothing.
    if (!ProviderPayment::isVerifiedPaymentOfThisMerchant(*result)) return;
    alert("验证签名成功，交易结果无篡改" + result->resultString + "," + result->signString);
    reportOnce(ProviderPayment::resultDictionary(*result));
}

void PaymentRoad::paySusses(const kit::Notification& notification) {
    reportOnce(notification.userInfo);
}

void PaymentRoad::reportOnce(const kit::Value& info) {
    if (!info.is_object()) return;
    const std::string orderId = payscreens::textOf(info, "out_trade_no");
    if (!paying_.count(orderId) || reported_.count(orderId)) return;
    reported_.insert(orderId);

    const kit::Value body = info.contains("body") ? info["body"] : kit::Value::object();
    std::string text = NBRequest::text("cardAction", "onelineRechargeDevice",
                                       {{"cardType", payscreens::textOf(body, "cardType")},
                                        {"deviceId", payscreens::textOf(body, "deviceId")},
                                        {"deviceName", payscreens::textOf(body, "deviceName")},
                                        {"paidAmount", payscreens::textOf(info, "total_fee")},
                                        {"chargeType", payscreens::textOf(body, "chargeType")},
                                        {"orderId", orderId},
                                        {"userId", payscreens::textOf(body, "userId")}});
    if (address_ == ReportAddress::Absolute) text = TWNetWork::sharedInstance().baseURL() + text;

    // The money has been taken: a report that cannot go out, or that fails on its way, shows the
    // failure screen with the order number instead of nothing.
    const kit::Value failure{{"orderId", orderId}};
    if (RZReachabilityManager::sharedManager().status() == RZReachabilityManager::Status::NotReachable) {
        showOutcome("PayFailureViewController", failure);
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        text,
        [weak, info](const kit::Value& reply) {
            if (auto* self = weak.get()) self->handleRechargeReportReply(reply, info);
        },
        [weak, failure](const kit::HttpError&) {
            if (auto* self = weak.get()) self->showOutcome("PayFailureViewController", failure);
        });
}

void PaymentRoad::handleRechargeReportReply(const kit::Value& reply, const kit::Value& info) {
    if (payscreens::replyMessage(reply) != "1") {
        showOutcome("PayFailureViewController", kit::Value::object());
        return;
    }
    const kit::Value body = info.contains("body") ? info["body"] : kit::Value::object();
    kit::Value outcome{{"orderId", payscreens::textOf(info, "out_trade_no")},
                       {"paidTime", reply.contains("paidTime") ? reply["paidTime"] : kit::Value()},
                       {"deviceName", payscreens::textOf(body, "deviceName")},
                       {"amount", payscreens::textOf(info, "total_fee")},
                       {"cardType", payscreens::textOf(body, "cardType")}};
    showOutcome("PaySucceedViewController", std::move(outcome));
}

void PaymentRoad::showOutcome(const char* identifier, kit::Value dict) {
    auto screen = kit::Storyboard::named("pay").instantiate(identifier);
    auto outcome = std::dynamic_pointer_cast<PayOutcomeViewController>(screen);
    if (!outcome) {
        kit::logf("storyboard pay has no scene %s", identifier);
        return;
    }
    outcome->dict = std::move(dict);
    if (auto navigation = screen_.navigationController()) {
        navigation->pushViewController(outcome, kit::Animated::Yes);
    }
}
