/*
 * Tests RSA-SHA1 signing and verification with the generated keys from PaymentKeys.h, the Base64
 * helpers those keys and signatures rely on, and AlixPayResult's parsing of a payment result. The
 * parser splits the signed text from its sign_type and sign fields so the two can be verified
 * separately.
 */
#include <gtest/gtest.h>

#include "app/pay/AlixPayResult.h"
#include "app/pay/RSASHA1Signature.h"
#include "tests/app/PaymentKeys.h"

namespace {

using paytest::otherKeys;
using paytest::providerKeys;

TEST(RSASHA1Signature, KeysAreInTheSettingsForms) {
    // 1024-bit keys: a 216-character public key, a PKCS #8 private key of about 848.
    EXPECT_EQ(providerKeys().publicKey.size(), 216u);
    // The PKCS #8 length may vary by a few characters between generated keys, so it is checked
    // within 8.
    EXPECT_NEAR(double(providerKeys().privateKey.size()), 848, 8);
}

TEST(RSASHA1Signature, SignedTextVerifiesOnlyUnchangedAndWithTheSignersKey) {
    // The non-ASCII subject makes the signed bytes include multi-byte UTF-8.
    const std::string text = "partner=\"2088\"&subject=\"月卡\"&total_fee=\"300.00\"";
    auto signature = RSASHA1Signature::sign(providerKeys().privateKey, text);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(RSASHA1Signature::verify(providerKeys().publicKey, text, *signature));

    std::string flipped = *signature;
    // Changing the character to 'B' when it is already 'A' guarantees a change while the text
    // stays valid Base64.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string key, text, signature;
    } cases[] = {
        {"changed text", providerKeys().publicKey, text + " ", *signature},
        {"changed signature", providerKeys().publicKey, text, flipped},
        {"another key", otherKeys().publicKey, text, *signature},
        {"signature not Base64", providerKeys().publicKey, text, "@@@@"},
        {"empty signature", providerKeys().publicKey, text, ""},
        {"key not Base64", "not a key!", text, *signature},
        {"private key in place of the public one", providerKeys().privateKey, text, *signature},
        {"empty key", "", text, *signature},
    };
    // verify answers false for a wrong text, key or signature, and also for malformed or empty
    // keys and signatures.
    for (const Case& c : cases) {
        EXPECT_FALSE(RSASHA1Signature::verify(c.key, c.text, c.signature)) << c.what;
    }
}

TEST(RSASHA1Signature, UnusableSigningKeyGivesNoSignature) {
    EXPECT_FALSE(RSASHA1Signature::sign("", "text"));
    EXPECT_FALSE(RSASHA1Signature::sign(providerKeys().publicKey, "text"));
    // A short text that decodes as Base64 but is not a private key.
    EXPECT_FALSE(RSASHA1Signature::sign("QUJD", "text"));
}

TEST(RSASHA1Signature, Base64RoundTripsAndRejectsOtherText) {
    // Lengths 0 to 3 cover every padding case, and the last input includes a NUL and 0xff byte.
    for (std::string bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                              std::string("\0\xff\x10", 3)}) {
        auto decoded = RSASHA1Signature::base64Decode(RSASHA1Signature::base64Encode(bytes));
        // Only the empty input may decode to no value.
        ASSERT_TRUE(decoded || bytes.empty());
        if (decoded) {
            EXPECT_EQ(*decoded, bytes);
        }
    }
    EXPECT_EQ(RSASHA1Signature::base64Encode("ab"), "YWI=");
    // A line break inside the text is skipped, while missing padding or a character outside the
    // alphabet is rejected.
    EXPECT_EQ(RSASHA1Signature::base64Decode("YW\nI="), "ab");
    EXPECT_FALSE(RSASHA1Signature::base64Decode("YWI"));
    EXPECT_FALSE(RSASHA1Signature::base64Decode("Y!I="));
}

TEST(AlixPayResult, SplitsTheSignedTextFromItsSignature) {
    auto result = AlixPayResult::parse(
        R"({"memo":{"ResultStatus":"9000","memo":"","result":"partner=\"1\"&success=\"true\"&sign_type=\"RSA\"&sign=\"c2ln\""},"requestType":"safepay"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->statusCode, 9000);
    // resultString keeps only the text before &sign_type, and the quotes are stripped from the
    // sign_type and sign values.
    EXPECT_EQ(result->resultString, "partner=\"1\"&success=\"true\"");
    EXPECT_EQ(result->signType, "RSA");
    EXPECT_EQ(result->signString, "c2ln");

    // An empty result leaves signString empty while the status and its message are still read.
    auto cancelled = AlixPayResult::parse(R"({"memo":{"ResultStatus":"6001","memo":"用户中途取消","result":""}})");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->statusCode, 6001);
    EXPECT_EQ(cancelled->statusMessage, "用户中途取消");
    EXPECT_EQ(cancelled->signString, "");

    // Empty text, non-JSON, an array, a memo that is not an object and an empty memo are all
    // rejected.
    for (const char* text : {"", "not json", "[]", R"({"memo":"x"})", R"({"memo":{}})"}) {
        EXPECT_FALSE(AlixPayResult::parse(text)) << text;
    }
}

}  // namespace
