/*
 * Carries one provider payment from the signed order to an outcome screen. start records the order
 * number in paying_ and hands the signed text to the payment client. paymentResult and paySusses
 * both end in reportOnce, which lets each recorded order through once by marking it in reported_.
 * The report's reply, or the order list's state when that reply is lost, picks the success screen,
 * the failure screen or the unknown-result alert. Each network answer holds a weak pointer to the
 * road, so one that arrives after the road is gone is dropped.
 */
#include "account/pay/PaymentRoad.h"

#include <memory>
#include <utility>

#include "account/pay/PayOutcomeViewController.h"
#include "account/pay/PayScreens.h"
#include "app/net/NBRequest.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "kit/core/Log.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"

namespace {

// The order's details that a payment result carries back ("body"); an empty record without them.
kit::Value bodyOf(const kit::Value& info) {
    return info.contains("body") ? info["body"] : kit::Value::object();
}

// What the success screen shows of the payment `info`, paid at `paidTime`.
kit::Value paidOutcome(const kit::Value& info, kit::Value paidTime) {
    const kit::Value body = bodyOf(info);
    // orderId and amount are read from the result's top level, and deviceName and cardType from
    // its body.
    return kit::Value{{"orderId", payscreens::textOf(info, "out_trade_no")},
                      {"paidTime", std::move(paidTime)},
                      {"deviceName", payscreens::textOf(body, "deviceName")},
                      {"amount", payscreens::textOf(info, "total_fee")},
                      {"cardType", payscreens::textOf(body, "cardType")}};
}

}  // namespace

PaymentRoad::PaymentRoad(kit::ViewController& screen, ReportAddress address)
    : screen_(screen), address_(address) {}

void PaymentRoad::alert(const std::string& message, const std::string& title) {
    auto alertView = std::make_shared<kit::AlertView>(title, message, std::weak_ptr<kit::AlertViewDelegate>(),
                                                      "确定", std::vector<std::string>{});
    alertView->show();
}

bool PaymentRoad::start(const ProviderPayment::Values& values, const kit::PaymentClient::Result& result) {
    const kit::PaymentOrder order = ProviderPayment::providerOrder(values);
    const auto text = ProviderPayment::signedOrderText(order.description());
    // When signing fails, no order is recorded and nothing reaches the payment client, so a later
    // result for that order is not reported.
    if (!text) {
        kit::log("支付订单签名失败：签名密钥无法读取");
        alert(kSigningFailure);
        return false;
    }
    // The order is recorded before the hand-over, so paymentResult and reportOnce recognise its
    // result whenever it comes back.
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
    // Any other status code shows the failure alert with the result and sign texts, and reports
    // nothing.
    if (result->statusCode != 9000) {
        alert("交易失败" + result->resultString + "," + result->signString);
        return;
    }
    // Only a completed payment to this merchant, signed by the provider, counts; anything else
    // with this status shows nothing.
    if (!ProviderPayment::isVerifiedPaymentOfThisMerchant(*result)) return;
    // A genuine result of another order (played back to this screen) is not this payment's.
    const kit::Value info = ProviderPayment::resultDictionary(*result);
    if (!paying_.count(payscreens::textOf(info, "out_trade_no"))) return;
    alert("验证签名成功，交易结果无篡改" + result->resultString + "," + result->signString);
    reportOnce(info);
}

void PaymentRoad::paySusses(const kit::Notification& notification) {
    // The notification's userInfo is taken as the result dictionary; reportOnce drops it when it
    // is not an object.
    reportOnce(notification.userInfo);
}

void PaymentRoad::reportOnce(const kit::Value& info) {
    if (!info.is_object()) return;
    const std::string orderId = payscreens::textOf(info, "out_trade_no");
    // The order is marked before the request goes out, so a second arrival while the report is in
    // flight reports nothing too. The mark stays whatever the reply is.
    if (!paying_.count(orderId) || reported_.count(orderId)) return;
    reported_.insert(orderId);

    const kit::Value body = bodyOf(info);
    std::string text = NBRequest::text("cardAction", "onelineRechargeDevice",
                                       {{"cardType", payscreens::textOf(body, "cardType")},
                                        {"deviceId", payscreens::textOf(body, "deviceId")},
                                        {"deviceName", payscreens::textOf(body, "deviceName")},
                                        {"paidAmount", payscreens::textOf(info, "total_fee")},
                                        {"chargeType", payscreens::textOf(body, "chargeType")},
                                        {"orderId", orderId},
                                        {"userId", payscreens::textOf(body, "userId")}});
    // Relative keeps the path as NBRequest builds it; Absolute writes the base address in front of
    // it.
    if (address_ == ReportAddress::Absolute) text = TWNetWork::sharedInstance().baseURL() + text;

    // The money has been taken: a report that cannot go out shows the failure screen with the
    // order number instead of nothing.
    if (RZReachabilityManager::sharedManager().status() == RZReachabilityManager::Status::NotReachable) {
        showOutcome("PayFailureViewController", kit::Value{{"orderId", orderId}});
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        text,
        [weak, info](const kit::Value& reply) {
            if (auto* self = weak.get()) self->handleRechargeReportReply(reply, info);
        },
        [weak, info](const kit::HttpError&) {
            // The report may have reached the server and been credited: its answer is lost, not
            // a refusal.
            if (auto* self = weak.get()) self->askOrderState(info);
        });
}

