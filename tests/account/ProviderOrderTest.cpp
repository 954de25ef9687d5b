// The merchant's side of a payment: the exact order text of a fixed order, its signature checked
// by the openssl command line with a key that command line made, the escaping of values that
// would otherwise add or change a field, and the result check and dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppSettings.h"
#include "app/pay/ProviderPayment.h"
#include "app/pay/RSASHA1Signature.h"
#include "app/store/NBUserModel.h"
#include "kit/store/Settings.h"
#include "tests/app/PaymentKeys.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPartner = "2088101122136241";
constexpr const char* kSeller = "pay@nubrisa.example";
constexpr const char* kNotify = "https%3A%2F%2Fnubrisa.example%2Fnotify";

// Opens in binary mode so the DER key bytes come back unchanged. If the file cannot be opened,
// nothing is copied and the result is empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes in binary mode so the order text and signature bytes reach openssl exactly as given.
// openssl digests the file's bytes, so one extra byte changes the result, as the trailing-space
// check shows.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The command's output is discarded. The callers only compare std::system's status with zero.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A 1024-bit merchant key made by the openssl command line in a folder of its own: the private
// key as the setting holds it (Base64 PKCS #8 DER on one line) and the public key as PEM.
struct CommandLineKey {
    fs::path folder;
    std::string signingKey;
    fs::path publicPem;

    // mkdtemp fills in the X's of pattern in place; if it fails, folder stays empty and the
    // destructor removes nothing. The three commands run in order: make the key, convert it to
    // unencrypted PKCS #8 DER, then export the public PEM. Because || short-circuits, the first
    // failure skips the rest and leaves signingKey empty, which the test asserts against.
    CommandLineKey() {
        char pattern[] = "/tmp/nb-pay-key-XXXXXX";
        folder = ::mkdtemp(pattern) ? fs::path(pattern) : fs::path();
        const std::string dir = folder.string();
        publicPem = folder / "public.pem";
        if (run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir + "/key.pem") != 0 ||
            run("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + dir + "/key.pem -out " + dir + "/key.der") != 0 ||
            run("openssl pkey -in " + dir + "/key.pem -pubout -out " + publicPem.string()) != 0) {
            ADD_FAILURE() << "the openssl command line made no key";
            return;
        }
        signingKey = RSASHA1Signature::base64Encode(readFile(folder / "key.der"));
    }
    // Uses the error_code overload so a folder that cannot be removed does not throw from a
    // destructor.
    ~CommandLineKey() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

class ProviderOrderTest : public testing::Test {
protected:
    // The user model is one shared instance, so it is cleared and refilled for each test. "10001"
    // is the userId expected in every order body. 京A12345 is listed with deviceId 5 and then 7,
    // and the fixed order's body expects deviceId=7.
    void SetUp() override {
        auto& user = NBUserModel::sharedInstance();
        user.removeAllObjects();
        user.setUserIDString("10001");
        user.setUserCarListArray(NBUserModel::CarList{
            kit::Value{{"deviceName", "京A12345"}, {"deviceId", "5"}},
            kit::Value{{"deviceName", "京B67890"}, {"deviceId", "6"}},
            // When several entries name the vehicle, the last one counts.
            kit::Value{{"deviceName", "京A12345"}, {"deviceId", "7"}},
        });
    }
    // Clears the shared user model so no later test sees this one's user or vehicles.
    void TearDown() override { NBUserModel::sharedInstance().removeAllObjects(); }

