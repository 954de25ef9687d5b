// The log-in screen driven as a person would: the form's checks, the local and the server log-in,
// the server's answers, the saved log-in, the keyboard.
#include "account/login/LoginViewController.h"

#include <gtest/gtest.h>

#include "app/Localization.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Keyboard.h"
#include "tests/kit/store/StoreTestSupport.h"
#include "tests/account/LoginTestSupport.h"

namespace logintest {
namespace {

class LoginTest : public ScreenTest {
protected:
    void showLogin() {
        screen_ = std::make_shared<LoginViewController>();
        show(screen_);
    }
    void logIn(const std::string& name, const std::string& password) {
        ASSERT_TRUE(type(screen_->userName, name));
        ASSERT_TRUE(type(screen_->passWord, password));
        ASSERT_TRUE(kit::Interaction::tap(screen_->loginBtn));
    }
    bool atHome() const { return container_->topViewController() == home_; }

    std::shared_ptr<LoginViewController> screen_;
};

TEST_F(LoginTest, FormChecksRunInOrderAndSendNothing) {
    showLogin();
    struct Case {
        const char* name;
        const char* password;
        const char* key;
    };
    const Case cases[] = {
        {"", "", "numberIsNull"},
        {"", "secret", "numberIsNull"},
        {"12345", "", "numberFormatError"},
        {"1380013800a", "secret", "numberFormatError"},
        {kDemoName, "", "passWordIsNull"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        screen_->userName->setText(c.name);
        screen_->passWord->setText(c.password);
        ASSERT_TRUE(kit::Interaction::tap(screen_->loginBtn));
        EXPECT_EQ(lastToast(), NBLocalizedString(c.key));
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(record());
}

TEST_F(LoginTest, ServerLogInWritesRowRecordAndModelThenReturnsHome) {
    showLogin();
    writePicture("login.png");
    logIn(kDemoName, kDemoPassword);
    waitFor([&] { return atHome(); });

    const auto logins = server_->requests(LoginViewController::kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].value("loginName"), kDemoName);
    EXPECT_EQ(logins[0].value("password"), Tools::md5(kDemoPassword));
    EXPECT_EQ(logins[0].rawQuery.find(kDemoPassword), std::string::npos);

    const auto row = NuBrisa::fandloginName(kDemoName);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->user_id, kDemoId);
    EXPECT_EQ(row->password, Tools::md5(kDemoPassword));
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "10001");
    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString(), kDemoName);
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordName], kDemoName);
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], kDemoPassword);
    EXPECT_TRUE(toastTexts().empty());

    waitFor([&] { return !server_->requests(LoginViewController::kBindingPath).empty(); });
    const auto binding = server_->requests(LoginViewController::kBindingPath)[0];
    EXPECT_EQ(binding.value("userId"), "10001");
    EXPECT_EQ(binding.value("openId"), "");
    EXPECT_EQ(binding.value("bindingType"), "4");
    EXPECT_EQ(binding.value("osType"), "ios");

    // The next log-in screen shows the saved name and password; typed text does not survive.
    auto next = std::make_shared<LoginViewController>();
    container_->pushViewController(next, kit::Animated::No);
    env_.runFor(1);
    EXPECT_EQ(next->userName->text(), kDemoName);
    EXPECT_EQ(next->passWord->text(), kDemoPassword);
}

TEST_F(LoginTest, ServerLogInOfAKnownIdUpdatesItsRow) {
    // The id is in the store under another name, so the log-in goes to the server.
    storeUser(kDemoId, "13900000000", "old-password", "old nick");
    showLogin();
    logIn(kDemoName, kDemoPassword);
    waitFor([&] { return atHome(); });
    EXPECT_FALSE(NuBrisa::fandIsUserName("13900000000"));
    const auto row = NuBrisa::fandloginName(kDemoName);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->user_id, kDemoId);
    EXPECT_EQ(row->password, Tools::md5(kDemoPassword));
}

TEST_F(LoginTest, ServerRefusalsAndFailuresSaveNothing) {
    showLogin();
    logIn(kDemoName, "wrong-password");
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));
    env_.runFor(kit::Toast::kDefaultDuration);
    logIn("13912345678", kDemoPassword);  // Unknown to the server.
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));

    env_.runFor(kit::Toast::kDefaultDuration);
    server_->setFault(std::string(LoginViewController::kLoginPath), sim::Fault::httpError(500));
    logIn(kDemoName, kDemoPassword);
    waitForToast(NBLocalizedString("firstNetworkingError"));

    EXPECT_FALSE(atHome());
    EXPECT_FALSE(record());
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
    EXPECT_TRUE(server_->requests(LoginViewController::kBindingPath).empty());
}