std::string PaymentRoad::outcomeUnknownText(const std::string& orderId) {
    const std::string_view format = kOutcomeUnknownFormat;
    // The format is cut at its first "%s" and the order number is put in its place. For order "A7"
    // the text is the part before "%s", then "A7", then everything after those two characters.
    const size_t at = format.find("%s");
    std::string text;
    text.reserve(format.size() + orderId.size());
    text.append(format.substr(0, at)).append(orderId).append(format.substr(at + 2));
    return text;
}

void PaymentRoad::showOutcomeUnknown(const std::string& orderId) {
    alert(outcomeUnknownText(orderId), kOutcomeUnknownTitle);
}

void PaymentRoad::askOrderState(const kit::Value& info) {
    const std::string orderId = payscreens::textOf(info, "out_trade_no");
    // Without a network the order list cannot be asked either, so the unknown-result alert shows
    // at once.
    if (RZReachabilityManager::sharedManager().status() == RZReachabilityManager::Status::NotReachable) {
        showOutcomeUnknown(orderId);
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    // The list is asked for by the userId in the result's body, and the order is then looked for
    // in it by number.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("orderAction", "listOrder",
                        {{"userId", payscreens::textOf(bodyOf(info), "userId")}}),
        [weak, info](const kit::Value& reply) {
            if (auto* self = weak.get()) self->handleOrderListReply(reply, info);
        },
        [weak, orderId](const kit::HttpError&) {
            if (auto* self = weak.get()) self->showOutcomeUnknown(orderId);
        });
}

void PaymentRoad::handleOrderListReply(const kit::Value& reply, const kit::Value& info) {
    const std::string orderId = payscreens::textOf(info, "out_trade_no");
    // The list counts only when the reply's message is "1". Otherwise it is null and the status
    // stays empty, which ends in the unknown-result alert.
    const kit::Value* list = payscreens::replyMessage(reply) == "1" ? kit::lookup(reply, "list") : nullptr;
    // The order's state as the list gives it: only a text or a whole number counts, and an order
    // listed more than once with different states says nothing.
    const kit::Value* entry = nullptr;
    std::string status;
    bool conflicting = false;
    if (list && list->is_array()) {
        for (const kit::Value& candidate : *list) {
            if (!candidate.is_object() ||
                payscreens::orderText(kit::lookup(candidate, "orderId")) != orderId) {
                continue;
            }
            const std::string candidateStatus = payscreens::orderText(kit::lookup(candidate, "status"));
            // Each matching entry overwrites entry and status. For example, statuses "1" then "1"
            // keep "1", while "1" then "0" mark the order as conflicting.
            if (entry && candidateStatus != status) conflicting = true;
            entry = &candidate;
            status = candidateStatus;
        }
    }
    if (conflicting) status.clear();
    // status can be "1" only after a matching entry was found, so *entry below is set.
    if (status == "1") {
        // Paid: the server took the report.
        kit::Value outcome = paidOutcome(info, payscreens::entryOf(*entry, "paidTime"));
        // When the listed entry has no paidTime, the key is dropped rather than kept as null.
        if (outcome["paidTime"].is_null()) outcome.erase("paidTime");
        showOutcome("PaySucceedViewController", std::move(outcome));
    } else if (status == "0" || status == "4") {
        // Still unpaid (or cancelled): the report was not taken.
        showOutcome("PayFailureViewController", kit::Value{{"orderId", orderId}});
    } else {
        // Not in the list, under review, or no usable list: not known yet.
        showOutcomeUnknown(orderId);
    }
}

void PaymentRoad::handleRechargeReportReply(const kit::Value& reply, const kit::Value& info) {
    if (payscreens::replyMessage(reply) != "1") {
        // A refused report opens the failure screen with an empty record, unlike the no-network
        // case, which passes the order number.
        showOutcome("PayFailureViewController", kit::Value::object());
        return;
    }
    // The paid time comes from the report's reply; when the reply has none, it is a null value.
    showOutcome("PaySucceedViewController",
                paidOutcome(info, reply.contains("paidTime") ? reply["paidTime"] : kit::Value()));
}

void PaymentRoad::showOutcome(const char* identifier, kit::Value dict) {
    // The scene has to be a PayOutcomeViewController; any other scene is logged and nothing is
    // shown.
    auto screen = kit::Storyboard::named("pay").instantiate(identifier);
    auto outcome = std::dynamic_pointer_cast<PayOutcomeViewController>(screen);
    if (!outcome) {
        kit::logf("storyboard pay has no scene %s", identifier);
        return;
    }
    outcome->dict = std::move(dict);
    // When the screen is outside a navigation stack, dict is set on the new screen but nothing is
    // pushed.
    if (auto navigation = screen_.navigationController()) {
        navigation->pushViewController(outcome, kit::Animated::Yes);
    }
}
