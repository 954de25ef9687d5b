// The dashboard as a screen: its first load (first launch and later ones), each appearance with
// and without a saved log-in, the refresh button and its spin, the outdoor counts and the level
// index taken from the weather model, the vehicle title, clearing, the side-menu questions and
// the share. The stand-in server answers the weather over loopback; the purifier is simulated.
// Pictures of the whole screen go to dashboard-png/ in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/login/LoginViewController.h"
#include "app/Localization.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/BXKeychain.h"
#include "app/store/Tools.h"
#include "app/views/UserGuideViewController.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "device/history/ViewController1.h"
#include "device/link/NBBLEDataModel.h"
#include "kit/core/Random.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/Application.h"
#include "kit/services/ShareService.h"
#include "kit/store/Settings.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Storyboard.h"
#include "sim/server/StandInServer.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using dashboardtest::DashboardTest;
using dashboardtest::kCar;
using dashboardtest::kUserId;

constexpr double kReplyTimeout = 10.0;
constexpr const char* kWebURL = "https://www.example.com/nubrisa";
constexpr const char* kStoreURL = "https://apps.example.com/wechat";
// The two paths that requestsTo counts; the tests compare the counts before and after a refresh.
const std::string kWeatherPath = "/nubrisa/weatherAction/getWeatherInfo";
const std::string kListPath = "/nubrisa/deviceAction/listFare";

// create_directories does nothing when the folder already exists, so any test can write its
// picture first.
std::filesystem::path pictureFolder() {
    std::filesystem::path folder(DASHBOARD_PNG_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

// The server, the settings, the network and the scenes are in place before the fixture's
// dashboard first loads.
class DashboardScreenTest : public DashboardTest {
protected:
    void SetUp() override {
        registerUserGuideScene();
        registerLoginScene();
        // Installs the manual source, so a test can take the network away with setStatus; it
        // starts on Wi-Fi.
        RZReachabilityManager::sharedManager().monitor().setSource(network_);
        TWNetWork::sharedInstance().setDelegate(nullptr);
        std::string error;
        auto fixture =
            sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        // A fixture that cannot be loaded stops the setup with the loader's error text.
        ASSERT_TRUE(fixture) << error;
        server_ = std::make_unique<sim::StandInServer>(*fixture);
        ASSERT_TRUE(server_->start(0, &error)) << error;
        // Emplaced only once the server is running, because its base URL is known only then. The
        // two example links are the ones the share text and the store alert are checked against.
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()},
                                     {"makerWebURL", kWebURL},
                                     {"wechatStoreURL", kStoreURL}});
        // A fixed seed makes the random spreads of the outdoor counts repeat from run to run.
        kit::Random::shared().seed(20261214);
        DashboardTest::SetUp();
        // The first load's weather request has been answered.
        waitForWeather(1);
    }

    // The weather model and the keychain outlive the fixture, so both are cleared; the next test
    // then starts without a saved log-in.
    void TearDown() override {
        TWWeatherData::sharedWeatherData().resetForTesting();
        BXKeychain::delete_("com.tarnwell.app.usernamepassword");
    }

    // Runs until the weather model has answered `count` requests in all since the test began.
    void waitForWeather(std::size_t count) {
        // Counts are relative to baseline_, taken when the fixture is built. After setup,
        // waitForWeather(2) therefore waits for one reply beyond the first load's. A failed ASSERT
        // here returns only from this helper, not from the test.
        ASSERT_TRUE(env_.runUntil(
            [&] { return TWWeatherData::sharedWeatherData().answeredRequests() >= baseline_ + count; },
            kReplyTimeout));
    }

    // Counts every request whose path matches exactly, across the whole test.
    int requestsTo(const std::string& path) const {
        int count = 0;
        for (const auto& request : server_->requests()) count += request.path == path;
        return count;
    }

    std::shared_ptr<kit::Button> refreshButton() const {
        // The button is held weakly, so this yields null once the button is gone; callers that
        // need it assert on it first.
        return home_->loadingHUDRoundButton.lock();
    }

    // The saved log-in of the fixture's user, with its store row.
    static void saveLogIn() {
        // Adds a store row for kUserId whose login name and phone are the same number. It then
        // saves a keychain record of two texts under the name and password keys. The test at 802
        // shows that exactly this shape is what counts as a saved log-in.
        NuBrisa::
            insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                kUserId, "13800000000", "e10adc3949ba59abbe56e057f20f883e", "", "", "", "", "",
                "", "", "", "", "13800000000", "", "", "", "");
        BXKeychain::save_data("com.tarnwell.app.usernamepassword",
                              kit::Value{{"com.tarnwell.app.username", "13800000000"},
                                         {"com.tarnwell.app.password", "123456"}});
    }

    std::shared_ptr<kit::ViewController> topScreen() const {
        return container_->topViewController();
    }

    // Takes the stack back to the dashboard alone and lets the transition run; without a saved
    // log-in the dashboard's appearance puts the log-in screen above it at once.
    void backToDashboard() {
        container_->popToRootViewController(kit::Animated::No);
        runFor(0.5);
    }

    // Starts reachable over Wi-Fi, so the first load goes to the server.
    std::shared_ptr<kit::ManualReachabilitySource> network_ =
        std::make_shared<kit::ManualReachabilitySource>(kit::Reachability::Status::ReachableViaWiFi);
    std::unique_ptr<sim::StandInServer> server_;
    std::optional<kit::ScopedSettings> settings_;
    kit::ScopedShareService share_;
    // Read at construction, before SetUp's first load, so that load's reply counts as the first.
    std::size_t baseline_ = TWWeatherData::sharedWeatherData().answeredRequests();
};

