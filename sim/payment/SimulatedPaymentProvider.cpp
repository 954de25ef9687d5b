/*
 * Plays the payment provider for a merchant app. pay() splits the signed order text, checks the
 * merchant's partner and RSA-SHA1 signature, and picks an answer from the next scenario, which is
 * used once. It then records the payment and passes the result JSON to deliver(), which posts it
 * to the run loop either to the caller's callback or as a URL the application receives. Only the
 * payment log is guarded by mutex_; the next scenario, the replay result and the stranger key are
 * used without the lock.
 */
#include "sim/payment/SimulatedPaymentProvider.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>

#include "app/net/NBRequest.h"
#include "app/pay/RSASHA1Signature.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Value.h"
#include "kit/services/Application.h"

namespace sim {

namespace {

constexpr const char* kOtherPartner = "2088000000000000";
constexpr const char* kOtherSeller = "shop@another-merchant.example";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each %XY whose two digits are hex and copies everything else unchanged, so ab%2Bc
// becomes ab+c while a stray % or %zz passes through.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The order text and its signature, split at the last &sign="...": the merchant writes
// <order text>&sign="<signature>"&sign_type="RSA".
struct SignedOrder {
    std::string text;
    std::string signature;
};

std::optional<SignedOrder> splitSignedOrder(const std::string& signedText) {
    static constexpr std::string_view kSign = "&sign=\"";
    static constexpr std::string_view kSignType = "\"&sign_type=\"RSA\"";
    // Searching from the end keeps a sign=" earlier in the order text from splitting it, and the
    // sign_type trailer must then end the text exactly. For x="1"&sign="ab%2B"&sign_type="RSA" the
    // text is x="1" and the signature is ab+.
    const size_t signAt = signedText.rfind(kSign);
    if (signAt == std::string::npos) return std::nullopt;
    const size_t typeAt = signedText.find(kSignType, signAt);
    if (typeAt == std::string::npos || typeAt + kSignType.size() != signedText.size()) return std::nullopt;
    return SignedOrder{signedText.substr(0, signAt),
                       percentDecoded(std::string_view(signedText)
                                          .substr(signAt + kSign.size(), typeAt - signAt - kSign.size()))};
}

// The fields key="value" of an order text.
std::map<std::string, std::string> fieldsOf(const std::string& text) {
    // Splits at every & and at the first = of each piece, strips one pair of surrounding quotes,
    // and skips pieces without =. A repeated key keeps its first value because emplace does not
    // overwrite, so a="1"&b=2& gives a→1 and b→2.
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string_view pair = std::string_view(text).substr(start, end - start);
        size_t equals = pair.find('=');
        if (equals != std::string_view::npos) {
            std::string_view value = pair.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            fields.emplace(std::string(pair.substr(0, equals)), std::string(value));
        }
        start = end + 1;
    }
    return fields;
}

// `text` with the value of `key` replaced.
std::string withField(std::string text, const std::string& key, const std::string& value) {
    const std::string opening = key + "=\"";
    // The key matches only at the start or right after an &, so partner is not found inside
    // xpartner. Only the first match is replaced, and the text comes back unchanged when the key
    // or its closing quote is missing.
    size_t at = text.rfind(opening, 0) == 0 ? 0 : text.find("&" + opening);
    if (at == std::string::npos) return text;
    const size_t valueStart = text.find('"', at) + 1;
    const size_t valueEnd = text.find('"', valueStart);
    if (valueEnd == std::string::npos) return text;
    return text.replace(valueStart, valueEnd - valueStart, value);
}

// Makes a new RSA key unrelated to the configured ones and returns its Base64 PKCS #8 text, or an
// empty string when generation or encoding fails.
std::string freshPrivateKey() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (!key) return {};
    std::string base64;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    unsigned char* der = nullptr;
    const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
    if (length > 0) {
        base64 = RSASHA1Signature::base64Encode({reinterpret_cast<char*>(der), static_cast<size_t>(length)});
    }
    // Zeroes the private key bytes before freeing them; after a failed encoding the length passed
    // is 0.
    OPENSSL_clear_free(der, length > 0 ? static_cast<size_t>(length) : 0);
    PKCS8_PRIV_KEY_INFO_free(info);
    EVP_PKEY_free(key);
    return base64;
}

}  // namespace

SimulatedPaymentProvider::SimulatedPaymentProvider(Config config) : config_(std::move(config)) {}

SimulatedPaymentProvider::~SimulatedPaymentProvider() = default;

void SimulatedPaymentProvider::setNextPayment(Scenario scenario, Route route) {
    nextScenario_ = scenario;
    nextRoute_ = route;
}

std::string SimulatedPaymentProvider::resultJSON(int status, const std::string& message,
                                                 const std::string& resultText) {
    const kit::Value json{
        {"memo", {{"ResultStatus", std::to_string(status)}, {"memo", message}, {"result", resultText}}},
        {"requestType", "safepay"}};
    return json.dump();
}

std::string SimulatedPaymentProvider::signedResult(const std::string& text, const std::string& key) const {
    const auto signature = RSASHA1Signature::sign(key, text);
    // If signing fails, the sign value is empty but the trailer keeps the same layout.
    return text + "&sign_type=\"RSA\"&sign=\"" + signature.value_or("") + "\"";
}

