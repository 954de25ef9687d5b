// The log-out of the settings screen, with the dashboard under it, both side menus and the
// purifier link on a simulated radio: what it clears, in which order, and what the next user
// finds.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "account/login/LoginViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "app/Localization.h"
#include "app/store/BXKeychain.h"
#include "app/store/Tools.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Storyboard.h"
#include "tests/device/DashboardTestSupport.h"
#include "tests/kit/store/StoreTestSupport.h"

namespace {

using dashboardtest::DashboardTest;
using dashboardtest::kCar;
using dashboardtest::NotificationRecorder;
using kit::Interaction;

// What the app holds at the moment "stopLine" is posted.
struct AtStopLine {
    bool seen = false;
    bool recordSaved = true;
    std::optional<std::string> userId;
    bool vehicleListNone = false;
    std::optional<std::string> chosenVehicle;
    std::optional<std::string> levelText;
    bool purifierConnected = true;
    std::string vehicleTitle;
    std::size_t rightMenuVehicles = 99;
};

class LogOutTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        registerLeftMenuScene();
        registerRightMenuScene();
        registerLoginScene();
        left_ = kit::Storyboard::named("Main").instantiateAs<LeftMenuViewController>(
            "LeftMenuViewController");
        right_ = kit::Storyboard::named("Main").instantiateAs<RightMenuViewController>(
            "RightMenuViewController");
        ASSERT_TRUE(left_ && right_);
        container_->setLeftMenu(left_);
        container_->setRightMenu(right_);
        left_->view();
        right_->view();
        LoginViewController::saveLoginRecord("13800000000", "secret");
        levelText = "优";
    }

    void openSettings() {
        settings_ = std::make_shared<TWInstallViewController>();
        container_->popToRootAndSwitchToViewController(settings_, kit::Animated::No);
        runFor(1);
        ASSERT_EQ(container_->topViewController(), settings_);
    }

    // Taps the log-out button and answers the confirmation with `button`.
    void logOutWith(int button) {
        ASSERT_TRUE(Interaction::tap(settings_->logoutButton));
        auto alert = Interaction::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), NBLocalizedString("ConfirmLogOut"));
        EXPECT_EQ(alert->message(), "");
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), NBLocalizedString("Cancel"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), NBLocalizedString("Sure"));
        if (button == 1) writePicture("logout-confirmation.png");
        ASSERT_TRUE(Interaction::pressAlertButton(button));
    }

    // Notes what the app holds when "stopLine" comes.
    void watchStopLine(const std::shared_ptr<sim::SimulatedPurifier>& purifier) {
        stopLineToken_ = kit::NotificationCenter::defaultCenter().addObserver(
            "stopLine", {}, [this, purifier](const kit::Notification&) {
                auto& user = NBUserModel::sharedInstance();
                at_.seen = true;
                at_.recordSaved = BXKeychain::load(LoginViewController::kRecordKey).has_value();
                at_.userId = user.userIDString();
                at_.vehicleListNone = !user.userCarListArray().has_value();
                at_.chosenVehicle = user.userCarModel() ? user.userCarModel()->carDeviceName
                                                        : std::optional<std::string>("<no car>");
                at_.levelText = levelText;
                at_.purifierConnected = purifier && purifier->isConnected();
                at_.vehicleTitle = home_->carNumberBtn->currentTitle();
                at_.rightMenuVehicles = right_->dataArray.at(RightMenuViewController::kVehicles).size();
            });
    }
    ~LogOutTest() override {
        if (stopLineToken_) kit::NotificationCenter::defaultCenter().removeObserver(*stopLineToken_);
    }

    // What every log-out leaves, with or without a purifier.
    void expectLoggedOut() {
        ASSERT_TRUE(at_.seen);
        EXPECT_FALSE(at_.recordSaved) << "the saved log-in goes before stopLine";
        EXPECT_EQ(at_.userId, "0");
        EXPECT_TRUE(at_.vehicleListNone);
        EXPECT_EQ(at_.chosenVehicle, std::nullopt) << "a new, empty vehicle";
        EXPECT_EQ(at_.levelText, "");
        EXPECT_EQ(at_.vehicleTitle, "") << "the dashboard's device part is cleared first";
        EXPECT_EQ(at_.rightMenuVehicles, 0u);

        // The log-in screen above the dashboard.
        const auto& stack = container_->viewControllers();
        ASSERT_EQ(stack.size(), 2u);
        EXPECT_EQ(stack.front(), home_);
        EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(stack.back()));
        EXPECT_EQ(home_->carIn->text(), NBLocalizedString("TemporarilyNoData"));
        EXPECT_FALSE(home_->timesBtn->isUserInteractionEnabled());

        // The store keeps its rows.
        EXPECT_TRUE(storedRow(kCar.deviceId));
        const auto links = NuBrisa::fandDeviceForUserId(dashboardtest::kUserId);
        ASSERT_TRUE(links);
        EXPECT_EQ(links->size(), 1u);

        // Nothing of the purifier session is left.
        EXPECT_FALSE(isControlOpen);
        EXPECT_EQ(modeType, 999);
        EXPECT_EQ(peopleInt, 0);
        for (const auto* timer : {&home_->timersys, &home_->pmcTimer, &home_->timer,
                                  &home_->timerAQI, &home_->timerGetAqi, &home_->timeTemp}) {
            EXPECT_FALSE(*timer && (*timer)->isValid());
        }
    }

    void writePicture(const std::string& name) {
        std::filesystem::create_directories(NB_TEST_OUTPUT_DIR);
        const auto path = std::filesystem::path(NB_TEST_OUTPUT_DIR) / name;
        EXPECT_TRUE(kit::ViewRenderer::writePNG(*window_, 2, path.string())) << path;
    }

    std::shared_ptr<LeftMenuViewController> left_;
    std::shared_ptr<RightMenuViewController> right_;
    std::shared_ptr<TWInstallViewController> settings_;
    std::optional<kit::NotificationCenter::Token> stopLineToken_;
    AtStopLine at_;
};