// On a first launch the guide covers the dashboard. flag stays 0 and the list path is never asked
// for.
TEST_F(DashboardScreenTest, FirstLaunchShowsTheGuideAndAsksNothingOfTheStore) {
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("firstLaunch"));
    EXPECT_TRUE(std::dynamic_pointer_cast<UserGuideViewController>(topScreen()));
    EXPECT_EQ(home_->flag, 0) << "the store's links are not read";
    EXPECT_EQ(requestsTo(kListPath), 0);
    EXPECT_TRUE(home_->navigationItem().hidesBackButton());
    EXPECT_EQ(home_->title(), "");
    EXPECT_TRUE(cardTypeNames.is_object() && !cardTypeNames.empty());
}

// A second dashboard loaded after the first launch sets flag to 1. It shows no toast and still
// sends no list request within half a second.
TEST_F(DashboardScreenTest, LaterLaunchWithLinkedVehiclesTakesTheStoreList) {
    auto next = std::make_shared<HomeViewController>();
    next->view();
    runFor(0.5);
    EXPECT_EQ(next->flag, 1);
    EXPECT_TRUE(toasts().empty()) << "no network toast at launch";
    EXPECT_EQ(requestsTo(kListPath), 0);
}

// The first load has written its reply to the cache file. A new dashboard, loaded with the network
// off and the model reset, must take its city, level index and outdoor count from that file.
TEST_F(DashboardScreenTest, StoredWeatherShowsAtLoadWhileTheServerCannotBeReached) {
    // The first load's reply is stored; a later launch without a network shows it.
    ASSERT_TRUE(std::filesystem::exists(Tools::filePath(TWWeatherData::kCacheFileName)));
    network_->setStatus(kit::Reachability::Status::NotReachable);
    TWWeatherData::sharedWeatherData().resetForTesting();
    // Cleared so the expected "1" can only come from the stored reply.
    qualityIndexStr = std::nullopt;

    auto next = std::make_shared<HomeViewController>();
    next->view();
    runFor(1);
    ASSERT_TRUE(next->pv->locationLabel());
    EXPECT_EQ(next->pv->locationLabel()->text(), "北京");
    EXPECT_EQ(qualityIndexStr, "1") << "良";
    EXPECT_FALSE(next->carOutPm03TitleLable->isHidden());
    EXPECT_GE(std::stod(next->carOutPm03Lable->text()), 812345);
}

