/*
 * Prepares a payment through the provider's app and checks what comes back. providerOrder fills a
 * kit::PaymentOrder from the payment settings and the screen's values, with orderBody as its
 * description, and signedOrderText appends a signature made with the signing key. On the way back,
 * isVerifiedPaymentOfThisMerchant accepts only status 9000, a signature that verifies under the
 * verification key, and fields from resultDictionary naming this partner and seller with success
 * "true". Values escaped with escapeValue on the way out are unescaped with unescapeValue when
 * read back.
 */
#include "app/pay/ProviderPayment.h"

#include <cstdio>

#include "app/AppSettings.h"
#include "app/pay/RSASHA1Signature.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "kit/store/Settings.h"

namespace {

// The fourteen entries of the result dictionary and the six of its order body.
constexpr const char* kResultKeys[] = {"partner",     "seller_id",      "out_trade_no", "subject",
                                       "body",        "total_fee",      "notify_url",   "service",
                                       "_input_charset", "payment_type", "return_url",  "it_b_pay",
                                       "show_url",    "success"};
// The same names, in the same order, that orderBody writes.
constexpr const char* kBodyKeys[] = {"cardType",   "deviceId", "deviceName",
                                     "chargeType", "orderId",  "userId"};
// The result fields the app writes through escapeValue.
constexpr const char* kEscapedResultKeys[] = {"out_trade_no", "subject"};

// The charge type of a payment through the provider's app.
constexpr const char* kProviderChargeType = "3";

constexpr char kHex[] = "0123456789ABCDEF";

std::string setting(const char* key) {
    return kit::Settings::shared().string(key).value_or("");
}

// The bytes that would split or end a value in the order text: "&", "=", "?" and quotes between
// fields, "-" between body entries, "%" itself so that unescapeValue restores it, and control
// bytes.
bool isStructural(unsigned char c) {
    return c == '%' || c == '&' || c == '"' || c == '-' || c == '=' || c == '?' || c < 0x20 ||
           c == 0x7F;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string withoutQuotes(std::string text) {
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    return text;
}

// A value as a format's "%@" would give it, with nothing for none.
std::string textOf(const kit::Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.get<std::string>() : kit::describe(value);
}

}  // namespace

// Only structural bytes are escaped, so "A-1&2" becomes "A%2D1%262"; letters, digits, blanks and
// non-ASCII bytes pass unchanged.
std::string ProviderPayment::escapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (!isStructural(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

std::string ProviderPayment::unescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // "%" and two hex digits of either case become one byte ("%2d" gives "-"); a "%" without
        // two hex digits after it is copied as it stands.
        if (value[i] == '%' && i + 2 < value.size()) {
            int high = hexValue(value[i + 1]);
            int low = hexValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

std::string ProviderPayment::deviceIdFor(const std::string& deviceName) {
    std::string deviceId;
    const auto& list = NBUserModel::sharedInstance().userCarListArray();
    if (!list) return deviceId;
    // Every entry is visited, so with duplicate device names the last match's id wins; no list or
    // no match gives an empty id.
    for (const kit::Value& entry : *list) {
        const kit::Value* name = kit::lookup(entry, "deviceName");
        if (!name || textOf(*name) != deviceName) continue;
        const kit::Value* id = kit::lookup(entry, "deviceId");
        deviceId = id ? textOf(*id) : std::string();
    }
    return deviceId;
}

// Entries are "name=value" joined by "-"; escaping each value keeps a "-" inside a value from
// starting a new entry. A missing user id is written empty.
std::string ProviderPayment::orderBody(const Values& values) {
    const std::string userId = NBUserModel::sharedInstance().userIDString().value_or("");
    return "cardType=" + escapeValue(values.cardType) +
           "-deviceId=" + escapeValue(deviceIdFor(values.deviceName)) +
           "-deviceName=" + escapeValue(values.deviceName) + "-chargeType=" + kProviderChargeType +
           "-orderId=" + escapeValue(values.orderId) + "-userId=" + escapeValue(userId);
}

kit::PaymentOrder ProviderPayment::providerOrder(const Values& values) {
    kit::PaymentOrder order;
    order.partner = setting(appsettings::kPayPartner);
    order.seller = setting(appsettings::kPaySeller);
    // The trade number and product name are escaped here and unescaped again in resultDictionary
    // through kEscapedResultKeys.
    order.tradeNO = escapeValue(values.orderId);
    order.productName = escapeValue(values.cardName);
    order.productDescription = orderBody(values);
    char fee[64];
    // Two decimals, so a price of 12.5 is written "12.50".
    std::snprintf(fee, sizeof fee, "%.2f", kit::doubleValue(values.price));
    order.amount = fee;
    order.notifyURL = setting(appsettings::kPayNotifyURL);
    return order;
}

std::optional<std::string> ProviderPayment::doRsa(std::string_view orderText) {
    std::string key = setting(appsettings::kPaySigningKey);
    auto signature = RSASHA1Signature::sign(key, orderText);
    // The local copy of the signing key is overwritten right after use, before either return.
    std::fill(key.begin(), key.end(), '\0');
    if (!signature) return std::nullopt;
    std::string encoded;
    // Every signature byte that is not an ASCII letter or digit is percent-escaped, so "+", "/"
    // and "=" become "%2B", "%2F" and "%3D" inside the quoted sign value.
    for (unsigned char c : *signature) {
        if (isAsciiLetterOrDigit(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

std::optional<std::string> ProviderPayment::signedOrderText(std::string_view orderText) {
    auto signature = doRsa(orderText);
    // A failed signature gives none, so no unsigned order text is produced.
    if (!signature) return std::nullopt;
    return std::string(orderText) + "&sign=\"" + *signature + "\"&sign_type=\"RSA\"";
}

bool ProviderPayment::isSignatureValid(const AlixPayResult& result) {
    const std::string key = setting(appsettings::kPayVerificationKey);
    // An empty verification key counts as invalid without trying to verify.
    return !key.empty() && RSASHA1Signature::verify(key, result.resultString, result.signString);
}

bool ProviderPayment::isVerifiedPaymentOfThisMerchant(const AlixPayResult& result) {
    if (result.statusCode != 9000 || !isSignatureValid(result)) return false;
    // A valid signature proves the provider wrote the text; the text must also be a completed
    // payment to this merchant.
    const kit::Value fields = resultDictionary(result);
    const std::string partner = setting(appsettings::kPayPartner);
    const std::string seller = setting(appsettings::kPaySeller);
    // Empty partner or seller settings reject the result, so an empty field in the result never
    // matches an unconfigured setting.
    return !partner.empty() && !seller.empty() && fields["partner"] == partner &&
           fields["seller_id"] == seller && fields["success"] == "true";
}

kit::Value ProviderPayment::resultDictionary(const AlixPayResult& result) {
    kit::Value dictionary = kit::Value::object();
    for (const char* key : kResultKeys) {
        dictionary[key] = withoutQuotes(Tools::jiexi_webaddress(key, result.resultString));
    }
    for (const char* key : kEscapedResultKeys) {
        dictionary[key] = unescapeValue(dictionary[key].get<std::string>());
    }
    const std::string body = dictionary["body"].get<std::string>();
    kit::Value bodyDictionary = kit::Value::object();
    for (const char* key : kBodyKeys) {
        // The body text is split into its six entries, each unescaped, and the body string is
        // replaced by an object of them.
        bodyDictionary[key] = unescapeValue(Tools::jiexi1_webaddress(key, body));
    }
    dictionary["body"] = bodyDictionary;
    return dictionary;
}
