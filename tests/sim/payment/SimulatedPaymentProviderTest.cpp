// The simulated payment provider on its own: it checks the merchant's signature and partner,
// answers each scenario with the status and result it stands for, signed as it should be (or
// not, for the scenarios that play a forged answer), by the callback or as a hand-back URL.
#include <gtest/gtest.h>

#include <optional>

#include "app/net/NBRequest.h"
#include "app/pay/AlixPayResult.h"
#include "app/pay/RSASHA1Signature.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/services/Application.h"
#include "sim/payment/SimulatedPaymentProvider.h"
#include "tests/app/PaymentKeys.h"

namespace {

using sim::SimulatedPaymentProvider;
using Scenario = SimulatedPaymentProvider::Scenario;
using Route = SimulatedPaymentProvider::Route;

// Each test builds a fixture that resets the shared application and launches it with a Receiver
// delegate, then pays merchant-signed orders through a SimulatedPaymentProvider. The provider only
// schedules its answer, so nothing arrives until the task environment runs. The answer then comes
// back either through the callback, where it is parsed and checked against the provider's public
// key, or as a URL passed to the delegate. Each payment is also recorded, and the tests read that
// record back through payments() and hasCompletedPayment().
constexpr const char* kPartner = "2088101122136241";
// Trade number 1001 and total_fee 30.00 are the values later checked by hasCompletedPayment, and
// orderOfTrade rewrites only the out_trade_no field.
constexpr const char* kOrder =
    "partner=\"2088101122136241\"&seller_id=\"pay@nubrisa.example\"&out_trade_no=\"1001\"&subject=\"月卡\""
    "&body=\"cardType=3-deviceId=7-deviceName=A1-chargeType=3-orderId=1001-userId=5\"&total_fee=\"30.00\""
    "&notify_url=\"n\"&service=\"mobile.securitypay.pay\"&_input_charset=\"utf-8\"&payment_type=\"1\""
    "&return_url=\"m.alipay.com\"&it_b_pay=\"1d\"&show_url=\"m.alipay.com\"";

// The function-local static makes one key pair per test process, so every signed order matches the
// merchant public key given to the provider at construction.
const paytest::KeyPair& merchantKeys() {
    static const paytest::KeyPair keys = paytest::generateKeyPair();
    return keys;
}

// Signs the text with RSA-SHA1, URL-escapes the signature and appends the sign and sign_type
// fields; if signing yields nothing, an empty signature is appended.
std::string signedOrder(const std::string& text, const std::string& key) {
    std::string signature = NBRequest::escape(RSASHA1Signature::sign(key, text).value_or(""));
    return text + "&sign=\"" + signature + "\"&sign_type=\"RSA\"";
}

// Records the URLs handed to the app.
class Receiver : public kit::ApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(const kit::Value&) override { return true; }
    // The URL and its source application are pushed together, so the same index in urls and
    // sources describes one hand-back.
    bool application_openURL_sourceApplication_annotation(const std::string& url, const std::string& source,
                                                          const kit::Value&) override {
        urls.push_back(url);
        sources.push_back(source);
        return true;
    }
    std::vector<std::string> urls;
    std::vector<std::string> sources;
};

class SimulatedPaymentProviderTest : public testing::Test {
protected:
    // Resetting before launch keeps delegates or state from an earlier test out of this one, and
    // the destructor resets again for the next test.
    SimulatedPaymentProviderTest() {
        kit::Application::shared().reset();
        kit::Application::shared().launch(receiver_);
    }
    ~SimulatedPaymentProviderTest() override { kit::Application::shared().reset(); }

    // Pays `signedText` by the callback and answers the parsed result.
    std::optional<AlixPayResult> payByCallback(const std::string& signedText, Scenario scenario) {
        // The scenario and route apply to the next pay call.
        provider_.setNextPayment(scenario, Route::Callback);
        std::optional<std::string> answer;
        provider_.pay(signedText, "NuBrisa", [&](const std::string& text) { answer = text; });
        // pay only schedules the answer; runFor(0) runs the pending task that delivers it.
        EXPECT_FALSE(answer) << "answered before pay() returned";
        env_.runFor(0);
        EXPECT_TRUE(answer);
        // Yields nullopt both when no answer came and when parsing fails.
        return answer ? AlixPayResult::parse(*answer) : std::nullopt;
    }
    // The forged scenarios, ChangedText and WrongSigner, fail this check, while AnotherMerchant
    // and Replay still pass it.
    static bool providerSigned(const AlixPayResult& result) {
        return RSASHA1Signature::verify(paytest::providerKeys().publicKey, result.resultString, result.signString);
    }

    kit::TaskEnvironment env_;
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
    // Takes the provider's private key for signing answers, the partner it expects, and the
    // merchant public key for checking order signatures.
    SimulatedPaymentProvider provider_{{paytest::providerKeys().privateKey, kPartner, merchantKeys().publicKey}};
};

// kOrder with another trade number.
std::string orderOfTrade(const std::string& tradeNo) {
    std::string text = kOrder;
    const std::string field = "out_trade_no=\"1001\"";
    // The field is always present in kOrder, so find never misses here.
    return text.replace(text.find(field), field.size(), "out_trade_no=\"" + tradeNo + "\"");
}