// With no keychain record, the appearance pushes the log-in screen onto the stack, making two
// controllers.
TEST_F(DashboardScreenTest, AppearanceWithoutASavedLogInShowsTheLogInScreen) {
    backToDashboard();
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(topScreen()));
    EXPECT_EQ(container_->viewControllers().size(), 2u) << "above the dashboard";
    EXPECT_TRUE(container_->isNavigationBarHidden());
    EXPECT_FALSE(refreshButton()->isSelected());

    // A record whose user the store does not hold is no saved log-in either.
    BXKeychain::save_data("com.tarnwell.app.usernamepassword",
                          kit::Value{{"com.tarnwell.app.username", "13900000000"},
                                     {"com.tarnwell.app.password", "123456"}});
    // true here means no saved log-in. A record naming a user with no store row still counts as
    // none.
    EXPECT_TRUE(home_->checkLogingType());
}

// Only the first case, a name text with a password text, counts as saved. A number, list,
// dictionary, boolean or null in either place, a missing password, or a record that is not a
// dictionary all count as no saved log-in.
TEST_F(DashboardScreenTest, OnlyARecordOfTwoTextsWithAStoredUserIsASavedLogIn) {
    saveLogIn();
    const std::string name = "13800000000";
    const std::string nameKey = "com.tarnwell.app.username";
    const std::string passwordKey = "com.tarnwell.app.password";
    struct Case {
        const char* what;
        kit::Value record;
        bool saved;
    };
    const Case cases[] = {
        {"name and password", kit::Value{{nameKey, name}, {passwordKey, "123456"}}, true},
        {"password a number", kit::Value{{nameKey, name}, {passwordKey, 123456}}, false},
        {"password a list", kit::Value{{nameKey, name}, {passwordKey, kit::Value::array({"1"})}},
         false},
        {"password a dictionary", kit::Value{{nameKey, name}, {passwordKey, kit::Value::object()}},
         false},
        {"password true", kit::Value{{nameKey, name}, {passwordKey, true}}, false},
        {"password null", kit::Value{{nameKey, name}, {passwordKey, nullptr}}, false},
        {"no password", kit::Value{{nameKey, name}}, false},
        {"name a number", kit::Value{{nameKey, 13800000000LL}, {passwordKey, "123456"}}, false},
        {"record a list", kit::Value::array({name, "123456"}), false},
        {"record a text", kit::Value(name), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BXKeychain::save_data("com.tarnwell.app.usernamepassword", c.record);
        // Each case starts from the dashboard alone, so a log-in screen pushed by the previous
        // case is gone.
        container_->popToRootViewController(kit::Animated::No);
        runFor(0.5);
        // checkLogingType answers the opposite of saved, as at 799.
        EXPECT_EQ(home_->checkLogingType(), !c.saved);
        runFor(0.5);
        // The second run lets any log-in screen the appearance pushes reach the top before it is
        // checked.
        EXPECT_EQ(topScreen() == home_, c.saved) << "the log-in screen above the dashboard";
    }
}

// The 30-second delay keeps the list awaited, so the button is still selected and spinning when
// inspected.
TEST_F(DashboardScreenTest, AppearanceWithASavedLogInAndNoVehiclesStartsARefresh) {
    // The list stays awaited, so the refresh is still under way when the button is looked at.
    server_->setFault("/nubrisa/deviceAction/listFare", sim::Fault::delay(30));
    saveLogIn();
    // Clearing the login name and the vehicle list means the appearance must restore the name from
    // the keychain and, finding no vehicles, start a refresh.
    NBUserModel::sharedInstance().setLogin_nameString(std::nullopt);
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{});
    backToDashboard();

    EXPECT_EQ(NBUserModel::sharedInstance().login_nameString(), "13800000000");
    EXPECT_EQ(topScreen(), home_);
    auto button = refreshButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->layer()->animation("rotationAnimation"));
    // The refresh's own weather reply is the second counted, which the request count at 853
    // confirms.
    waitForWeather(2);
    EXPECT_EQ(requestsTo(kWeatherPath), 2) << "the refresh fetches the weather again";
}

