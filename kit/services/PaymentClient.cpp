/*
 * Writes the order string and routes each payment either to the installed provider or to a posted
 * failure result. The counter and provider are plain members, used from the main thread.
 */
#include "kit/services/PaymentClient.h"

#include "kit/core/RunLoop.h"

namespace kit {

std::string PaymentOrder::description() const {
    // The array fixes the key order, and pointers avoid copying the values.
    const std::pair<const char*, const std::string*> fields[] = {
        {"partner", &partner},           {"seller_id", &seller},       {"out_trade_no", &tradeNO},
        {"subject", &productName},       {"body", &productDescription}, {"total_fee", &amount},
        {"notify_url", &notifyURL},      {"service", &service},        {"_input_charset", &inputCharset},
        {"payment_type", &paymentType},  {"return_url", &returnURL},   {"it_b_pay", &itBPay},
        {"show_url", &showURL},
    };
    std::string text;
    for (const auto& field : fields) {
        // A separator goes before every pair but the first. Empty values still appear, as
        // partner="".
        if (!text.empty()) text.push_back('&');
        text += field.first;
        text += "=\"";
        text += *field.second;
        text.push_back('"');
    }
    return text;
}

PaymentClient& PaymentClient::shared() {
    static PaymentClient client;
    return client;
}

void PaymentClient::pay(const std::string& signedOrderText, const std::string& appScheme,
                        Result result) {
    // Payments are counted even when no provider is installed.
    ++started_;
    if (provider_) {
        provider_->pay(signedOrderText, appScheme, std::move(result));
        return;
    }
    // Posting the failure makes it run after pay() returns. An empty std::function is skipped.
    RunLoop::post([result = std::move(result)] {
        if (result) result(kNoProviderResult);
    });
}

void PaymentClient::reset() {
    provider_.reset();
    started_ = 0;
}

}  // namespace kit
