/*
 * PayTest first runs the log-in fixture's set-up so that server_ exists, then builds the payment
 * settings from that server's address, gives a fresh simulated provider both to the payment client
 * and to the server's confirmation check, launches the application with HandBackDelegate and fills
 * the shared user model. A test then calls open() to lay out the stack, drives the screen, and
 * reads results back through snapshots of the server's state and the alert helpers. TearDown
 * clears each shared singleton SetUp touched, so that the next test starts from empty hooks,
 * clients and globals.
 */
#pragma once
// Shared by the purchase and payment tests: the log-in tests' container, stand-in server and
// network, with the demo user logged in and its two vehicles listed, the payment settings (the
// merchant's key made at test time), the simulated provider installed in the payment client and
// known to the stand-in (which credits only the payments it confirms), the application delegate
// receiving the provider's hand-back URLs, the storyboard "pay", the card-type names, and the
// stack the purchase screens are opened on: dashboard, service-card centre, recharge centre.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "account/pay/PayStoryboard.h"
#include "program/AppDelegate.h"
#include "app/AppSettings.h"
#include "device/dashboard/Globals.h"
#include "kit/services/Application.h"
#include "kit/services/PaymentClient.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Storyboard.h"
#include "sim/payment/SimulatedPaymentProvider.h"
#include "tests/account/LoginTestSupport.h"
#include "tests/app/PaymentKeys.h"

namespace paytest {

inline constexpr const char* kPartner = "2088101122136241";
inline constexpr const char* kSeller = "pay@nubrisa.example";
inline constexpr const char* kHost = "safepay";
inline constexpr const char* kReportPath = "/nubrisa/cardAction/onelineRechargeDevice";
inline constexpr const char* kOrderPath = "/nubrisa/orderAction/addOrder";
inline constexpr const char* kOrderListPath = "/nubrisa/orderAction/listOrder";
inline constexpr const char* kRemitPath = "/nubrisa/remitAction/addRemit";

// The pair is a function-local static, so it is generated once per test process, on first call,
// and shared by every test: the private half signs the merchant's requests and the public half
// goes into the provider's config.
inline const KeyPair& merchantKeys() {
    static const KeyPair keys = generateKeyPair();
    return keys;
}

// The application's delegate as far as hand-backs go: URLs from other apps reach AppDelegate,
// which verifies them and posts "paySusses".
class HandBackDelegate : public kit::ApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(const kit::Value&) override { return true; }
    // Hands the URL to the real AppDelegate unchanged and returns its answer, so hand-back
    // verification runs exactly as in the application.
    bool application_openURL_sourceApplication_annotation(const std::string& url, const std::string& source,
                                                          const kit::Value& annotation) override {
        return app->application_openURL_sourceApplication_annotation(url, source, annotation);
    }
    std::shared_ptr<AppDelegate> app = std::make_shared<AppDelegate>();
};

// A screen standing for the dashboard's neighbours on the stack.
class PlainScreen : public kit::ViewController {};

class PayTest : public logintest::ScreenTest {
protected:
    using Scenario = sim::SimulatedPaymentProvider::Scenario;
    using Route = sim::SimulatedPaymentProvider::Route;

    // The verification key is the provider's public key, matching the private key given to the
    // provider at set-up, so hand-backs the provider signs pass the application's check. The
    // notify URL is stored already percent-encoded.
    static kit::Value paySettings(const std::string& base, const std::string& signingKey) {
        return kit::Value{{"serverBaseURL", base},
                          {appsettings::kPaySourcePrefix, "com.alipay"},
                          {appsettings::kPayCallbackHost, kHost},
                          {appsettings::kPayPartner, kPartner},
                          {appsettings::kPaySeller, kSeller},
                          {appsettings::kPayNotifyURL, "https%3A%2F%2Fnubrisa.example%2Fnotify"},
                          {appsettings::kPaySigningKey, signingKey},
                          {appsettings::kPayVerificationKey, providerKeys().publicKey}};
    }