// With a purifier connected, the refresh has no list to wait for. The button spins exactly one
// turn, is re-enabled and fades to alpha 0.1, and only the weather path is asked again.
TEST_F(DashboardScreenTest, RefreshWhileConnectedSpinsOneTurnAndFetchesOnlyTheWeather) {
    connectPurifier();
    auto button = refreshButton();
    ASSERT_TRUE(button);
    button->sendActions(kit::ControlEvent::TouchUpInside);

    EXPECT_FALSE(button->isSelected()) << "nothing to wait for";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->alpha(), 1.0);
    ASSERT_TRUE(button->layer()->animation("rotationAnimation"));
    runFor(1.0);
    // fmod of angle + 2π over 2π maps a reading in (−2π, 2π) into [0, 2π). A reading of −π
    // therefore becomes π, so either sign of the half turn passes.
    EXPECT_NEAR(std::fmod(button->layer()->presentationTransform().rotationAngle() + 2 * M_PI,
                          2 * M_PI),
                M_PI, 0.05)
        << "half a turn after one second";
    waitForWeather(2);
    runFor(1.5);
    // By now at least 2.5 seconds have passed since the press, and the single turn has ended.
    EXPECT_FALSE(button->layer()->animation("rotationAnimation")) << "one turn only";
    EXPECT_TRUE(button->isEnabled());
    EXPECT_NEAR(button->alpha(), 0.1, 1e-9);
    EXPECT_EQ(requestsTo(kListPath), 0);
    EXPECT_EQ(requestsTo(kWeatherPath), 2);
}

// While the button stays selected, the spin goes on past one turn. A second press freezes the
// layer at speed 0, and startAnimation later resumes from the frozen angle.
TEST_F(DashboardScreenTest, RefreshGoesOnTurningWhileSelectedAndPausesWhenUnselected) {
    // The list stays awaited for the whole test: its reply would unselect the button whenever
    // the loopback answer happens to arrive.
    server_->setFault("/nubrisa/deviceAction/listFare", sim::Fault::delay(30));
    auto button = refreshButton();
    button->sendActions(kit::ControlEvent::TouchUpInside);
    ASSERT_TRUE(button->isSelected()) << "no purifier: the list is awaited";
    // 2.5 seconds is past the first turn, so a present animation means a second turn began.
    runFor(2.5);
    EXPECT_TRUE(button->layer()->animation("rotationAnimation")) << "a second turn";
    EXPECT_FALSE(button->isEnabled());

    // A second press while selected pauses the spin where it is.
    home_->updateButtonUpInside(*button);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->layer()->speed(), 0);
    const double paused = button->layer()->presentationTransform().rotationAngle();
    runFor(1);
    // With the layer speed at 0, a second of clock time leaves the angle exactly unchanged, so
    // exact equality is used.
    EXPECT_EQ(button->layer()->presentationTransform().rotationAngle(), paused);

    // Started again, it resumes from the paused angle rather than beginning a new turn.
    button->setSelected(false);
    home_->startAnimation();
    EXPECT_EQ(button->layer()->speed(), 1);
    EXPECT_NEAR(button->layer()->presentationTransform().rotationAngle(), paused, 1e-6);
}

// Without a network, the press neither selects, disables nor animates the button, and shows no
// toast.
TEST_F(DashboardScreenTest, RefreshWithoutANetworkDoesNothing) {
    network_->setStatus(kit::Reachability::Status::NotReachable);
    auto button = refreshButton();
    button->sendActions(kit::ControlEvent::TouchUpInside);
    runFor(1);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->layer()->hasAnimations());
    EXPECT_TRUE(toasts().empty());
}

// Disappearing while a refresh is selected unselects the button and re-enables it.
TEST_F(DashboardScreenTest, DisappearanceLeavesTheRefreshButtonIdle) {
    auto button = refreshButton();
    button->sendActions(kit::ControlEvent::TouchUpInside);
    ASSERT_TRUE(button->isSelected());
    home_->viewDidDisappear(kit::Animated::No);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(button->isEnabled());
}

// The word is set on the shared weather model, and the dashboard's index follows it. The order of
// cases matters. The empty word follows a case giving 5, and the absent word follows one giving 2.
// Both expectations therefore also hold if a word outside the six leaves the index as it was.
TEST_F(DashboardScreenTest, QualityWordSetsTheLevelIndexOnlyForTheSixWords) {
    auto& weather = TWWeatherData::sharedWeatherData();
    struct Case {
        std::string word;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {NBLocalizedString("Good"), "1"},          {NBLocalizedString("Optimal"), "0"},
        {NBLocalizedString("SeriousPollution"), "5"}, {"沙尘暴", "5"},
        {"", "5"},                                  {NBLocalizedString("LightPollution"), "2"},
    };
    for (const auto& c : cases) {
        weather.quality.set(c.word);
        EXPECT_EQ(qualityIndexStr, c.expected) << c.word;
    }
    weather.quality.set(std::nullopt);
    EXPECT_EQ(qualityIndexStr, "2");
}