const std::string& SimulatedPaymentProvider::strangerKey() {
    // The key is generated on first use and cached; after a failed generation the cache stays
    // empty and the next call tries again.
    if (strangerKey_.empty()) strangerKey_ = freshPrivateKey();
    return strangerKey_;
}

std::vector<SimulatedPaymentProvider::Payment> SimulatedPaymentProvider::payments() const {
    std::lock_guard lock(mutex_);
    return payments_;
}

bool SimulatedPaymentProvider::hasCompletedPayment(const std::string& tradeNo,
                                                   const std::string& totalFee) const {
    return hasCompletedTrade(tradeNo, &totalFee);
}

bool SimulatedPaymentProvider::hasCompletedTrade(const std::string& tradeNo,
                                                 const std::string* totalFee) const {
    std::lock_guard lock(mutex_);
    // Only entries with a trade number count. Only completed Success, ChangedText, WrongSigner and
    // AnotherMerchant payments set one, so refusals and Replay answers never block a later payment
    // of the same trade.
    for (const Payment& payment : payments_) {
        if (!payment.tradeNo.empty() && payment.tradeNo == tradeNo &&
            (!totalFee || payment.totalFee == *totalFee)) {
            return true;
        }
    }
    return false;
}

void SimulatedPaymentProvider::pay(const std::string& signedOrderText, const std::string& appScheme,
                                   Result result) {
    Payment payment;
    payment.scenario = nextScenario_;
    payment.route = nextRoute_;
    // Resetting happens before the order is read, so a setNextPayment setting is spent on this
    // call even when the order is refused.
    nextScenario_ = Scenario::Success;
    nextRoute_ = Route::HandBack;

    const auto order = splitSignedOrder(signedOrderText);
    std::map<std::string, std::string> fields;
    if (order) {
        payment.orderText = order->text;
        fields = fieldsOf(order->text);
        // Valid only when a partner is configured, the order names that partner, and the signature
        // verifies over the order text without its sign trailer.
        payment.merchantSignatureValid =
            !config_.merchantPartner.empty() && fields["partner"] == config_.merchantPartner &&
            RSASHA1Signature::verify(config_.merchantVerificationKey, order->text, order->signature);
    }

    std::string json;
    if (!payment.merchantSignatureValid) {
        payment.status = 4000;
        json = resultJSON(4000, "订单信息有误", "");
    } else if (hasCompletedTrade(fields["out_trade_no"])) {
        // A trade is paid once: the provider takes no money for it again.
        payment.status = 4000;
        json = resultJSON(4000, kTradePaidMessage, "");
    } else {
        switch (payment.scenario) {
        case Scenario::Cancel:
            payment.status = 6001;
            json = resultJSON(6001, "用户中途取消", "");
            break;
        case Scenario::Failure:
            payment.status = 4000;
            json = resultJSON(4000, "订单支付失败", "");
            break;
        case Scenario::Replay:
            // Replay returns the last Success JSON verbatim with status 9000 but records no trade
            // number.
            if (lastCompletedJSON_) {
                payment.status = 9000;
                json = *lastCompletedJSON_;
            } else {
                payment.status = 4000;
                json = resultJSON(4000, "订单支付失败", "");
            }
            break;
        case Scenario::Success:
        case Scenario::ChangedText:
        case Scenario::WrongSigner:
        case Scenario::AnotherMerchant: {
            // The money is taken; what comes back depends on the scenario.
            payment.status = 9000;
            // order is engaged here, since merchantSignatureValid can only be true when splitting
            // succeeded.
            payment.tradeNo = fields["out_trade_no"];
            payment.totalFee = fields["total_fee"];
            std::string text = order->text + "&success=\"true\"";
            std::string resultText;
            if (payment.scenario == Scenario::AnotherMerchant) {
                // Both fields are rewritten before signing, so the signature verifies while the
                // text names another merchant.
                text = withField(withField(text, "partner", kOtherPartner), "seller_id", kOtherSeller);
            }
            if (payment.scenario == Scenario::WrongSigner) {
                resultText = signedResult(text, strangerKey());
            } else {
                resultText = signedResult(text, config_.providerSigningKey);
            }
            if (payment.scenario == Scenario::ChangedText) {
                // This is applied after signing, so the signature no longer matches; withField
                // changes the first total_fee, which is the order's own field.
                resultText = withField(resultText, "total_fee", "0.01");
            }
            json = resultJSON(9000, "", resultText);
            // Only a properly signed Success answer becomes the one a later Replay returns.
            if (payment.scenario == Scenario::Success) lastCompletedJSON_ = json;
            break;
        }
        }
    }
    // The route is copied because payment is moved into the log below.
    const Route route = payment.route;
    {
        std::lock_guard lock(mutex_);
        payments_.push_back(std::move(payment));
    }
    deliver(json, route, appScheme, std::move(result));
}

void SimulatedPaymentProvider::deliver(const std::string& json, Route route, const std::string& appScheme,
                                       Result result) {
    if (route == Route::Callback) {
        // Posting delays the answer until after pay() returns, and json is copied into the task
        // because the caller's string belongs to pay().
        kit::RunLoop::post([json, result = std::move(result)] {
            if (result) result(json);
        });
        return;
    }
    const std::string url = appScheme + "://" + config_.callbackHost + "/?" + NBRequest::escape(json);
    kit::RunLoop::post([url, source = config_.sourceApplication] {
        kit::Application::shared().receiveURL(url, source);
    });
}

}  // namespace sim
