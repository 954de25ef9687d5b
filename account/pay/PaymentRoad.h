#pragma once
// A payment through the provider's app, as both paying screens make it: the signed provider
// order handed to the payment client, the two ways its result comes back (the client's result
// operation, and the verified hand-back that the application posts as "paySusses"), the recharge
// report to the server and the outcome screen it leads to, pushed on the paying screen's stack.
//
// Each paying screen owns one road. The road reports only the orders its screen handed to the
// payment client ("out_trade_no" equal to one of them), and each of those once: a result that
// comes back again, by either way, reports nothing new. A verified completed payment reported
// through the result operation is reported like a handed-back one; the result operation shows
// its verified-success alert only for an order of this screen, never for another order's
// result played back to it.
//
// A report that cannot be sent (no network) opens the failure screen with the order number, so
// a payment taken never goes unseen. A report sent whose answer is lost may have been credited:
// the road then asks the server for the order's state in the user's order list and opens the
// success or failure screen from that; when that cannot be learnt either, an alert says that the
// result is not known yet and that the order list will show it. Main thread only.
#include <functional>
#include <set>
#include <string>

#include "app/pay/ProviderPayment.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/services/PaymentClient.h"
#include "kit/ui/ViewController.h"

class PaymentRoad {
public:
    // Where the report goes: a path relative to the server's base address, or the base address
    // written in front of it.
    enum class ReportAddress { Relative, Absolute };

    PaymentRoad(kit::ViewController& screen, ReportAddress address);

    // Builds, signs and hands over the provider order of `values`; `result` is the screen's
    // result operation. A signing key that cannot be read starts nothing and shows the alert
    // kSigningFailure; answers whether the payment was handed over.
    bool start(const ProviderPayment::Values& values, const kit::PaymentClient::Result& result);

    // The result operation's work (the text the payment client answers).
    void paymentResult(const std::string& resultText);
    // The observer of "paySusses".
    void paySusses(const kit::Notification& notification);

    static constexpr const char* kSigningFailure = "订单签名失败，无法发起支付";
    // The alert of a report whose outcome could not be learnt; "%s" is the order number.
    static constexpr const char* kOutcomeUnknownTitle = "充值结果待确认";
    static constexpr const char* kOutcomeUnknownFormat =
        "暂时无法确认订单%s的充值结果，请勿重复支付。稍后可在订单列表中查看该订单的状态。";
    static std::string outcomeUnknownText(const std::string& orderId);

private:
    // Reports the payment described by `info` (the result dictionary) when it is one of this
    // screen's orders not reported yet.
    void reportOnce(const kit::Value& info);
    void handleRechargeReportReply(const kit::Value& reply, const kit::Value& info);
    // The report's answer was lost: the order's state from the order list decides.
    void askOrderState(const kit::Value& info);
    void handleOrderListReply(const kit::Value& reply, const kit::Value& info);
    void showOutcomeUnknown(const std::string& orderId);
    void showOutcome(const char* identifier, kit::Value dict);
    static void alert(const std::string& message, const std::string& title = {});

    kit::ViewController& screen_;
    ReportAddress address_;
    std::set<std::string> paying_;
    std::set<std::string> reported_;
    kit::WeakPtrFactory<PaymentRoad> weakFactory_{this};
};
