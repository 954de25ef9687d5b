#pragma once
// The merchant's side of a payment through the provider's app: the provider order written from
// a paying screen's four values and the payment settings, its RSA-SHA1 signature with the
// merchant's key, the text handed to the payment client, and the check of a result the provider
// answers (its signature with the provider's key, this merchant, a completed payment) together
// with the result dictionary the payment screens read.
//
// Field values that come from the server or the user (the order id, the card's name and every
// value of the order body) are written through escapeValue, which turns the characters that
// carry the order text's and the body's structure ('%', '&', '"', '-', '=', '?' and control
// characters) into "%" and two uppercase hexadecimal digits; the result dictionary undoes it.
// A value holding none of them is written unchanged.
//
// Keys are read from the settings when they are used and kept in memory only; nothing here logs
// a key, an order text or a signature.
#include <optional>
#include <string>
#include <string_view>

#include "app/pay/AlixPayResult.h"
#include "kit/core/Value.h"
#include "kit/services/PaymentClient.h"

class ProviderPayment {
public:
    ProviderPayment() = delete;

    // The app's URL scheme, by which the provider's app hands the result back.
    static constexpr const char* kAppScheme = "NuBrisa";

    // What a paying screen starts a payment with.
    struct Values {
        std::string orderId;
        std::string cardType;
        // The card type's name; empty when the code has none.
        std::string cardName;
        std::string deviceName;
        // The price in yuan as the screen shows it (a number or its text).
        kit::Value price;
    };

    static std::string escapeValue(std::string_view value);
    // Undoes escapeValue; a "%" not followed by two hexadecimal digits stays as it is.
    static std::string unescapeValue(std::string_view value);

    // The "deviceId" of the last vehicle-list entry whose "deviceName" is `deviceName`; empty when
    // none is.
    static std::string deviceIdFor(const std::string& deviceName);

    // "cardType=..-deviceId=..-deviceName=..-chargeType=3-orderId=..-userId=..", each value
    // escaped.
    static std::string orderBody(const Values& values);

    // The provider order of `values` with the merchant settings.
    static kit::PaymentOrder providerOrder(const Values& values);

    // The signature text of `orderText`: the Base64 RSA-SHA1 signature with the merchant's
    // signing key, every byte but ASCII letters and digits written as "%XX". None when the key
    // cannot be read.
    static std::optional<std::string> doRsa(std::string_view orderText);

    // The order text followed by &sign="<signature>"&sign_type="RSA"; none when it cannot be
    // signed.
    static std::optional<std::string> signedOrderText(std::string_view orderText);

    // The result's signature verifies over its signed text with the provider's key.
    static bool isSignatureValid(const AlixPayResult& result);
    // Status 9000, a valid signature, this merchant's partner id and seller account, and
    // "success" "true": a completed payment to this merchant.
    static bool isVerifiedPaymentOfThisMerchant(const AlixPayResult& result);

    // The fourteen result fields as texts, "body" as the dictionary of its six keys; values
    // written through escapeValue come back as they were.
    static kit::Value resultDictionary(const AlixPayResult& result);
};