TEST_F(LogOutTest, WithAConnectedPurifierDisconnectsItAndLeavesNoSession) {
    auto purifier = startSession();
    ASSERT_TRUE(isControlOpen) << "the purifier reports its control on";
    ASSERT_TRUE(home_->timeTemp && home_->timeTemp->isValid()) << "the status poll runs";
    openSettings();
    watchStopLine(purifier);
    NotificationRecorder recorder({"stopLine", "stopscan"});

    logOutWith(1);
    EXPECT_FALSE(at_.purifierConnected) << "the purifier is disconnected before stopLine";
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"stopLine", "stopscan"}));
    runFor(1);
    expectLoggedOut();
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_EQ(left_->button->image(kit::ControlState::Normal)->name(), "stop_03.png");

    // The next minute: no command reaches the purifier, which is not connected again.
    purifier->clearTranscript();
    runFor(60);
    EXPECT_FALSE(purifier->isConnected());
    EXPECT_TRUE(purifier->commands().empty());
    EXPECT_FALSE(isControlOpen);
    writePicture("logout-login-screen.png");
}

TEST_F(LogOutTest, WithoutAPurifierRunsEveryOtherStep) {
    openSettings();
    watchStopLine(nullptr);
    NotificationRecorder recorder({"stopLine", "stopscan"});
    logOutWith(1);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"stopLine", "stopscan"}));
    runFor(1);
    expectLoggedOut();

    // A purifier that comes into range afterwards is not connected: no vehicle is chosen.
    auto purifier = addPurifier(kCar.deviceSn);
    runFor(5);
    EXPECT_FALSE(purifier->isConnected());
}

// The saved log-in cannot be removed (a folder holding a file stands where its item is): the
// log-out goes on, and the user is told that this phone may still open the account.
TEST_F(LogOutTest, ASavedLogInThatCannotBeRemovedIsTold) {
    const auto item = std::filesystem::directory_iterator(sandbox_.path() / "keychain")->path();
    std::filesystem::remove(item);
    std::filesystem::create_directories(item / "held");
    openSettings();
    logOutWith(1);
    runFor(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(container_->topViewController()));
    auto alert = Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), LoginViewController::kLogOutNotSavedText);
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "0");
    writePicture("logout-not-saved.png");
}

// The desktop's keyring takes no removal (locked, or its daemon gone): the removal is kept for
// the next start and the record opens nothing meanwhile, which the user is told, with the
// reason when it is known. Nothing is said of the account opening again.
TEST_F(LogOutTest, ALogOutTheKeyringKeepsForTheNextStartIsToldSo) {
    struct Case {
        const char* name;
        bool locked;
        const char* text;
        const char* picture;
    };
    const Case cases[] = {
        {"a locked keyring", true, LoginViewController::kLogOutPendingLockedText, "logout-keyring-locked.png"},
        {"a keyring away", false, LoginViewController::kLogOutPendingText, "logout-keyring-away.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keyring = std::make_shared<storetest::RefusingKeychain>(c.locked, /*readable=*/false);
        storetest::InstalledKeychain installed(keyring);
        ASSERT_TRUE(LoginViewController::saveLoginRecord("13800000000", "secret").done());
        keyring->refuse();
        openSettings();
        logOutWith(1);
        runFor(1);
        EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(container_->topViewController()));
        auto alert = Interaction::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.text);
        EXPECT_NE(alert->message(), LoginViewController::kLogOutNotSavedText);
        writePicture(c.picture);
        ASSERT_TRUE(Interaction::pressAlertButton(0));
        EXPECT_TRUE(home_->checkLogingType()) << "the saved log-in opens nothing in this run";
        runFor(1);
    }
}

