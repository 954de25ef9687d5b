#pragma once
// The payment provider as its app plays it on the phone, for the tests and the program: it takes
// the merchant's signed order text, checks the signature with the merchant's public key, and
// answers a result signed with the provider's own key, either through the payment client's
// result operation or as a URL handed back to the app from the provider's app
// (kit::Application::receiveURL with the provider's source application).
//
// The result is the JSON text the provider's result parser reads:
//     {"memo": {"ResultStatus": "<status>", "memo": "<message>", "result": "<result text>"},
//      "requestType": "safepay"}
// where the result text of a completed payment is the order's fields, then success="true",
// then &sign_type="RSA"&sign="<Base64 signature>". The hand-back URL is
//     <app scheme>://<callback host>/?<that JSON, percent-escaped>
//
// What the next payment meets is a scenario, set with setNextPayment and used once; then the
// provider goes back to a completed payment handed back as a URL:
//   Success          the payment completes (status 9000), properly signed
//   Cancel           the user cancels in the provider's app (6001)
//   Failure          the payment fails (4000)
//   ChangedText      completes, but the result text is changed after signing (total_fee 0.01)
//   WrongSigner      completes, signed with a key that is not the provider's
//   Replay           the last completed result handed out before is answered again
//   AnotherMerchant  a completed payment, properly signed, but of another merchant
// An order whose merchant signature does not verify, or that names another partner than the
// merchant the provider knows, fails (4000) whatever the scenario; nothing is paid. So does an
// order whose trade the provider has already been paid for (a trade is paid once), answered
// with kTradePaidMessage.
//
// Keys are Base64 DER texts as the settings hold them. Main thread only (but for
// hasCompletedPayment and payments); answers come from the
// run loop, after pay() has returned.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/PaymentClient.h"

namespace sim {

class SimulatedPaymentProvider : public kit::PaymentProvider {
public:
    enum class Scenario { Success, Cancel, Failure, ChangedText, WrongSigner, Replay, AnotherMerchant };
    enum class Route { HandBack, Callback };

    struct Config {
        // The provider's RSA private key (PKCS #8), whose public half the app verifies with.
        std::string providerSigningKey;
        // The merchant the provider knows: its partner id and RSA public key (SubjectPublicKeyInfo).
        std::string merchantPartner;
        std::string merchantVerificationKey;
        // The host of the hand-back URL and the provider app's identifier as its source.
        std::string callbackHost = "safepay";
        std::string sourceApplication = "com.alipay.iphoneclient";
    };

    // One payment as the provider saw it.
    struct Payment {
        std::string orderText;
        bool merchantSignatureValid = false;
        Scenario scenario = Scenario::Success;
        Route route = Route::HandBack;
        int status = 0;
        // The trade number and amount of a payment that completed (money taken); empty otherwise.
        std::string tradeNo;
        std::string totalFee;
    };

    static constexpr const char* kTradePaidMessage = "该笔订单已经支付，请勿重复付款";

    explicit SimulatedPaymentProvider(Config config);
    ~SimulatedPaymentProvider() override;

    void setNextPayment(Scenario scenario, Route route = Route::HandBack);

    void pay(const std::string& signedOrderText, const std::string& appScheme, Result result) override;

    std::vector<Payment> payments() const;
    // Whether the provider took `totalFee` for the trade `tradeNo` (as the order text wrote them).
    // Safe from any thread: the stand-in server asks from its worker threads.
    bool hasCompletedPayment(const std::string& tradeNo, const std::string& totalFee) const;

    // The result JSON text for a status, message and result text.
    static std::string resultJSON(int status, const std::string& message, const std::string& resultText);

private:
    std::string signedResult(const std::string& text, const std::string& key) const;
    // Whether a payment of the trade `tradeNo` has completed (money taken), of `totalFee` when
    // one is given.
    bool hasCompletedTrade(const std::string& tradeNo, const std::string* totalFee = nullptr) const;
    const std::string& strangerKey();
    void deliver(const std::string& json, Route route, const std::string& appScheme, Result result);

    Config config_;
    Scenario nextScenario_ = Scenario::Success;
    Route nextRoute_ = Route::HandBack;
    mutable std::mutex mutex_;
    std::vector<Payment> payments_;
    std::optional<std::string> lastCompletedJSON_;
    std::string strangerKey_;
};

}  // namespace sim