TEST_F(SimulatedPaymentProviderTest, EachScenarioAnswersAsItStandsFor) {
    struct Case {
        const char* name;
        Scenario scenario;
        int status;
        bool signedByProvider;
        const char* partner;
        bool money;
    };
    // For example, Replay answers 9000, provider-signed with the right partner, but charges
    // nothing.
    const Case cases[] = {
        {"success", Scenario::Success, 9000, true, kPartner, true},
        {"cancel", Scenario::Cancel, 6001, false, "", false},
        {"failure", Scenario::Failure, 4000, false, "", false},
        {"changed text", Scenario::ChangedText, 9000, false, kPartner, true},
        {"wrong signer", Scenario::WrongSigner, 9000, false, kPartner, true},
        {"another merchant", Scenario::AnotherMerchant, 9000, true, "2088000000000000", true},
        {"replay", Scenario::Replay, 9000, true, kPartner, false},
    };
    // Starting at 1001, the Success case pays trade 1001 at 30.00, which the checks after the loop
    // rely on; trade 1002 is the Cancel case, so it never completes.
    int trade = 1001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each payment its own trade: a paid trade is not paid again.
        const std::string order = signedOrder(orderOfTrade(std::to_string(trade++)), merchantKeys().privateKey);
        auto result = payByCallback(order, c.scenario);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->statusCode, c.status);
        EXPECT_EQ(providerSigned(*result), c.signedByProvider);
        // Only 9000 answers carry the partner and success fields checked here.
        if (c.status == 9000) {
            EXPECT_TRUE(result->resultString.starts_with("partner=\"" + std::string(c.partner) + "\""));
            EXPECT_TRUE(result->resultString.ends_with("&success=\"true\""));
        }
        const auto payments = provider_.payments();
        // Every case signs with the merchant key, so the merchant signature is valid even when the
        // answer is forged.
        EXPECT_TRUE(payments.back().merchantSignatureValid);
        // A non-empty tradeNo in the record is what marks a charge.
        EXPECT_EQ(!payments.back().tradeNo.empty(), c.money);
    }
    EXPECT_TRUE(provider_.hasCompletedPayment("1001", "30.00"));
    EXPECT_FALSE(provider_.hasCompletedPayment("1001", "0.01"));
    EXPECT_FALSE(provider_.hasCompletedPayment("1002", "30.00"));
}

// A trade is paid once: paying it again is refused and takes nothing; a trade that did not
// complete can be paid.
TEST_F(SimulatedPaymentProviderTest, APaidTradeIsNotPaidAgain) {
    // All payments reuse trade 1001; cancelling first shows that an uncompleted trade can still be
    // paid.
    const std::string order = signedOrder(kOrder, merchantKeys().privateKey);
    auto cancelled = payByCallback(order, Scenario::Cancel);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->statusCode, 6001);
    auto first = payByCallback(order, Scenario::Success);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusCode, 9000);
    // Once the trade is paid, even the AnotherMerchant scenario is refused with 4000 and the
    // paid-trade message.
    for (Scenario again : {Scenario::Success, Scenario::AnotherMerchant}) {
        auto second = payByCallback(order, again);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->statusCode, 4000);
        EXPECT_EQ(second->statusMessage, SimulatedPaymentProvider::kTradePaidMessage);
    }
    int charges = 0;
    for (const auto& payment : provider_.payments()) charges += payment.tradeNo.empty() ? 0 : 1;
    EXPECT_EQ(charges, 1);
}

TEST_F(SimulatedPaymentProviderTest, AnOrderNotSignedByTheKnownMerchantIsNotPaid) {
    std::string otherPartner = kOrder;
    // Replaces only the partner field's 16 characters, so the merchant key still signs, but for a
    // partner the provider does not expect.
    otherPartner.replace(otherPartner.find(kPartner), 16, "2088000000000000");
    struct Case {
        const char* name;
        std::string text;
    };
    // Appending a space after the sign_type field changes the signed text, so the signature no
    // longer matches.
    const Case cases[] = {
        {"another key", signedOrder(kOrder, paytest::otherKeys().privateKey)},
        {"changed after signing", signedOrder(kOrder, merchantKeys().privateKey) + " "},
        {"another partner", signedOrder(otherPartner, merchantKeys().privateKey)},
        {"no signature", kOrder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = payByCallback(c.text, Scenario::Success);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->statusCode, 4000);
        EXPECT_FALSE(provider_.payments().back().merchantSignatureValid);
    }
    // None of the refused orders charged trade 1001.
    EXPECT_FALSE(provider_.hasCompletedPayment("1001", "30.00"));
}

TEST_F(SimulatedPaymentProviderTest, TheHandBackIsAURLFromTheProvidersApp) {
    // No setNextPayment is made here, and the test expects the answer by URL, so the callback must
    // never run.
    provider_.pay(signedOrder(kOrder, merchantKeys().privateKey), "NuBrisa",
                  [](const std::string&) { ADD_FAILURE() << "answered by the callback"; });
    // The hand-back is scheduled too, so no URL exists before runFor.
    EXPECT_TRUE(receiver_->urls.empty());
    env_.runFor(0);
    ASSERT_EQ(receiver_->urls.size(), 1u);
    EXPECT_EQ(receiver_->sources[0], "com.alipay.iphoneclient");
    const std::string prefix = "NuBrisa://safepay/?";
    ASSERT_TRUE(receiver_->urls[0].starts_with(prefix));
    // Only unreserved characters and escapes after the "?".
    EXPECT_EQ(receiver_->urls[0].find_first_of("\"&={} ", prefix.size()), std::string::npos);
}

}  // namespace