// Each outdoor count is shown plus a random spread of up to a tenth of itself. For 1234 the spread
// is 123 (a tenth with the fraction dropped), and the shown count stays within 1234..1356. For 500
// the drawn spread is 0..49, giving 500..549. Zero, absent, negative and unreadable counts get no
// spread at all.
TEST_F(DashboardScreenTest, OutdoorCountsAddARandomTenthAndNeverDivideByZero) {
    auto& weather = TWWeatherData::sharedWeatherData();
    struct Case {
        std::optional<std::string> pm03;
        std::optional<std::string> pm25;
        double pm03Low, pm03High;
        double pm25Low, pm25High;
        int spread03;
        int spread25Max;
    };
    const std::vector<Case> cases = {
        {"1234", "500", 1234, 1356, 500, 549, 123, 49},
        {"0", "0", 0, 0, 0, 0, 0, 0},
        {std::nullopt, "(null)", 0, 0, 0, 0, 0, 0},
        {"-40", "abc", -40, -40, 0, 0, 0, 0},
        {"9.5", "1", 9.5, 9.5, 1, 1, 0, 0},
    };
    // Twenty rounds give the random spread many draws per case; the fixed seed keeps those draws
    // the same each run.
    for (int round = 0; round < 20; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.pm03.value_or("none") + " / " + c.pm25.value_or("none"));
            weather.nubrisaParticlePm03.set(c.pm03);
            weather.nubrisaParticlePm25.set(c.pm25);
            runFor(0.6);
            const double shown03 = std::stod(home_->carOutPm03Lable->text());
            const double shown25 = std::stod(home_->carOutPm25Lable->text());
            // The lower bound is truncated because 9.5 may be shown as 9.
            EXPECT_GE(shown03, std::trunc(c.pm03Low));
            EXPECT_LE(shown03, c.pm03High);
            EXPECT_GE(shown25, c.pm25Low);
            EXPECT_LE(shown25, c.pm25High);
            // randomPm03Int must equal the computed spread exactly, while randomPm25Int may be any
            // draw from 0 up to the case's maximum.
            EXPECT_EQ(home_->randomPm03Int, c.spread03);
            EXPECT_GE(home_->randomPm25Int, 0);
            EXPECT_LE(home_->randomPm25Int, c.spread25Max);
            EXPECT_FALSE(home_->carOutPm03TitleLable->isHidden());
            EXPECT_FALSE(home_->carOutPm25TitleLable->isHidden());
        }
    }
}

// The connection sets the title to the chosen vehicle. Setting the same title again keeps the
// purifier connected, while a different title starts a rescan that drops it.
TEST_F(DashboardScreenTest, VehicleTitleFromEmptyShowsTheSettingsAndFromANameRescans) {
    ASSERT_EQ(home_->carNumberBtn->currentTitle(), "");
    ASSERT_EQ(home_->carModeAndPeoples->text(), "");
    dashboardtest::NotificationRecorder disconnections({"disTimer"});

    // The connection titles the button with the chosen vehicle: from empty to a name, its mode
    // and passengers are shown and the purifier stays connected.
    auto purifier = connectPurifier();
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), kCar.deviceName);
    EXPECT_EQ(home_->carModeAndPeoples->text(),
              NBBLEDataModel::converDeviceModeStringToAnotherString(kCar.deviceMode) + "  1-2人");
    runFor(1);
    EXPECT_TRUE(purifier->isConnected());
    EXPECT_EQ(disconnections.count("disTimer"), 0);

    // The same title again changes nothing; another one rescans, which drops the connection.
    home_->carNumberBtn->setTitle(kCar.deviceName);
    runFor(0.5);
    EXPECT_EQ(disconnections.count("disTimer"), 0);
    // Any name other than the connected vehicle's counts as a change.
    home_->carNumberBtn->setTitle("粤B99999");
    runFor(0.5);
    EXPECT_GE(disconnections.count("disTimer"), 1);
}