TEST_F(LoginTest, OtherReplyCodesAreAFailedLogIn) {
    showLogin();
    struct Case {
        kit::Value reply;
        const char* key;
    };
    const Case cases[] = {
        {{{"message", "0"}}, "LoginFailed"},
        {{{"message", "3"}}, "LoginFailed"},
        {{{"tips", "no message"}}, "LoginFailed"},
        {{{"message", 2}}, "UserNameOrPassWordError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        server_->setFault(std::string(LoginViewController::kLoginPath), sim::Fault::reply(c.reply));
        logIn(kDemoName, kDemoPassword);
        waitForToast(NBLocalizedString(c.key));
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    // A reply that the screen's own requests did not ask for is not a log-in.
    kit::HttpRequest request;
    request.url = "/nubrisa/userAction/login?loginName=13800138000&password=x";
    screen_->downloadSuccessful_response_json(request, {}, {{"message", "1"}, {"user", {{"userId", 1}}}});
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_FALSE(NuBrisa::fandIsUserId(1));
    EXPECT_FALSE(record());
}

TEST_F(LoginTest, RepliesToOtherRequestsAreNotTakenAsALogIn) {
    showLogin();
    // A first log-in makes the screen the server client's delegate.
    logIn(kDemoName, "wrong-password");
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));
    env_.runFor(kit::Toast::kDefaultDuration);

    // Another screen's requests, sent without callbacks: a reply "1" with a user, and a failure.
    auto& client = TWNetWork::sharedInstance();
    client.downLoadForURL_showData_failData(
        "/nubrisa/userAction/findPasswordVerificationCode?loginName=13800138000", {}, {});
    server_->setFault("/nubrisa/userAction/changeUserPassword", sim::Fault::httpError(500));
    client.downLoadForURL_showData_failData(
        "/nubrisa/userAction/changeUserPassword?userId=10001", {}, {});
    // The next log-in is answered after both: held back until time has moved, which it does only
    // once their replies have been handled.
    server_->setFault(std::string(LoginViewController::kLoginPath), sim::Fault::delay(30));
    logIn(kDemoName, "wrong-password");
    env_.runFor(0.1);
    server_->releaseDelayedAnswers();
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));
    EXPECT_EQ(server_->requests("/nubrisa/userAction/changeUserPassword").size(), 1u);
    EXPECT_EQ(toastTexts(), std::vector<std::string>{NBLocalizedString("UserNameOrPassWordError")});
    EXPECT_FALSE(atHome());
    EXPECT_FALSE(record());
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
    EXPECT_TRUE(server_->requests(LoginViewController::kBindingPath).empty());
}

// The answer of each log-in request saves what that request was sent with, not what the fields
// hold when it comes.
TEST_F(LoginTest, EachServerLogInSavesThePasswordItWasSentWith) {
    showLogin();
    logIn(kDemoName, kDemoPassword);
    // Edited and tapped again before the first answer: the server refuses this one.
    ASSERT_TRUE(type(screen_->passWord, "wrong-password"));
    ASSERT_TRUE(kit::Interaction::tap(screen_->loginBtn));
    waitFor([&] {
        for (auto& toast : kit::Toast::toastsIn(screen_->view())) {
            if (toast->text() == NBLocalizedString("UserNameOrPassWordError")) return true;
        }
        return false;
    });
    waitFor([&] { return atHome(); });
    ASSERT_EQ(server_->requests(LoginViewController::kLoginPath).size(), 2u);

    const auto row = NuBrisa::fandloginName(kDemoName);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->password, Tools::md5(kDemoPassword));
    EXPECT_EQ(NBUserModel::sharedInstance().passwordString(), Tools::md5(kDemoPassword));
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], kDemoPassword);
    EXPECT_FALSE(NBUserModel::sharedInstance().isUnsavedLogIn());
}

// A stored name whose digest no longer matches (the password was set through the recovery or
// on another phone) is asked of the server while it can be reached, and its answer is learnt.
TEST_F(LoginTest, AStoredPasswordThatDiffersIsAskedOfTheServer) {
    storeUser(kDemoId, kDemoName, "superseded-password");
    showLogin();

    // No network: the phone alone answers, and nothing is sent.
    network_->setStatus(kit::Reachability::Status::NotReachable);
    RZReachabilityManager::netWorkReachable();
    logIn(kDemoName, kDemoPassword);
    EXPECT_EQ(lastToast(), NBLocalizedString("passWordIsError"));
    EXPECT_TRUE(server_->requests().empty());
    env_.runFor(kit::Toast::kDefaultDuration);

    network_->setStatus(kit::Reachability::Status::ReachableViaWiFi);
    RZReachabilityManager::netWorkReachable();
    // A password the server refuses too.
    logIn(kDemoName, "typo-password");
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));
    EXPECT_EQ(NuBrisa::fandloginName(kDemoName)->password, Tools::md5("superseded-password"));
    EXPECT_FALSE(record());
    env_.runFor(kit::Toast::kDefaultDuration);

    // The server cannot be reached on the way: the stored digest says no.
    server_->setFault(std::string(LoginViewController::kLoginPath), sim::Fault::httpError(500));
    logIn(kDemoName, kDemoPassword);
    waitForToast(NBLocalizedString("passWordIsError"));
    server_->clearFault(std::string(LoginViewController::kLoginPath));
    env_.runFor(kit::Toast::kDefaultDuration);

    // The server's password: logged in, and the phone now keeps its digest.
    logIn(kDemoName, kDemoPassword);
    waitFor([&] { return atHome(); });
    ASSERT_EQ(server_->requests(LoginViewController::kLoginPath).size(), 3u);
    EXPECT_EQ(server_->requests(LoginViewController::kLoginPath).back().value("password"),
              Tools::md5(kDemoPassword));
    EXPECT_EQ(NuBrisa::fandloginName(kDemoName)->password, Tools::md5(kDemoPassword));
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], kDemoPassword);
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "10001");
}

