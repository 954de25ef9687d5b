// The password recovery and the password change driven as a person would against the stand-in
// server: the forms' checks, the code countdown, every answer of the server, and what the phone
// keeps afterwards.
#include <gtest/gtest.h>

#include "account/login/TWForgotPasswordViewController.h"
#include "account/login/TWRePassWOrdViewController.h"
#include "app/Localization.h"
#include "kit/ui/AlertView.h"
#include "tests/account/LoginTestSupport.h"
#include "tests/kit/store/StoreTestSupport.h"

namespace logintest {
namespace {

constexpr const char* kResetPath = "/nubrisa/userAction/updateUserPassword";
constexpr const char* kChangePath = "/nubrisa/userAction/changeUserPassword";

class ForgotPasswordTest : public RecoveryScreenTest {};

TEST_F(ForgotPasswordTest, FormChecksRunInOrderAndSendNothing) {
    showRecovery();
    struct Case {
        const char* name;
        const char* code;
        const char* password;
        const char* again;
        const char* key;
    };
    const Case cases[] = {
        {"", "", "", "", "numberIsNull"},
        {"", kCode, "new", "new", "numberIsNull"},
        {kDemoName, "", "new", "new", "VerificationCodeNotNull"},
        {kDemoName, kCode, "", "", "passWordIsNull"},
        {kDemoName, kCode, "new", "newer", "twoPasswordsNotMatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fill(c.name, c.code, c.password, c.again);
        ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
        EXPECT_EQ(lastToast(), NBLocalizedString(c.key));
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    // The get-code button needs only a name.
    ASSERT_TRUE(type(screen_->userName, ""));
    ASSERT_TRUE(kit::Interaction::tap(screen_->verificationCodeBtn));
    EXPECT_EQ(lastToast(), NBLocalizedString("numberIsNull"));
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ForgotPasswordTest, CodeRefusalsStartNoCountdown) {
    showRecovery();
    ASSERT_TRUE(type(screen_->userName, "13999999999"));
    ASSERT_TRUE(kit::Interaction::tap(screen_->verificationCodeBtn));
    waitForToast(NBLocalizedString("UserNameDoesNotExist0rIsNotTheOnly"));
    EXPECT_EQ(server_->requests(kCodePath)[0].value("loginName"), "13999999999");
    EXPECT_TRUE(screen_->strLabel->isHidden());

    env_.runFor(kit::Toast::kDefaultDuration);
    server_->setFault(kCodePath, sim::Fault::nonJson());
    ASSERT_TRUE(kit::Interaction::tap(screen_->verificationCodeBtn));
    waitFor([&] { return server_->requests(kCodePath).size() == 2; });
    env_.runFor(2);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetVerificationCode"));
    EXPECT_TRUE(screen_->verificationCodeBtn->isUserInteractionEnabled());
}

TEST_F(ForgotPasswordTest, CountdownRunsSixtySecondsAndRestartsWithANewCode) {
    showRecovery();
    requestCode(kDemoName);
    EXPECT_FALSE(screen_->strLabel->isHidden());
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetVerificationCode"));
    env_.runFor(1);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetBack") + "(59)");
    EXPECT_FALSE(screen_->verificationCodeBtn->isUserInteractionEnabled());
    writePicture("forgot-password.png");

    // A second code during the countdown starts it again, with one timer.
    env_.runFor(9);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetBack") + "(50)");
    screen_->verificationCodeAction();
    waitFor([&] { return server_->requests(kCodePath).size() == 2 && screen_->seconds() == 60; });
    env_.runFor(1);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetBack") + "(59)");
    env_.runFor(1);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetBack") + "(58)");
    env_.runFor(57);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetBack") + "(1)");
    env_.runFor(1);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetVerificationCode"));
    EXPECT_TRUE(screen_->verificationCodeBtn->isUserInteractionEnabled());
    EXPECT_EQ(screen_->seconds(), 60);
    env_.runFor(5);
    EXPECT_EQ(buttonTitle(), NBLocalizedString("GetVerificationCode"));
}

TEST_F(ForgotPasswordTest, AWrongCodeCanBeCorrectedAndTheServerSetsThePassword) {
    showRecovery();
    requestCode(kDemoName);
    fill(kDemoName, "000000", "fresh-password", "fresh-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    waitForToast(NBLocalizedString("RetrievePasswordFailure"));
    EXPECT_EQ(container_->topViewController(), screen_);

    // The failed reset keeps the code's start time and user for the next try.
    env_.runFor(kit::Toast::kDefaultDuration);
    ASSERT_TRUE(type(screen_->verificationCode, kCode));
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    waitFor([&] { return container_->topViewController() == home_; });
    EXPECT_EQ(lastToast(), NBLocalizedString("RetrievePasswordSuccess"));

    const auto resets = server_->requests(kResetPath);
    ASSERT_EQ(resets.size(), 2u);
    for (const auto& reset : resets) {
        EXPECT_EQ(reset.value("password"), Tools::md5("fresh-password"));
        EXPECT_EQ(reset.value("userId"), "10001");
        EXPECT_EQ(reset.value("beginTime"), std::to_string(serverMillis_));
        EXPECT_EQ(reset.rawQuery.find("fresh-password"), std::string::npos);
    }
    EXPECT_EQ(resets[1].value("verificationCode"), kCode);
    EXPECT_EQ(serverPassword(kDemoId), Tools::md5("fresh-password"));
    // Nothing on the phone changes.
    EXPECT_FALSE(record());
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
}

// A reset the server accepted is learnt by the phone, also when the screen was left before the
// answer came: the stored digest and the saved log-in of that user take the new password.
TEST_F(ForgotPasswordTest, AnAcceptedResetIsKeptOnThePhone) {
    storeUser(kDemoId, kDemoName, kDemoPassword);
    LoginViewController::saveLoginRecord(kDemoName, kDemoPassword);
    // The same user logged in on the phone with the old password, its vehicle chosen.
    auto& user = NBUserModel::sharedInstance();
    user.loadUserModelFromNuBrisa(NuBrisa::fandloginName(kDemoName));
    user.userCarModel()->carDeviceName = "车辆一";
    showRecovery();
    requestCode(kDemoName);
    fill(kDemoName, kCode, "fresh-password", "fresh-password");
    // The answer is held back until the screen is gone.
    server_->setFault(kResetPath, sim::Fault::delay(30));
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    // Back at once: the screen is gone when the answer comes.
    screen_->backButton();
    env_.runFor(1);
    std::weak_ptr<TWForgotPasswordViewController> gone = screen_;
    screen_.reset();
    ASSERT_TRUE(gone.expired());
    server_->releaseDelayedAnswers();
    waitFor([&] { return serverPassword(kDemoId) == Tools::md5("fresh-password"); });
    waitFor([&] { return NuBrisa::fandloginName(kDemoName)->password == Tools::md5("fresh-password"); });
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "fresh-password");
    EXPECT_EQ(user.passwordString(), Tools::md5("fresh-password")) << "the session takes it too";
    EXPECT_EQ(user.userCarModel()->carDeviceName, "车辆一") << "and keeps its vehicle";
    EXPECT_EQ(kit::Interaction::topAlert(), nullptr);

    // The log-in takes the new password on the phone alone, and no longer the old one.
    auto login = std::make_shared<LoginViewController>();
    container_->pushViewController(login, kit::Animated::No);
    env_.runFor(1);
    EXPECT_EQ(login->passWord->text(), "fresh-password");
    ASSERT_TRUE(kit::Interaction::tap(login->loginBtn));
    EXPECT_EQ(lastToast(), "登陆成功");
    EXPECT_TRUE(server_->requests(LoginViewController::kLoginPath).empty());
}

// The keychain cannot take the new password (the desktop's keyring locked or away, or the record
// readable but not writable): the reset is kept where it can be, and the user is told that the
// saved log-in still holds the old password.
TEST_F(ForgotPasswordTest, AResetTheSavedLogInCannotTakeIsTold) {
    struct Case {
        const char* name;
        bool locked;
        bool readable;
        const char* text;
    };
    const Case cases[] = {
        {"a locked keyring", true, false, LoginViewController::kPasswordNotFollowedLockedText},
        {"a keyring away", false, false, LoginViewController::kPasswordNotFollowedText},
        {"a record that cannot be rewritten", false, true, LoginViewController::kPasswordNotFollowedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScopedDataFolder caseData;
        auto keyring = std::make_shared<storetest::RefusingKeychain>(c.locked, c.readable);
        storetest::InstalledKeychain installed(keyring);
        storeUser(kDemoId, kDemoName, kDemoPassword);
        LoginViewController::saveLoginRecord(kDemoName, kDemoPassword);
        keyring->refuse();
        showRecovery();
        requestCode(kDemoName);
        fill(kDemoName, kCode, "fresh-password", "fresh-password");
        ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
        waitFor([&] { return kit::Interaction::topAlert() != nullptr; });
        EXPECT_EQ(kit::Interaction::topAlert()->message(), c.text);
        EXPECT_EQ(NuBrisa::fandloginName(kDemoName)->password, Tools::md5("fresh-password"));
        const auto held = keyring->held(LoginViewController::kRecordKey, LoginViewController::kRecordKey);
        ASSERT_TRUE(held);
        EXPECT_EQ((*kit::Keychain::unarchive(*held))[LoginViewController::kRecordPassword], kDemoPassword);
        kit::Interaction::topAlert()->dismissWithClickedButtonIndex(0, kit::Animated::No);
        waitFor([&] { return container_->topViewController() == home_; });
        EXPECT_EQ(lastToast(), NBLocalizedString("RetrievePasswordSuccess"));
        screen_.reset();
        restartServer([](kit::Value&) {});
        DB::closeDb();
    }
}

// A log-in whose row the store could not keep holds for its run in memory: a reset of its
// password still reaches its saved log-in, and its session when it is logged in. The saved log-in
// that follows is the one of the name the code was asked for, whose user the server reset.
TEST_F(ForgotPasswordTest, AResetOfAUserTheStoreDoesNotHoldReachesTheSavedLogIn) {
    struct Case {
        const char* name;
        bool loggedIn;
        // The name in the form when the reset is sent.
        const char* submittedName;
    };
    const Case cases[] = {
        {"logged in", true, kDemoName},
        {"logged out", false, kDemoName},
        {"the name changed after the code was sent", false, "13900139000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScopedDataFolder caseData;
        auto& user = NBUserModel::sharedInstance();
        user.removeAllObjects();
        if (c.loggedIn) {
            NuBrisa row;
            row.user_id = kDemoId;
            row.login_name = kDemoName;
            row.password = Tools::md5(kDemoPassword);
            user.loadUserModelFromNuBrisa(row);
            user.setUnsavedLogIn(true);
        }
        ASSERT_TRUE(LoginViewController::saveLoginRecord(kDemoName, kDemoPassword).done());
        showRecovery();
        requestCode(kDemoName);
        fill(c.submittedName, kCode, "fresh-password", "fresh-password");
        ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
        waitFor([&] { return container_->topViewController() == home_; });
        EXPECT_EQ(serverPassword(kDemoId), Tools::md5("fresh-password"));
        EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
        ASSERT_TRUE(record());
        EXPECT_EQ((*record())[LoginViewController::kRecordName], kDemoName);
        EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "fresh-password");
        if (c.loggedIn) {
            EXPECT_EQ(user.passwordString(), Tools::md5("fresh-password"));
        }
        EXPECT_EQ(kit::Interaction::topAlert(), nullptr);
        screen_.reset();
        restartServer([](kit::Value&) {});
        DB::closeDb();
    }
}

TEST_F(ForgotPasswordTest, AnExpiredCodeIsRefused) {
    showRecovery();
    requestCode(kDemoName);
    serverMillis_ += 601 * 1000;
    fill(kDemoName, kCode, "fresh-password", "fresh-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    waitForToast(NBLocalizedString("RetrievePasswordFailure"));
    EXPECT_EQ(serverPassword(kDemoId), Tools::md5(kDemoPassword));
}

TEST_F(ForgotPasswordTest, ResetBeforeAnyCodeSendsEmptyStartAndUser) {
    showRecovery();
    fill(kDemoName, kCode, "fresh-password", "fresh-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    waitForToast(NBLocalizedString("RetrievePasswordFailure"));
    const auto resets = server_->requests(kResetPath);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].value("beginTime"), "");
    EXPECT_EQ(resets[0].value("userId"), "");
}

TEST_F(ForgotPasswordTest, BackButtonReturns) {
    showRecovery();
    auto left = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    auto buttons = kit::Interaction::findViews<kit::Button>(left->customView());
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_FALSE(kit::Image::named("返回按钮.png")->isMissing());
    ASSERT_TRUE(kit::Interaction::tap(buttons[0]));
    env_.runFor(1);
    EXPECT_EQ(container_->topViewController(), home_);
}

class ChangePasswordTest : public ScreenTest {
protected:
    // The demo user logged in on the phone with its password.
    void logInDemo() {
        storeUser(kDemoId, kDemoName, kDemoPassword, "演示用户");
        NBUserModel::sharedInstance().loadUserModelFromNuBrisa(NuBrisa::fandloginName(kDemoName));
        LoginViewController::saveLoginRecord(kDemoName, kDemoPassword);
    }
    void showChange() {
        screen_ = std::make_shared<TWRePassWOrdViewController>();
        show(screen_);
    }
    void fill(const std::string& old, const std::string& fresh, const std::string& again) {
        ASSERT_TRUE(type(screen_->oldPassword, old));
        ASSERT_TRUE(type(screen_->passwordNew, fresh));
        ASSERT_TRUE(type(screen_->rePasswordNew, again));
    }

    std::shared_ptr<TWRePassWOrdViewController> screen_;
};

TEST_F(ChangePasswordTest, FormChecksRunInOrderAndSendNothing) {
    logInDemo();
    showChange();
    writePicture("change-password.png");
    struct Case {
        const char* old;
        const char* fresh;
        const char* again;
        const char* key;
    };
    const Case cases[] = {
        {"", "", "", "oldPasswordNotNull"},
        {"", "new", "new", "oldPasswordNotNull"},
        {"old", "", "", "newPasswordNotNull"},
        {"old", "new", "other", "twoPasswordsNotMatch"},
        {"old", "old", "new", "twoPasswordsNotMatch"},
        {"old", "old", "old", "TheOldAndNewPasswordAs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fill(c.old, c.fresh, c.again);
        ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
        EXPECT_EQ(lastToast(), NBLocalizedString(c.key));
        env_.runFor(kit::Toast::kDefaultDuration);
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(screen_->shouldDisplayLeftMenu());
    EXPECT_FALSE(screen_->shouldDisplayRightMenu());
}

TEST_F(ChangePasswordTest, AChangeKeepsTheRowAndTheSavedLogInInStep) {
    logInDemo();
    showChange();
    fill(kDemoPassword, "new-password", "new-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
    waitFor([&] { return container_->topViewController() == home_; });
    EXPECT_EQ(lastToast(), NBLocalizedString("ThePasswordIsChanged"));

    const auto changes = server_->requests(kChangePath);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value("userId"), "10001");
    EXPECT_EQ(changes[0].value("initPwd"), Tools::md5(kDemoPassword));
    EXPECT_EQ(changes[0].value("newPwd"), Tools::md5("new-password"));
    EXPECT_EQ(changes[0].rawQuery.find("password"), std::string::npos);
    EXPECT_EQ(serverPassword(kDemoId), Tools::md5("new-password"));

    const auto row = NuBrisa::fandloginName(kDemoName);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->password, Tools::md5("new-password"));
    EXPECT_EQ(NBUserModel::sharedInstance().passwordString(), Tools::md5("new-password"));
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "10001");
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "new-password");
    // The row's other columns stay (a server log-in of the same id rewrites them all).
    ASSERT_TRUE(NuBrisa::fandIsUserId(kDemoId));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(DB::openDb(), "select nickname, city from sys_user", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "演示用户");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "bj");
    sqlite3_finalize(statement);

    // The log-in screen shows the new password and the local log-in takes it; the old one no
    // longer matches, and the server refuses it too.
    auto login = std::make_shared<LoginViewController>();
    container_->pushViewController(login, kit::Animated::No);
    env_.runFor(kit::Toast::kDefaultDuration);
    EXPECT_EQ(login->passWord->text(), "new-password");
    ASSERT_TRUE(type(login->passWord, kDemoPassword));
    ASSERT_TRUE(kit::Interaction::tap(login->loginBtn));
    waitForToast(NBLocalizedString("UserNameOrPassWordError"));
    env_.runFor(kit::Toast::kDefaultDuration);
    ASSERT_TRUE(type(login->passWord, "new-password"));
    ASSERT_TRUE(kit::Interaction::tap(login->loginBtn));
    EXPECT_EQ(lastToast(), "登陆成功");
    EXPECT_EQ(server_->requests(LoginViewController::kLoginPath).size(), 1u);
}

// A change the server accepted while the screen was already left is still kept on the phone.
TEST_F(ChangePasswordTest, AnAcceptedChangeIsKeptWhenTheScreenIsGone) {
    logInDemo();
    showChange();
    fill(kDemoPassword, "new-password", "new-password");
    // The answer is held back until the screen is gone.
    server_->setFault(kChangePath, sim::Fault::delay(30));
    ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
    screen_->backButton();
    env_.runFor(1);
    std::weak_ptr<TWRePassWOrdViewController> gone = screen_;
    screen_.reset();
    ASSERT_TRUE(gone.expired());
    server_->releaseDelayedAnswers();
    waitFor([&] { return serverPassword(kDemoId) == Tools::md5("new-password"); });
    waitFor([&] { return NuBrisa::fandloginName(kDemoName)->password == Tools::md5("new-password"); });
    EXPECT_EQ(NBUserModel::sharedInstance().passwordString(), Tools::md5("new-password"));
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "new-password");
    EXPECT_EQ(container_->topViewController(), home_);
}

// The keychain cannot take the new password (the desktop's keyring locked or away, or the record
// readable but not writable): the change is kept in the row and the session, and the user is
// told that the saved log-in still holds the old password, so that the log-in form filled with
// it after a log-out is no surprise.
TEST_F(ChangePasswordTest, AChangeTheSavedLogInCannotTakeIsTold) {
    struct Case {
        const char* name;
        bool locked;
        bool readable;
        const char* text;
        const char* picture;
    };
    const Case cases[] = {
        {"a locked keyring", true, false, LoginViewController::kPasswordNotFollowedLockedText,
         "change-password-keyring-locked.png"},
        {"a keyring away", false, false, LoginViewController::kPasswordNotFollowedText,
         "change-password-not-saved.png"},
        {"a record that cannot be rewritten", false, true, LoginViewController::kPasswordNotFollowedText, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScopedDataFolder caseData;
        auto keyring = std::make_shared<storetest::RefusingKeychain>(c.locked, c.readable);
        storetest::InstalledKeychain installed(keyring);
        logInDemo();
        keyring->refuse();
        showChange();
        fill(kDemoPassword, "new-password", "new-password");
        ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
        waitFor([&] { return kit::Interaction::topAlert() != nullptr; });
        auto alert = kit::Interaction::topAlert();
        EXPECT_EQ(alert->message(), c.text);
        if (c.picture) writePicture(c.picture);
        EXPECT_EQ(NuBrisa::fandloginName(kDemoName)->password, Tools::md5("new-password"));
        EXPECT_EQ(NBUserModel::sharedInstance().passwordString(), Tools::md5("new-password"));
        const auto held = keyring->held(LoginViewController::kRecordKey, LoginViewController::kRecordKey);
        ASSERT_TRUE(held);
        EXPECT_EQ((*kit::Keychain::unarchive(*held))[LoginViewController::kRecordPassword], kDemoPassword);
        alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        EXPECT_EQ(container_->topViewController(), home_);
        EXPECT_EQ(lastToast(), NBLocalizedString("ThePasswordIsChanged"));
        screen_.reset();
        restartServer([](kit::Value&) {});
        DB::closeDb();
    }
}

// A log-in whose row the store could not keep holds for its run in memory: a change of its
// password still reaches its saved log-in and its session.
TEST_F(ChangePasswordTest, AChangeOfAUserTheStoreDoesNotHoldReachesTheSavedLogIn) {
    NuBrisa row;
    row.user_id = kDemoId;
    row.login_name = kDemoName;
    row.password = Tools::md5(kDemoPassword);
    auto& user = NBUserModel::sharedInstance();
    user.loadUserModelFromNuBrisa(row);
    user.setUnsavedLogIn(true);
    ASSERT_TRUE(LoginViewController::saveLoginRecord(kDemoName, kDemoPassword).done());
    showChange();
    fill(kDemoPassword, "new-password", "new-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
    waitFor([&] { return container_->topViewController() == home_; });
    EXPECT_EQ(serverPassword(kDemoId), Tools::md5("new-password"));
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "new-password");
    EXPECT_EQ(user.passwordString(), Tools::md5("new-password"));
    EXPECT_EQ(kit::Interaction::topAlert(), nullptr);
}

TEST_F(ChangePasswordTest, RefusedChangesLeaveThePhoneAsItWas) {
    logInDemo();
    showChange();
    fill("not-the-password", "new-password", "new-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
    waitForToast(NBLocalizedString("OldPasswordError"));
    env_.runFor(kit::Toast::kDefaultDuration);

    // An id the server does not know answers "0".
    NBUserModel::sharedInstance().setUserIDString("424242");
    fill(kDemoPassword, "new-password", "new-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->submitBtn));
    waitForToast(NBLocalizedString("PasswordChangeFailure"));

    EXPECT_EQ(container_->topViewController(), screen_);
    EXPECT_EQ(NuBrisa::fandloginName(kDemoName)->password, Tools::md5(kDemoPassword));
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], kDemoPassword);
    EXPECT_EQ(serverPassword(kDemoId), Tools::md5(kDemoPassword));
}

}  // namespace
}  // namespace logintest