// After a live session, clearing empties the title, both progress shapes and the secondary labels.
// The two main labels show the localized no-data and standby texts.
TEST_F(DashboardScreenTest, ClearingEmptiesTheDevicePart) {
    startSession();
    home_->clearViewShowInfo();
    EXPECT_EQ(home_->carNumberBtn->currentTitle(), "");
    EXPECT_EQ(home_->fiveStarsShapePM25->progress(), 0);
    EXPECT_EQ(home_->fiveStarsShapeCO2->progress(), 0);
    EXPECT_EQ(home_->carIn->text(), NBLocalizedString("TemporarilyNoData"));
    EXPECT_EQ(home_->carInModel->text(), NBLocalizedString("CarFromStandbyMode"));
    for (const auto& label : {home_->carInSecond, home_->pm25Lable, home_->co2lable,
                              home_->userModelabel, home_->carModeAndPeoples}) {
        EXPECT_EQ(label->text(), "");
    }
}

// Both menus are allowed. With a saved log-in the dashboard is on top, so its buttons reach the
// container: the menu button toggles the left menu and the control button opens the right.
TEST_F(DashboardScreenTest, MenusOpenFromTheirButtons) {
    EXPECT_TRUE(home_->shouldDisplayLeftMenu());
    EXPECT_TRUE(home_->shouldDisplayRightMenu());
    // Without this, the log-in screen would cover the dashboard and its buttons.
    saveLogIn();
    backToDashboard();
    auto left = std::make_shared<kit::ViewController>();
    auto right = std::make_shared<kit::ViewController>();
    container_->setLeftMenu(left);
    container_->setRightMenu(right);
    home_->menuButton->sendActions(kit::ControlEvent::TouchUpInside);
    runFor(0.5);
    EXPECT_EQ(container_->openMenuSide(), kit::MenuSide::Left);
    home_->menuButton->sendActions(kit::ControlEvent::TouchUpInside);
    runFor(0.5);
    EXPECT_FALSE(container_->isMenuOpen());
    home_->controlButton->sendActions(kit::ControlEvent::TouchUpInside);
    runFor(0.5);
    EXPECT_EQ(container_->openMenuSide(), kit::MenuSide::Right);
}

// Each press opens a sheet that carries the shared text, the web link and the share picture. Only
// the not-installed outcome raises an alert; its second button opens the store link.
TEST_F(DashboardScreenTest, SharePostsTheTextAndOffersWechatOnlyWhenItIsMissing) {
    auto& service = share_.service();
    service.registerApp("0123456789ab");
    for (auto platform : {kit::SharePlatform::SinaWeibo, kit::SharePlatform::WechatSession,
                          kit::SharePlatform::WechatTimeline, kit::SharePlatform::Sms}) {
        service.connectPlatform(platform);
    }
    saveLogIn();
    backToDashboard();

    struct Case {
        kit::ShareOutcome outcome;
        bool alert;
    };
    // Every case is answered through WechatSession. The one not-installed case comes last, so
    // openedURLs holds a single link when it is checked.
    const std::vector<Case> cases = {
        {kit::ShareOutcome::success(), false},
        {kit::ShareOutcome::failure("网络错误"), false},
        {kit::ShareOutcome::cancelled(), false},
        {kit::ShareOutcome::notInstalled(kit::SharePlatform::WechatSession), true},
    };
    // The localized sentence, a space, the web link and a closing full stop.
    const std::string text = NBLocalizedString("sharedStr") + " " + kWebURL + "。";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome.errorDescription);
        home_->shareButton->sendActions(kit::ControlEvent::TouchUpInside);
        ASSERT_TRUE(service.sheet());
        const auto& sheet = *service.sheet();
        EXPECT_EQ(sheet.platforms, service.configuredPlatforms());
        EXPECT_TRUE(sheet.options.statusBarTips);
        EXPECT_EQ(sheet.content.content, text);
        EXPECT_EQ(sheet.content.defaultContent, text);
        EXPECT_EQ(sheet.content.description, text);
        EXPECT_EQ(sheet.content.title, "NuBrisa");
        EXPECT_EQ(sheet.content.url, kWebURL);
        ASSERT_TRUE(sheet.content.imagePath);
        EXPECT_EQ(sheet.content.imagePath->filename(), "分享图片.jpg");

        share_.backend().answer(c.outcome);
        // A cancelled case closes the sheet instead of choosing a platform, so it posts nothing.
        // The other three post, giving the count of 3 at 1100.
        if (c.outcome.state == kit::ShareState::Cancelled) {
            service.cancelSheet();
        } else {
            ASSERT_TRUE(service.selectPlatform(kit::SharePlatform::WechatSession));
        }
        runFor(0.1);
        auto alerts = kit::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            auto& alert = *alerts[0];
            EXPECT_EQ(alert.title(), "尚未安装微信");
            EXPECT_EQ(alert.message(), "");
            EXPECT_EQ(alert.tag(), HomeViewController::kShareAlertTag);
            ASSERT_EQ(alert.numberOfButtons(), 2);
            EXPECT_EQ(alert.buttonTitleAtIndex(0), "取消");
            EXPECT_EQ(alert.buttonTitleAtIndex(1), "去下载");
            // Button 1 is the download choice, which opens the store link.
            alert.pressButton(1);
            runFor(0.1);
            EXPECT_EQ(kit::Application::shared().openedURLs(), std::vector<std::string>{kStoreURL});
        }
    }
    EXPECT_EQ(service.posts().size(), 3u) << "the cancelled sheet posted nothing";
}