// A data folder that cannot be written (here a file stands where the folder should be): the
// server's log-in holds for this run in memory, and the user is told it was not saved.
TEST_F(LoginTest, ALogInThePhoneCannotSaveHoldsForThisRunAndSaysSo) {
    storetest::writeText(sandbox_.path(), "not a folder");
    showLogin();
    logIn(kDemoName, kDemoPassword);
    waitFor([&] { return atHome(); });
    EXPECT_FALSE(record());
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
    auto& user = NBUserModel::sharedInstance();
    EXPECT_TRUE(user.isUnsavedLogIn());
    EXPECT_EQ(user.userIDString(), "10001");
    EXPECT_EQ(user.login_nameString(), kDemoName);
    EXPECT_EQ(user.phoneNumberString(), kDemoName);
    EXPECT_EQ(user.passwordString(), Tools::md5(kDemoPassword));
    auto alert = kit::Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), LoginViewController::kLogInNotSavedText);
    writePicture("login-not-saved.png");
    alert->dismissWithClickedButtonIndex(0, kit::Animated::No);

    // Log-out ends it.
    user.removeAllObjects();
    EXPECT_FALSE(user.isUnsavedLogIn());
}

// The desktop's keyring is locked: the log-in holds for this run, on the phone alone or through
// the server, and the alert says that the keyring is locked, not that the storage is broken.
TEST_F(LoginTest, ALogInALockedKeyringRefusesSaysTheKeyringIsLocked) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "on the phone" : "through the server");
        kit::ScopedDataFolder caseData;
        auto keyring = std::make_shared<storetest::RefusingKeychain>(/*locked=*/true, /*readable=*/false);
        storetest::InstalledKeychain installed(keyring);
        keyring->refuse();
        if (stored) storeUser(kDemoId, kDemoName, kDemoPassword);
        showLogin();
        logIn(kDemoName, kDemoPassword);
        waitFor([&] { return kit::Interaction::topAlert() != nullptr; });
        auto alert = kit::Interaction::topAlert();
        EXPECT_EQ(alert->message(), LoginViewController::kLogInNotSavedLockedText);
        if (stored) writePicture("login-keyring-locked.png");
        alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        env_.runFor(1.1);
        EXPECT_TRUE(atHome());
        auto& user = NBUserModel::sharedInstance();
        EXPECT_TRUE(user.isUnsavedLogIn());
        EXPECT_EQ(user.userIDString(), "10001");
        EXPECT_TRUE(NuBrisa::fandIsUserName(kDemoName)) << "the store took the row";
        EXPECT_FALSE(keyring->held(LoginViewController::kRecordKey, LoginViewController::kRecordKey));
        user.removeAllObjects();
        DB::closeDb();
    }
}

TEST_F(LoginTest, LocalLogInSendsNoRequest) {
    storeUser(kDemoId, kDemoName, "local-password");
    showLogin();
    logIn(kDemoName, "local-password");
    EXPECT_EQ(lastToast(), "登陆成功");
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "10001");
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "local-password");
    env_.runFor(0.9);
    EXPECT_FALSE(atHome());
    env_.runFor(0.2);
    EXPECT_TRUE(atHome());
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(LoginTest, KeyboardComesAndGoesWithoutMovingTheFields) {
    showLogin();
    const kit::Rect nameFrame = screen_->userName->frame();
    ASSERT_TRUE(kit::Interaction::tap(screen_->userName));
    EXPECT_TRUE(kit::Keyboard::isVisible());
    ASSERT_TRUE(kit::Interaction::tap(screen_->passWord));
    EXPECT_TRUE(kit::Keyboard::isVisible());
    EXPECT_EQ(screen_->userName->frame(), nameFrame);
    // A tap on the screen's ground puts the keyboard away.
    kit::Interaction::tapAt({10, 30});
    EXPECT_FALSE(kit::Keyboard::isVisible());
    EXPECT_EQ(screen_->userName->frame(), nameFrame);
    // The return key does the same.
    ASSERT_TRUE(kit::Interaction::typeText(screen_->passWord, "x"));
    ASSERT_TRUE(kit::Interaction::pressReturn(screen_->passWord));
    EXPECT_FALSE(kit::Keyboard::isVisible());
}

TEST_F(LoginTest, ForgotPasswordOpensTheRecovery) {
    showLogin();
    ASSERT_TRUE(kit::Interaction::tap(screen_->forgotPassword));
    env_.runFor(1);
    EXPECT_NE(container_->topViewController(), screen_);
    EXPECT_FALSE(container_->isNavigationBarHidden());
    EXPECT_EQ(screen_->forgotPassword->title(kit::ControlState::Normal),
              NBLocalizedString("forgotPassword") + "?");
}

}  // namespace
}  // namespace logintest