    void SetUp() override {
        logintest::ScreenTest::SetUp();
        settings_.reset();
        settings_.emplace(paySettings(server_->baseURL(), merchantKeys().privateKey));
        provider_ = std::make_shared<sim::SimulatedPaymentProvider>(sim::SimulatedPaymentProvider::Config{
            providerKeys().privateKey, kPartner, merchantKeys().publicKey, kHost, "com.alipay.iphoneclient"});
        kit::PaymentClient::shared().reset();
        kit::PaymentClient::shared().setProvider(provider_);
        // The hook holds only a weak pointer, so the server does not keep the provider alive; once
        // the provider is gone, lock() fails and every payment counts as unconfirmed. A payment is
        // confirmed only when both the order id and the amount match one the provider completed.
        std::weak_ptr<sim::SimulatedPaymentProvider> weakProvider = provider_;
        server_->setPaymentConfirmation([weakProvider](const std::string& orderId, const std::string& amount) {
            auto provider = weakProvider.lock();
            return provider && provider->hasCompletedPayment(orderId, amount);
        });
        // Resetting before launch keeps a previous test's delegate from receiving this test's
        // hand-back URLs.
        kit::Application::shared().reset();
        kit::Application::shared().launch(handBack_);
        registerPayStoryboard();
        // Maps card-type codes to display names, e.g. code "3" shows as 月卡.
        cardTypeNames = kit::Value{{"1", "次卡"}, {"3", "月卡"}, {"5", "季卡"}, {"7", "半年卡"}, {"9", "年卡"}};

        auto& user = NBUserModel::sharedInstance();
        user.setUserIDString("10001");
        user.setLogin_nameString("13800138000");
        user.setPhoneNumberString("13800138000");
        user.setUserCarListArray(NBUserModel::CarList{
            kit::Value{{"deviceName", "京A12345"}, {"deviceId", "1001"}},
            kit::Value{{"deviceName", "京B67890"}, {"deviceId", "1002"}},
        });
        // The count starts at zero for each test. The observer is registered under `this`, so
        // TearDown can remove it; otherwise the lambda would keep a dangling `this` after the
        // fixture is destroyed.
        updates_ = 0;
        kit::NotificationCenter::defaultCenter().addObserver(this, "update", {},
                                                             [this](const kit::Notification&) { ++updates_; });
    }

    void TearDown() override {
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        // Button 0 without animation closes alerts at once, so none outlive the test.
        for (const auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        // An empty hook drops the lambda that holds the weak provider.
        server_->setPaymentConfirmation({});
        kit::PaymentClient::shared().reset();
        kit::Application::shared().reset();
        resetGlobalsForTesting();
    }

    // Shows `screen` on the stack dashboard, service-card centre, recharge centre (or order list).
    void open(std::shared_ptr<kit::ViewController> screen) {
        // Each call builds a fresh container rooted at home_, replacing the one the base fixture
        // made. runFor(0) lets the root appear before the pushes, and the final second lets the
        // pushed screen finish appearing, so top() is `screen` and one step back reaches the
        // recharge centre.
        container_ = std::make_shared<kit::SideMenuController>(home_);
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        env_.runFor(0);
        container_->pushViewController(cardCentre_, kit::Animated::No);
        container_->pushViewController(rechargeCentre_, kit::Animated::No);
        container_->pushViewController(std::move(screen), kit::Animated::No);
        env_.runFor(1);
    }

    std::shared_ptr<kit::ViewController> top() const { return container_->topViewController(); }
    template <typename T>
    std::shared_ptr<T> topAs() const {
        // Yields null when the top screen is of another type; waitForTop polls on that.
        return std::dynamic_pointer_cast<T>(container_->topViewController());
    }
    size_t depth() const { return container_->viewControllers().size(); }

    kit::Value vehicle(const std::string& deviceName) const {
        // Each call takes a fresh snapshot of the server's state and returns an empty Value when
        // no vehicle has that name.
        const kit::Value state = server_->state();
        for (const auto& entry : state["vehicles"]) {
            if (entry["deviceName"] == deviceName) return entry;
        }
        return {};
    }
    kit::Value order(const std::string& orderId) const {
        const kit::Value state = server_->state();
        for (const auto& entry : state["orders"]) {
            if (entry["orderId"] == orderId) return entry;
        }
        return {};
    }
    std::string orderStatus(const std::string& orderId) const {
        const kit::Value entry = order(orderId);
        // Returns "" both for an unknown order and for a missing entry, so a test cannot tell
        // these two apart.
        return entry.is_object() ? entry["status"].get<std::string>() : std::string();
    }

    // Runs until a screen of type T is on top (over loopback, bounded).
    template <typename T>
    void waitForTop() {
        waitFor([&] {
            // Each poll advances simulated time by 0.1 s so that network answers and transitions
            // can progress. After the match, one more second lets the new screen finish appearing.
            env_.runFor(0.1);
            return topAs<T>() != nullptr;
        });
        env_.runFor(1);
    }

    std::string topAlertMessage() const {
        // Returns "" when no alert is up, so tests can compare without a null check.
        auto alert = kit::Interaction::topAlert();
        return alert ? alert->message() : std::string();
    }
    std::string topAlertTitle() const {
        auto alert = kit::Interaction::topAlert();
        return alert ? alert->title() : std::string();
    }
    void dismissAlerts() {
        for (const auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
        // The half second lets the dismissal callbacks run before the test goes on.
        env_.runFor(0.5);
    }

    std::shared_ptr<sim::SimulatedPaymentProvider> provider_;
    std::shared_ptr<HandBackDelegate> handBack_ = std::make_shared<HandBackDelegate>();
    std::shared_ptr<kit::ViewController> cardCentre_ = std::make_shared<PlainScreen>();
    std::shared_ptr<kit::ViewController> rechargeCentre_ = std::make_shared<PlainScreen>();
    // Counts the "update" notifications posted since SetUp.
    int updates_ = 0;
};

}  // namespace paytest