// The saved log-in can still be read but not removed (a read-only data folder): what is left of
// it opens nothing for the rest of the run; the dashboard's check asks for a log-in again.
TEST_F(LogOutTest, ASavedLogInThatCannotBeRemovedOpensNothingInThisRun) {
    const auto item = std::filesystem::directory_iterator(sandbox_.path() / "keychain")->path();
    // The user's row, as a log-in on this phone leaves it.
    ASSERT_TRUE(
        NuBrisa::
            insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                dashboardtest::kUserId, "13800000000", Tools::md5("secret"), "", "", "", "", "",
                "", "", "", "", "13800000000", "", "", "", ""));
    storetest::ImmutableFile hold(item);
    if (!hold.held()) GTEST_SKIP() << "this file system cannot hold a file unremovable";
    openSettings();
    logOutWith(1);
    runFor(1);
    auto alert = Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), LoginViewController::kLogOutNotSavedText);
    ASSERT_TRUE(Interaction::pressAlertButton(0));
    ASSERT_TRUE(BXKeychain::load(LoginViewController::kRecordKey)) << "the record is still there";

    EXPECT_TRUE(home_->checkLogingType());
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), "0");
    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString().value_or(""), "");
    runFor(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(container_->topViewController()));
}

// A user logs in again on a phone whose storage has filled up: the log-in holds for this run,
// the user is told, and the dashboard's own check keeps the user rather than asking again.
TEST_F(LogOutTest, ALogInThePhoneCannotSaveKeepsTheDashboard) {
    ASSERT_TRUE(
        NuBrisa::
            insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                dashboardtest::kUserId, "13800000000", Tools::md5("secret"), "", "", "", "", "",
                "", "", "", "", "13800000000", "", "", "", ""));
    BXKeychain::delete_(LoginViewController::kRecordKey);
    NBUserModel::sharedInstance().removeAllObjects();
    auto login = std::make_shared<LoginViewController>();
    container_->popToRootAndSwitchToViewController(login, kit::Animated::No);
    runFor(1);
    ASSERT_EQ(container_->topViewController(), login);
    ASSERT_TRUE(Interaction::typeText(login->userName, "13800000000"));
    ASSERT_TRUE(Interaction::typeText(login->passWord, "secret"));
    {
        storetest::FileSizeLimit full(0);
        ASSERT_TRUE(Interaction::tap(login->loginBtn));
    }
    auto alert = Interaction::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), LoginViewController::kLogInNotSavedText);
    EXPECT_FALSE(BXKeychain::load(LoginViewController::kRecordKey));
    ASSERT_TRUE(Interaction::pressAlertButton(0));
    runFor(2);
    EXPECT_EQ(container_->topViewController(), home_);
    EXPECT_EQ(NBUserModel::sharedInstance().userIDString(), std::to_string(dashboardtest::kUserId));
    EXPECT_TRUE(NBUserModel::sharedInstance().isUnsavedLogIn());
}

TEST_F(LogOutTest, CancelChangesNothing) {
    auto purifier = startSession();
    openSettings();
    const auto level = levelText;
    NotificationRecorder recorder({"stopLine", "stopscan"});
    logOutWith(0);
    runFor(1);
    EXPECT_TRUE(recorder.names().empty());
    EXPECT_TRUE(BXKeychain::load(LoginViewController::kRecordKey));
    auto& user = NBUserModel::sharedInstance();
    EXPECT_EQ(user.userIDString(), std::to_string(dashboardtest::kUserId));
    ASSERT_TRUE(user.userCarListArray());
    EXPECT_EQ(user.userCarListArray()->size(), 1u);
    EXPECT_EQ(levelText, level);
    EXPECT_TRUE(purifier->isConnected());
    EXPECT_TRUE(isControlOpen);
    EXPECT_EQ(container_->topViewController(), settings_);
}

}  // namespace
