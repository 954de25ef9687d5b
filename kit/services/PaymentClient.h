#pragma once
// The payment provider's client as the phone's payment library offers it: an order object that
// writes the provider's order string, and a pay operation that takes the signed order text, the
// app's URL scheme and a result operation. The provider answers in one of two ways: through the
// result operation, with a result text, or by handing a URL back to the app (scheme://host/?...),
// which arrives through Application::receiveURL as a URL from the provider's app.
//
// Nothing leaves the machine: who takes the payment is the installed PaymentProvider (the
// simulated provider in tests and the demo). Without one, the result operation hears the
// provider's failure status 4000 from the run loop. The order text is never logged (it names
// the merchant); the client keeps no copy of it.
//
// Main thread only; the result operation runs from the run loop, after pay() has returned.
#include <functional>
#include <memory>
#include <string>

#include "kit/core/WeakPtr.h"

namespace kit {

// The provider's order, written out as its order string: pairs key="value" joined by "&", in
// this order: partner, seller_id, out_trade_no, subject, body, total_fee, notify_url, service,
// _input_charset, payment_type, return_url, it_b_pay, show_url. Values are written as they are:
// the caller keeps quotes and "&" out of them.
struct PaymentOrder {
    std::string partner;
    std::string seller;
    std::string tradeNO;
    std::string productName;
    std::string productDescription;
    std::string amount;
    std::string notifyURL;
    std::string service = "mobile.securitypay.pay";
    std::string inputCharset = "utf-8";
    std::string paymentType = "1";
    std::string returnURL = "m.alipay.com";
    // The order is valid for one day.
    std::string itBPay = "1d";
    std::string showURL = "m.alipay.com";

    std::string description() const;
};

// The one who takes a payment: checks the merchant's signature over the order text and answers
// through `result` or by handing a URL back to the app. Called on the main thread.
class PaymentProvider {
public:
    using Result = std::function<void(const std::string& resultText)>;
    virtual ~PaymentProvider() = default;
    virtual void pay(const std::string& signedOrderText, const std::string& appScheme,
                     Result result) = 0;
};

class PaymentClient {
public:
    using Result = PaymentProvider::Result;

    // The status text the result operation hears when no provider is installed.
    static constexpr const char* kNoProviderResult =
        R"({"memo":{"ResultStatus":"4000","memo":"支付服务不可用","result":""}})";

    static PaymentClient& shared();

    // Hands the signed order text to the provider. `result` hears the provider's result text,
    // when the provider answers that way.
    void pay(const std::string& signedOrderText, const std::string& appScheme, Result result);

    // The pay operation with a result operation of a target held weakly: a result for a target
    // that is gone is dropped.
    template <typename T>
    void pay(const std::string& signedOrderText, const std::string& appScheme,
             void (T::*result)(const std::string&), WeakPtr<T> target) {
        pay(signedOrderText, appScheme, [target, result](const std::string& text) {
            if (auto* self = target.get()) (self->*result)(text);
        });
    }

    // The provider in use; none restores "no provider".
    void setProvider(std::shared_ptr<PaymentProvider> provider) { provider_ = std::move(provider); }
    const std::shared_ptr<PaymentProvider>& provider() const { return provider_; }

    // How many payments were handed over since the last reset.
    int paymentsStarted() const { return started_; }

    // For tests: no provider, nothing counted.
    void reset();

private:
    std::shared_ptr<PaymentProvider> provider_;
    int started_ = 0;
};

}  // namespace kit