// Pressing the alert's first button closes it without opening any link.
TEST_F(DashboardScreenTest, ShareAlertCancelOpensNothing) {
    share_.service().connectPlatform(kit::SharePlatform::WechatTimeline);
    share_.backend().answer(kit::ShareOutcome::notInstalled(kit::SharePlatform::WechatTimeline));
    home_->shareButton->sendActions(kit::ControlEvent::TouchUpInside);
    share_.service().selectPlatform(kit::SharePlatform::WechatTimeline);
    runFor(0.1);
    auto alerts = kit::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alerts[0]->pressButton(0);
    runFor(0.1);
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
}

// A tap on either outdoor column, count or heading, pushes the particle history. The history loads
// its records, is drawn to a picture, and its back button returns to the dashboard. Taps on the
// in-car counts push nothing.
TEST_F(DashboardScreenTest, ATapOnTheOutdoorCountsOpensTheParticleHistory) {
    saveLogIn();
    backToDashboard();
    ASSERT_EQ(topScreen(), home_);
    ASSERT_FALSE(home_->carOutPm25TitleLable->isHidden()) << "the outdoor counts are shown";

    // Either column, heading or count: the outdoor PM0.3 count here, the PM2.5 heading below.
    for (const auto& part : {std::shared_ptr<kit::View>(home_->carOutPm03Lable),
                             std::shared_ptr<kit::View>(home_->carOutPm25TitleLable)}) {
        // The nullptr target converts the frame into window coordinates, where tapAt works.
        const kit::Rect frame = part->convertRectTo(part->bounds(), nullptr);
        kit::Interaction::tapAt({frame.midX(), frame.midY()});
        runFor(1);
        auto history = std::dynamic_pointer_cast<ViewController1>(topScreen());
        ASSERT_TRUE(history) << "the history is pushed above the dashboard";
        EXPECT_EQ(container_->viewControllers().size(), 2u);
        // The history is only drawn after its records arrive.
        ASSERT_TRUE(env_.runUntil([&] { return !history->pmArray.empty(); }, kReplyTimeout))
            << "it asks for its records";
        runFor(1);
        EXPECT_TRUE(kit::ViewRenderer::writePNG(*window_, 2,
                                                (pictureFolder() / "history-from-dashboard.png").string()));

        // Its back button leads to the dashboard again.
        auto back = kit::Interaction::findButton(kit::Window::keyWindow(), "返回");
        ASSERT_TRUE(back);
        kit::Interaction::tap(back);
        runFor(1);
        ASSERT_EQ(topScreen(), home_);
    }

    // The in-car counts open nothing.
    const kit::Rect inCar = home_->carInPm03Lable->convertRectTo(home_->carInPm03Lable->bounds(), nullptr);
    kit::Interaction::tapAt({inCar.midX(), inCar.midY()});
    runFor(1);
    EXPECT_EQ(topScreen(), home_);
}