    // Only the signing key varies between tests. The verification key is always the provider test
    // public key, so results signed with paytest::providerKeys().privateKey verify.
    static kit::Value settings(const std::string& signingKey) {
        return kit::Value{{appsettings::kPayPartner, kPartner},
                          {appsettings::kPaySeller, kSeller},
                          {appsettings::kPayNotifyURL, kNotify},
                          {appsettings::kPaySigningKey, signingKey},
                          {appsettings::kPayVerificationKey, paytest::providerKeys().publicKey}};
    }
};

TEST_F(ProviderOrderTest, FixedOrderGivesTheExactTextAndASignatureOpensslAccepts) {
    CommandLineKey key;
    ASSERT_FALSE(key.signingKey.empty());
    kit::ScopedSettings scoped(settings(key.signingKey));

    // An amount of 300 comes out as total_fee="300.00", with two decimals. The body joins its
    // key=value pairs with "-" and is written in a fixed order, ending with userId.
    const ProviderPayment::Values values{"1001", "3", "月卡", "京A12345", kit::Value(300)};
    const std::string orderText = ProviderPayment::providerOrder(values).description();
    EXPECT_EQ(orderText,
              "partner=\"2088101122136241\"&seller_id=\"pay@nubrisa.example\"&out_trade_no=\"1001\""
              "&subject=\"月卡\"&body=\"cardType=3-deviceId=7-deviceName=京A12345-chargeType=3-orderId=1001"
              "-userId=10001\"&total_fee=\"300.00\"&notify_url=\"https%3A%2F%2Fnubrisa.example%2Fnotify\""
              "&service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\"&payment_type=\"1\""
              "&return_url=\"m.alipay.com\"&it_b_pay=\"1d\"&show_url=\"m.alipay.com\"");

    // The signed text is the order text followed by &sign="<escaped signature>"&sign_type="RSA".
    // The opening and closing strings below cut out the escaped signature.
    const auto handed = ProviderPayment::signedOrderText(orderText);
    ASSERT_TRUE(handed);
    const std::string opening = orderText + "&sign=\"";
    const std::string closing = "\"&sign_type=\"RSA\"";
    ASSERT_TRUE(handed->starts_with(opening));
    ASSERT_TRUE(handed->ends_with(closing));
    const std::string encoded = handed->substr(opening.size(), handed->size() - opening.size() - closing.size());
    // The second signing of the same text with the same key must give the same string as the one
    // embedded in the signed text.
    EXPECT_EQ(encoded, ProviderPayment::doRsa(orderText));
    // Only letters, digits and "%XX" escapes: "+", "/" and "=" travel escaped.
    EXPECT_EQ(encoded.find_first_of("+/=\""), std::string::npos) << encoded;

    // Unescaping and then Base64-decoding gives the raw signature. A 1024-bit RSA key gives 1024 /
    // 8 = 128 bytes.
    auto signature = RSASHA1Signature::base64Decode(ProviderPayment::unescapeValue(encoded));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 128u);
    writeFile(key.folder / "order.txt", orderText);
    writeFile(key.folder / "signature.bin", *signature);
    const std::string verify = "openssl dgst -sha1 -verify " + key.publicPem.string() + " -signature " +
                               (key.folder / "signature.bin").string() + " " + (key.folder / "order.txt").string();
    // openssl dgst -verify exits with zero only when the signature matches the file's SHA-1 digest
    // under the public key.
    EXPECT_EQ(run(verify), 0);
    // The same check fails for a text that differs by one character.
    writeFile(key.folder / "order.txt", orderText + " ");
    EXPECT_NE(run(verify), 0);
}

TEST_F(ProviderOrderTest, SignatureEscapesEveryByteButLettersAndDigits) {
    kit::ScopedSettings scoped(settings(paytest::providerKeys().privateKey));
    // Over many texts the Base64 signatures hold "+", "/" and "="; each travels as its escape.
    bool sawSpecial = false;
    // Stops at the first of up to 40 texts whose Base64 signature holds a character that needs
    // escaping.
    for (int i = 0; i < 40 && !sawSpecial; ++i) {
        const std::string text = "order " + std::to_string(i);
        const auto base64 = RSASHA1Signature::sign(paytest::providerKeys().privateKey, text);
        ASSERT_TRUE(base64);
        std::string expected;
        // The Base64 alphabet is letters, digits, "+", "/" and "=", so escaping those three covers
        // every other byte a signature can hold.
        for (char c : *base64) {
            if (c == '+') expected += "%2B";
            else if (c == '/') expected += "%2F";
            else if (c == '=') expected += "%3D";
            else expected.push_back(c);
        }
        sawSpecial = expected != *base64;
        EXPECT_EQ(ProviderPayment::doRsa(text), expected);
    }
    // Fails if none of the 40 signatures held "+", "/" or "=", since the escaping would then be
    // untested.
    EXPECT_TRUE(sawSpecial);
}

TEST_F(ProviderOrderTest, AnUnreadableSigningKeyGivesNoSignature) {
    // The bad keys are an empty key, text that is not Base64, short Base64 that is not a key, and
    // a public key in the private key's place. Each must give no signature and no signed text.
    for (const std::string& bad : std::vector<std::string>{"", "not base64!", "AAAA", paytest::providerKeys().publicKey}) {
        kit::ScopedSettings scoped(settings(bad));
        EXPECT_FALSE(ProviderPayment::doRsa("text")) << bad;
        EXPECT_FALSE(ProviderPayment::signedOrderText("text")) << bad;
    }
}

// A value holding the order text's or the body's separators stays one value: it cannot add a
// field or change another, and it comes back whole through the result dictionary.
TEST_F(ProviderOrderTest, ValuesCannotAddOrChangeAFieldAndComeBackWhole) {
    kit::ScopedSettings scoped(settings(paytest::providerKeys().privateKey));
    struct Case {
        const char* name;
        const char* orderId;
        const char* cardName;
    };
    // The names, order numbers and card names hold the order text's separators ("&", "=", quotes)
    // and the body's ("-", "="), plus "?", "%" and a newline. The last case is plain.
    const Case cases[] = {
        {"A-userId=9", "1001", "月卡"},
        {"A\"&partner=\"x", "1001&total_fee=\"0.01", "月\"&seller_id=\"x"},
        {"A?userId=9-orderId=1", "1001-userId=9", "卡?x=1"},
        {"100%-&=?\"\n", "%41", "%"},
        {"京A12345", "1001", "月卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& user = NBUserModel::sharedInstance();
        // A single vehicle with deviceId 7 makes the expected body's deviceId fixed, whatever the
        // name holds.
        user.setUserCarListArray(NBUserModel::CarList{kit::Value{{"deviceName", c.name}, {"deviceId", "7"}}});
        const ProviderPayment::Values values{c.orderId, "3", c.cardName, c.name, kit::Value("300")};
        // Appending success="true" shapes the text like a result the provider hands back.
        const std::string text = ProviderPayment::providerOrder(values).description() + "&success=\"true\"";

        AlixPayResult result;
        result.statusCode = 9000;
        result.resultString = text;
        // Besides splitting the fields and unescaping each value, the dictionary splits the body
        // into its own key/value dictionary, which is compared whole below.
        const kit::Value fields = ProviderPayment::resultDictionary(result);
        EXPECT_EQ(fields["partner"], kPartner);
        EXPECT_EQ(fields["seller_id"], kSeller);
        // The amount was given as the text "300" and still comes back with two decimals.
        EXPECT_EQ(fields["total_fee"], "300.00");
        EXPECT_EQ(fields["out_trade_no"], c.orderId);
        EXPECT_EQ(fields["subject"], c.cardName);
        const kit::Value expectedBody{{"cardType", "3"}, {"deviceId", "7"}, {"deviceName", c.name},
                                      {"chargeType", "3"}, {"orderId", c.orderId}, {"userId", "10001"}};
        EXPECT_EQ(fields["body"], expectedBody);
    }
    // Plain values are written unchanged.
    EXPECT_EQ(ProviderPayment::escapeValue("京A12345 abc_.:/"), "京A12345 abc_.:/");
}

TEST_F(ProviderOrderTest, AVehicleMissingFromTheListGivesAnEmptyDeviceId) {
    kit::ScopedSettings scoped(settings(paytest::providerKeys().privateKey));
    // 京Z00000 is not in the car list, so deviceId is empty in the body. An empty card name gives
    // an empty productName, and 0.5 is written "0.50".
    const ProviderPayment::Values values{"1001", "3", "", "京Z00000", kit::Value(0.5)};
    const kit::PaymentOrder order = ProviderPayment::providerOrder(values);
    EXPECT_EQ(order.productDescription, "cardType=3-deviceId=-deviceName=京Z00000-chargeType=3-orderId=1001-userId=10001");
    EXPECT_EQ(order.amount, "0.50");
    EXPECT_EQ(order.productName, "");
}

TEST_F(ProviderOrderTest, OnlyAVerifiedCompletedPaymentOfThisMerchantCounts) {
    kit::ScopedSettings scoped(settings(paytest::providerKeys().privateKey));
    const std::string text = ProviderPayment::providerOrder({"1001", "3", "月卡", "京A12345", kit::Value(300)}).description();
    // Signs the result text with the given key. A failed signing leaves signString empty through
    // value_or.
    auto result = [](int status, const std::string& signedText, const std::string& key) {
        AlixPayResult r;
        r.statusCode = status;
        r.resultString = signedText;
        r.signString = RSASHA1Signature::sign(key, signedText).value_or("");
        return r;
    };
    const std::string provider = paytest::providerKeys().privateKey;
    // Only this case counts: status 9000, success="true", signed with the provider key that the
    // verification key belongs to, and the order text of this merchant.
    EXPECT_TRUE(ProviderPayment::isVerifiedPaymentOfThisMerchant(result(9000, text + "&success=\"true\"", provider)));
    EXPECT_FALSE(ProviderPayment::isVerifiedPaymentOfThisMerchant(result(6001, text + "&success=\"true\"", provider)));
    EXPECT_FALSE(ProviderPayment::isVerifiedPaymentOfThisMerchant(result(9000, text + "&success=\"false\"", provider)));
    // The signature comes from a key other than the provider's, so verification against the
    // provider public key fails.
    EXPECT_FALSE(ProviderPayment::isVerifiedPaymentOfThisMerchant(
        result(9000, text + "&success=\"true\"", paytest::otherKeys().privateKey)));
    AlixPayResult changed = result(9000, text + "&success=\"true\"", provider);
    // The text is changed after signing, so the signature no longer matches.
    changed.resultString += " ";
    EXPECT_FALSE(ProviderPayment::isVerifiedPaymentOfThisMerchant(changed));
}

}  // namespace