// The whole screen after a refresh against the stand-in server, with the purifier running.
TEST_F(DashboardScreenTest, WholeDashboardAfterARefreshIsLaidOutOnThePhoneScreen) {
    saveLogIn();
    backToDashboard();
    ASSERT_EQ(topScreen(), home_);
    startSession();
    refreshButton()->sendActions(kit::ControlEvent::TouchUpInside);
    waitForWeather(2);
    runFor(3);
    ASSERT_EQ(TWWeatherData::sharedWeatherData().city.get(), "北京");

    // Every outlet lies on the screen, and the texts of the two columns stay in their column.
    const kit::Rect screen{0, 0, 320, 568};
    auto frameOf = [&](const std::shared_ptr<kit::View>& view) {
        return view->convertRectTo(view->bounds(), home_->view().get());
    };
    for (const auto& view :
         std::vector<std::shared_ptr<kit::View>>{home_->menuButton, home_->controlButton,
                                                 home_->carNumberBtn, home_->pmView, home_->bottomView,
                                                 home_->weatherView, home_->shareButton,
                                                 refreshButton(), home_->carOutPm03Lable,
                                                 home_->carOutPm25Lable, home_->carInPm03Lable,
                                                 home_->carInPM25Lable}) {
        const auto frame = frameOf(view);
        EXPECT_GE(frame.minX(), screen.minX());
        EXPECT_GE(frame.minY(), screen.minY());
        EXPECT_LE(frame.maxX(), screen.maxX());
        EXPECT_LE(frame.maxY(), screen.maxY());
    }
    EXPECT_EQ(home_->weatherView->frame(), (kit::Rect{0, 0, 320, 200}));
    EXPECT_EQ(home_->pv->frame().size, home_->pmView->bounds().size);
    for (const auto& label : {home_->carIn, home_->carInModel, home_->carInSecond}) {
        // 160 is half of the 320-point screen; the narrower count labels below get 80, a quarter.
        EXPECT_LE(label->sizeThatFits({1000, 1000}).width, 160) << label->text();
    }
    for (const auto& label : {home_->carInPm03Lable, home_->carInPM25Lable, home_->carOutPm03Lable,
                              home_->carOutPm25Lable}) {
        EXPECT_LE(label->sizeThatFits({1000, 1000}).width, 80) << label->text();
    }
    EXPECT_NE(home_->carOutPm03Lable->text(), "暂无数据");
    EXPECT_NE(home_->carInPm03Lable->text(), "暂无数据");

    EXPECT_TRUE(kit::ViewRenderer::writePNG(*container_->view(), 2,
                                            (pictureFolder() / "dashboard.png").string()));

    // Each menu, opened by its button, beside what is left of the dashboard in view.
    registerLeftMenuScene();
    registerRightMenuScene();
    // Both menus are attached before either button is pressed, so each press has a menu to reveal.
    container_->setRightMenu(kit::Storyboard::named("Main").instantiate("RightMenuViewController"));
    container_->setLeftMenu(kit::Storyboard::named("Main").instantiate("LeftMenuViewController"));
    struct Menu {
        std::shared_ptr<kit::Button> button;
        kit::MenuSide side;
        const char* file;
    };
    for (const auto& menu : {Menu{home_->menuButton, kit::MenuSide::Left, "dashboard-left-menu.png"},
                             Menu{home_->controlButton, kit::MenuSide::Right,
                                  "dashboard-right-menu.png"}}) {
        menu.button->sendActions(kit::ControlEvent::TouchUpInside);
        // The reveal duration plus a small margin lets the slide finish before the picture is
        // taken.
        runFor(kit::SideMenuController::kRevealDuration + 0.05);
        EXPECT_EQ(container_->openMenuSide(), menu.side) << menu.file;
        EXPECT_TRUE(kit::ViewRenderer::writePNG(*window_, 2, (pictureFolder() / menu.file).string()));
        // Closed and run out before the next menu, so each picture shows one menu only.
        container_->closeMenu();
        runFor(kit::SideMenuController::kRevealDuration + 0.05);
    }
}

}  // namespace
