// The dashboard's side menus, driven as a person would with the menus open beside the dashboard,
// against the device session and the simulated purifier on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <typeindex>

#include "account/cards/TWChargesCenterViewController.h"
#include "account/cards/TWVoucherCenterViewController.h"
#include "account/messages/TWMyMessageViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "app/Localization.h"
#include "app/store/Tools.h"
#include "device/dashboard/LeftMenuViewController.h"
#include "device/dashboard/RightMenuViewController.h"
#include "kit/core/RunLoop.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Storyboard.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using dashboardtest::DashboardTest;
using dashboardtest::kCar;
using dashboardtest::NotificationRecorder;
using dashboardtest::Vehicle;
using kit::Interaction;
using Checkmark = kit::TableViewCellAccessoryType;

// The dashboard as the container shows it, letting both menus open over it.
class MenuDashboard : public HomeViewController {
public:
    bool shouldDisplayLeftMenu() override { return true; }
    bool shouldDisplayRightMenu() override { return true; }
};

const Vehicle kSecondCar{"粤B67890", "NB-0002", "102"};
const Vehicle kThirdCar{"粤B24680", "NB-0003", "103"};

// What the menus post to the device session.
const std::vector<std::string> kMenuNotifications = {"setEnCtr",   "setDisCtr", "listconnect",
                                                     "peoples",    "modeChange", "usedTimes",
                                                     "switchOpen", "switchOff"};

class MenusTest : public DashboardTest {
protected:
    // Order matters here. The base SetUp runs first so window_ and the session exist. The
    // container then becomes the window's root, and home->view() loads the dashboard before
    // runFor(0) lets queued run-loop work finish. Only after that are the menu scenes registered
    // and instantiated. A fatal ASSERT here makes gtest skip the test body.
    void SetUp() override {
        DashboardTest::SetUp();
        // The fixture's dashboard makes way for one that lets the menus open.
        auto home = std::make_shared<MenuDashboard>();
        auto container = std::make_shared<kit::SideMenuController>(home);
        window_->setRootViewController(container);
        home->view();
        container_ = container;
        home_ = home;
        // Runs the run loop for zero seconds of manual-clock time, so work the dashboard's load
        // queued is handled before the menus are attached.
        runFor(0);

        // Both scenes are registered before the storyboard is asked for them by name. The ASSERT
        // below then catches a scene that could not be instantiated as the expected type.
        registerLeftMenuScene();
        registerRightMenuScene();
        left_ = kit::Storyboard::named("Main").instantiateAs<LeftMenuViewController>(
            "LeftMenuViewController");
        right_ = kit::Storyboard::named("Main").instantiateAs<RightMenuViewController>(
            "RightMenuViewController");
        ASSERT_TRUE(left_ && right_);
        container_->setLeftMenu(left_);
        container_->setRightMenu(right_);
    }

    // Asserts that the container accepted the request, which depends on MenuDashboard's overrides.
    // It then advances the clock by the full reveal duration so the animation and the menu's
    // appearance work are done before anything is read.
    void openMenu(kit::MenuSide side) {
        ASSERT_TRUE(container_->openMenu(side));
        runFor(kit::SideMenuController::kRevealDuration);
    }
    // Waits the same reveal duration, so a following openMenu starts from a closed container and
    // triggers the menu's appearance again.
    void closeMenu() {
        container_->closeMenu();
        runFor(kit::SideMenuController::kRevealDuration);
    }

    // The usual session with control on, then the right menu open.
    std::shared_ptr<sim::SimulatedPurifier> sessionWithRightMenu() {
        // startSession connects the fixture's simulated purifier and returns it; tests keep the
        // pointer to read its transcript and state.
        auto purifier = startSession();
        // An EXPECT rather than an ASSERT, so the purifier is still returned and the test goes on
        // if control was not reported on.
        EXPECT_TRUE(isControlOpen) << "the purifier reports its control on";
        openMenu(kit::MenuSide::Right);
        return purifier;
    }

    // Gives a stored vehicle a service card.
    static void setCard(const Vehicle& car, const std::string& cardType, const std::string& message,
                        const std::string& finishTime = "") {
        // Writes the card fields into the stored row matched by car.deviceId, with total "10",
        // used "1" and the vehicle's tips. An empty finishTime means no end of the use period.
        // Because the helper returns void, a failing ASSERT only returns from it, and the calling
        // test keeps running.
        ASSERT_TRUE(
            NuBrisa::
                updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
                    "", "", cardType, message, car.tips, "10", "1", "", finishTime, car.deviceId));
    }

    // Converts the run loop's clock to epoch milliseconds and adds the offset, truncated toward
    // zero. For example, now = 1000000 ms and seconds = -60 gives "940000", a moment already past.
    static std::string millisecondsFromNow(double seconds) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             kit::RunLoop::now().time_since_epoch())
                             .count();
        return std::to_string(now + static_cast<long long>(seconds * 1000));
    }

    // --- The left menu ---
    std::string face() const {
        // Reads the Normal-state image of the round button, or "" when there is none. Tests
        // compare it with "start.png" for control on and "stop_03.png" for off.
        auto image = left_->button->image(kit::ControlState::Normal);
        return image ? image->name() : "";
    }
    std::vector<std::string> leftToasts() const {
        std::vector<std::string> texts;
        // Texts are kept in the order toastsIn returns them; tests take back() as the latest
        // notice.
        for (auto& toast : kit::Toast::toastsIn(left_->view())) texts.push_back(toast->text());
        return texts;
    }

    // --- The right menu ---
    std::shared_ptr<kit::TableViewCell> cell(int section, int row) const {
        // The table is laid out first so cellForRow can return a cell; rows that are not on screen
        // give null.
        auto table = right_->tableView();
        table->layoutIfNeeded();
        return table->cellForRow({section, row});
    }
    // The checked rows of a section, in order.
    std::vector<int> checkedRows(int section) const {
        std::vector<int> rows;
        auto table = right_->tableView();
        table->layoutIfNeeded();
        // Only rows with a shown cell are examined, so rows scrolled out of view never count as
        // checked even if their data is.
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            auto shown = table->cellForRow({section, row});
            if (shown && shown->accessoryType() == Checkmark::Checkmark) rows.push_back(row);
        }
        return rows;
    }
    bool pick(int section, int row) {
        // Selects the row through the same path a touch takes, so the menu's delegate handles it;
        // returns whether the interaction could be made.
        return Interaction::pickRow(right_->tableView(), {section, row});
    }
    std::vector<std::string> rightToasts() const {
        std::vector<std::string> texts;
        for (auto& toast : kit::Toast::toastsIn(right_->view())) texts.push_back(toast->text());
        return texts;
    }

    void writePicture(const std::string& name) {
        // NB_MENUS_PNG_DIR comes from the build. The directory is created on demand, and the whole
        // window is rendered at scale 2 so each picture shows the menu beside the dashboard.
        std::filesystem::create_directories(NB_MENUS_PNG_DIR);
        const auto path = std::filesystem::path(NB_MENUS_PNG_DIR) / name;
        EXPECT_TRUE(kit::ViewRenderer::writePNG(*window_, 2, path.string())) << path;
    }

    // Kept by the fixture as well as the container, so tests reach the menus' outlets and fields
    // directly.
    std::shared_ptr<LeftMenuViewController> left_;
    std::shared_ptr<RightMenuViewController> right_;
};

// ------------------------------------------------------------------------------------------
// Left menu
// ------------------------------------------------------------------------------------------

TEST_F(MenusTest, LeftMenuShowsTheControlButtonAndFourRows) {
    // The session starts before the menu is opened, so the control state checked below was
    // reported before the left menu loaded.
    auto purifier = startSession();
    openMenu(kit::MenuSide::Left);
    ASSERT_TRUE(left_->isOnScreen());

    auto table = left_->tableView;
    ASSERT_TRUE(table);
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRowsInSection(0), LeftMenuViewController::kRowCount);
    // Localization key and icon name for each row, in table order.
    const std::pair<const char*, const char*> rows[] = {
        {"HomePage", "首页.png"}, {"Payment", "充值.png"}, {"message", "我的消息.png"},
        {"setting", "设置.png"}};
    for (int row = 0; row < 4; ++row) {
        auto shown = table->cellForRow({0, row});
        ASSERT_TRUE(shown) << row;
        EXPECT_EQ(shown->reuseIdentifier(), "leftMenuCell");
        EXPECT_EQ(shown->textLabel()->text(), NBLocalizedString(rows[row].first)) << row;
        EXPECT_EQ(shown->textLabel()->textColor(), Tools::getColor("999999"));
        ASSERT_TRUE(shown->imageView()->image());
        EXPECT_EQ(shown->imageView()->image()->name(), rows[row].second);
        EXPECT_FALSE(shown->imageView()->image()->isMissing()) << rows[row].second;
        // Each row is 50 points high and scrolling is off, so all four rows fit without scrolling.
        EXPECT_EQ(table->rectForRow({0, row}).height(), 50);
    }
    EXPECT_EQ(table->separatorStyle(), kit::TableViewCellSeparatorStyle::None);
    EXPECT_FALSE(table->isScrollEnabled());

    // The header: the base and the round button, centred in the part left of the dashboard.
    ASSERT_TRUE(table->tableHeaderView());
    EXPECT_EQ(table->tableHeaderView()->frame().height(), 220);
    auto holder = left_->button->superview();
    // The round button sits inset 15 points in its 95-point holder, and a 33-point corner radius,
    // half of its 66-point width, with clipping makes it a circle.
    EXPECT_EQ(holder->frame(), (kit::Rect{83, 83, 95, 95}));
    EXPECT_EQ(left_->button->frame(), (kit::Rect{15, 15, 66, 66}));
    EXPECT_EQ(left_->button->layer()->cornerRadius(), 33);
    EXPECT_TRUE(left_->button->clipsToBounds());
    // The purifier reported its control on while the menu was not loaded yet.
    EXPECT_EQ(face(), "start.png");
    // isSystemOpen mirrors the face the menu chose when it appeared.
    EXPECT_TRUE(left_->isSystemOpen);
    EXPECT_FALSE(kit::Image::named("底园.png")->isMissing());
    EXPECT_FALSE(kit::Image::named("stop_03.png")->isMissing());
    EXPECT_FALSE(kit::Image::named("fancyBackground.png")->isMissing());
    writePicture("left-menu.png");
}

TEST_F(MenusTest, ControlSwitchReachesThePurifierAndBack) {
    auto purifier = startSession();
    ASSERT_TRUE(isControlOpen);
    openMenu(kit::MenuSide::Left);
    NotificationRecorder recorder(kMenuNotifications);
    // Clearing the transcript makes countOf see only the commands sent from here on.
    purifier->clearTranscript();

    // Off: the face changes at once, the session writes the command half a second later and
    // the purifier's answer comes back as "switchOff".
    ASSERT_TRUE(Interaction::tap(left_->button));
    EXPECT_EQ(face(), "stop_03.png");
    EXPECT_FALSE(kit::UserDefaults::standard().boolForKey("controlStatus"));
    // The request is posted at the moment of the tap, with the left menu itself as the
    // notification's object.
    ASSERT_EQ(recorder.count("setDisCtr"), 1);
    EXPECT_EQ(recorder.named("setDisCtr")[0].object.identity(), left_.get());
    // One second of manual clock covers the session's half-second delay and the purifier's reply.
    runFor(1);
    EXPECT_EQ(countOf(purifier, dashboardtest::controlData("ban")), 1);
    EXPECT_FALSE(purifier->isControlOn());
    EXPECT_EQ(recorder.count("switchOff"), 1);
    // isControlOpen changes only once the purifier's "switchOff" answer has come back.
    EXPECT_FALSE(isControlOpen);
    EXPECT_EQ(face(), "stop_03.png");
    EXPECT_FALSE(left_->isSystemOpen);

    // On again: "switchOpen" shows its notice.
    ASSERT_TRUE(Interaction::tap(left_->button));
    EXPECT_EQ(face(), "start.png");
    EXPECT_TRUE(kit::UserDefaults::standard().boolForKey("controlStatus"));
    EXPECT_EQ(recorder.count("setEnCtr"), 1);
    runFor(1);
    EXPECT_EQ(countOf(purifier, dashboardtest::controlData("enable")), 1);
    EXPECT_TRUE(purifier->isControlOn());
    EXPECT_TRUE(isControlOpen);
    EXPECT_EQ(face(), "start.png");
    // leftToasts reads every toast in the menu's view, so the newest one is checked with back().
    auto toasts = leftToasts();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), NBLocalizedString("openTheIntelligentControl"));
    writePicture("left-menu-control-on.png");
}

TEST_F(MenusTest, ControlButtonWithoutAPurifierOnlyAsksForOne) {
    // No startSession here, so no purifier is connected when the button is tapped.
    openMenu(kit::MenuSide::Left);
    NotificationRecorder recorder(kMenuNotifications);
    ASSERT_TRUE(Interaction::tap(left_->button));
    EXPECT_EQ(leftToasts(), std::vector<std::string>{NBLocalizedString("pleaseConnectDevice")});
    EXPECT_EQ(face(), "stop_03.png");
    EXPECT_FALSE(left_->isSystemOpen);
    // objectForKey is null because the refused tap never writes "controlStatus" at all, not even
    // false.
    EXPECT_FALSE(kit::UserDefaults::standard().objectForKey("controlStatus"));
    // Nothing at all is posted: the menu refuses before any notification goes out.
    EXPECT_TRUE(recorder.posted().empty());
}

TEST_F(MenusTest, SwitchingOnWithAWornFilterShowsTheSessionsRefusal) {
    auto purifier = startSession();
    // The control is off and the filter is at its last stage.
    post("setDisCtr");
    runFor(1);
    ASSERT_FALSE(isControlOpen);
    kit::UserDefaults::standard().setObject("num", "3");
    openMenu(kit::MenuSide::Left);
    purifier->clearTranscript();

    ASSERT_TRUE(Interaction::tap(left_->button));
    runFor(1);
    // The enable command never reaches the purifier, so the refusal happens in the session before
    // the write.
    EXPECT_EQ(countOf(purifier, dashboardtest::controlData("enable")), 0);
    EXPECT_EQ(face(), "stop_03.png");
    auto toasts = leftToasts();
    ASSERT_FALSE(toasts.empty());
    // The expected text is the session's own literal refusal, not a localized key.
    EXPECT_EQ(toasts.back(), "为了您的健康，请到店更换过滤器");
}

TEST_F(MenusTest, FaceFollowsTheTapsUntilTheNextAppearance) {
    auto purifier = startSession();
    // The purifier still receives commands but never answers, so isControlOpen keeps the on value
    // it had at the start.
    purifier->dropAllReplies(true);
    openMenu(kit::MenuSide::Left);
    NotificationRecorder recorder(kMenuNotifications);

    // Two taps in a row: both requests go out and the face ends as it began.
    ASSERT_TRUE(Interaction::tap(left_->button));
    ASSERT_TRUE(Interaction::tap(left_->button));
    // Each tap posts its request at once and flips the face without waiting for an answer, so two
    // taps give off then on.
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"setDisCtr", "setEnCtr"}));
    EXPECT_EQ(face(), "start.png");

    // Unanswered, a tap's face lasts until the menu appears again.
    ASSERT_TRUE(Interaction::tap(left_->button));
    EXPECT_EQ(face(), "stop_03.png");
    closeMenu();
    openMenu(kit::MenuSide::Left);
    // On appearance the face is rebuilt from isControlOpen, which no unanswered tap changed.
    EXPECT_EQ(face(), "start.png") << "isControlOpen is still on";
}

// type: compared with the dynamic type of the screen pushed above the dashboard.
struct LeftRowCase {
    int row;
    const char* screen;
    std::type_index type;
};

TEST_F(MenusTest, RowsSwitchToTheirScreensAboveTheDashboard) {
    // Row 3 appears twice to show that a second tap pushes a new instance; the check against
    // previous would fail on reuse.
    const LeftRowCase cases[] = {
        {1, "TWChargesCenterViewController", typeid(TWChargesCenterViewController)},
        {2, "TWMyMessageViewController", typeid(TWMyMessageViewController)},
        {3, "TWInstallViewController", typeid(TWInstallViewController)},
        {3, "TWInstallViewController", typeid(TWInstallViewController)}};
    // The screens opened here do not offer the left menu yet: the dashboard comes back between
    // the taps.
    std::shared_ptr<kit::ViewController> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // Resets the stack to the dashboard alone, so each pick must give exactly two controllers.
        container_->popToRootViewController(kit::Animated::No);
        runFor(1);
        openMenu(kit::MenuSide::Left);
        ASSERT_TRUE(Interaction::pickRow(left_->tableView, {0, c.row}));
        runFor(1);
        EXPECT_FALSE(container_->isMenuOpen());
        ASSERT_EQ(container_->viewControllers().size(), 2u);
        EXPECT_EQ(container_->viewControllers().front(), home_);
        auto top = container_->topViewController();
        ASSERT_TRUE(top);
        const kit::ViewController& shown = *top;
        // typeid of a reference to a polymorphic object yields its dynamic type, so subclasses of
        // the expected screen would fail here.
        EXPECT_EQ(std::type_index(typeid(shown)), c.type);
        EXPECT_NE(top, previous) << "a new screen each time";
        previous = top;
    }

    // The first row, from a screen above the dashboard, goes back to the dashboard.
    left_->tableView_didSelectRowAtIndexPath(*left_->tableView, {0, 0});
    runFor(1);
    ASSERT_EQ(container_->viewControllers().size(), 1u);
    EXPECT_EQ(container_->topViewController(), home_);
    // With the dashboard shown, it stays there and the menu closes.
    openMenu(kit::MenuSide::Left);
    ASSERT_TRUE(Interaction::pickRow(left_->tableView, {0, 0}));
    runFor(1);
    EXPECT_FALSE(container_->isMenuOpen());
    ASSERT_EQ(container_->viewControllers().size(), 1u);
    EXPECT_EQ(container_->topViewController(), home_);
    // No selection remains after the row is handled, so the same row can be picked again.
    EXPECT_FALSE(left_->tableView->indexPathForSelectedRow());
}

// ------------------------------------------------------------------------------------------
// Right menu
// ------------------------------------------------------------------------------------------

TEST_F(MenusTest, RightMenuShowsPassengersModesAndVehicles) {
    // Added before the session starts, so the vehicle section lists kCar then kSecondCar.
    addVehicle(kSecondCar);
    auto purifier = sessionWithRightMenu();
    // One array per section, for passengers, modes and vehicles.
    ASSERT_EQ(right_->dataArray.size(), 3u);
    auto table = right_->tableView();
    ASSERT_TRUE(table);
    // The table starts 50 points in and is 270 wide, covering the full 568-point height.
    EXPECT_EQ(table->frame(), (kit::Rect{50, 0, 270, 568}));
    EXPECT_EQ(table->style(), kit::TableViewStyle::Grouped);
    EXPECT_EQ(table->contentInset(), (kit::EdgeInsets{20, 0, 0, 0}));
    EXPECT_FALSE(table->isScrollEnabled());
    ASSERT_TRUE(table->tableHeaderView());
    EXPECT_EQ(table->tableHeaderView()->frame().height(), 100);
    EXPECT_FALSE(kit::Image::named("head.png")->isMissing());
    EXPECT_FALSE(kit::Image::named("fancyBackground1.png")->isMissing());

    const std::vector<std::vector<std::string>> texts = {
        {NBLocalizedString("1-2people"), NBLocalizedString("3-5people")},
        {NBLocalizedString("Fuel"), NBLocalizedString("Standard"), NBLocalizedString("Comfortable"),
         NBLocalizedString("Eutrophic")},
        {kCar.deviceName, kSecondCar.deviceName}};
    const char* headers[] = {"numberOfBus", "drivingMode", "selectTheVehicle"};
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 3);
    for (int section = 0; section < 3; ++section) {
        EXPECT_EQ(right_->tableView_titleForHeaderInSection(*table, section),
                  NBLocalizedString(headers[section]));
        ASSERT_EQ(table->numberOfRowsInSection(section), static_cast<int>(texts[section].size()));
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            auto shown = cell(section, row);
            ASSERT_TRUE(shown) << section << "/" << row;
            EXPECT_EQ(shown->textLabel()->text(), texts[section][row]);
            EXPECT_EQ(shown->backgroundColor(), kit::Color::white(1, 0.4));
            EXPECT_EQ(table->rectForRow({section, row}).height(), 40);
        }
    }
    // kCar's stored settings: passengers "1", mode "L2"; the purifier confirmed both.
    EXPECT_EQ(checkedRows(0), std::vector<int>{0});
    // The mode row is modeType itself, so a mode value is used directly as a row index.
    EXPECT_EQ(checkedRows(1), std::vector<int>{modeType});
    EXPECT_EQ(checkedRows(2), std::vector<int>{0});
    writePicture("right-menu.png");
}

// Session values written before opening, with the rows expected to carry checkmarks.
struct CheckmarkCase {
    int peopleInt;
    int modeType;
    std::vector<int> passengerRows;
    std::vector<int> modeRows;
};

TEST_F(MenusTest, CheckmarksFollowWhatTheSessionHolds) {
    addVehicle(kSecondCar);
    chooseVehicle(kSecondCar.deviceName);
    const CheckmarkCase cases[] = {
        {0, 999, {0}, {}}, {1, 0, {0}, {0}}, {2, 3, {1}, {3}}, {2, 1, {1}, {1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peopleInt << " " << c.modeType);
        // These are the session's values set directly with no purifier; the menu reads them each
        // time it appears.
        peopleInt = c.peopleInt;
        modeType = c.modeType;
        openMenu(kit::MenuSide::Right);
        EXPECT_EQ(checkedRows(0), c.passengerRows);
        EXPECT_EQ(checkedRows(1), c.modeRows);
        // The chosen vehicle stays kSecondCar, row 1, whatever the other values are.
        EXPECT_EQ(checkedRows(2), std::vector<int>{1}) << "the chosen vehicle";
        closeMenu();
    }
}

TEST_F(MenusTest, GateAsksForAPurifierThenForControlThenForVehicles) {
    NotificationRecorder recorder(kMenuNotifications);
    // A card that lets a tap send, so in each step below only the gate being tested can stop it.
    setCard(kCar, "9", "1");

    // No purifier.
    isControlOpen = true;
    openMenu(kit::MenuSide::Right);
    ASSERT_TRUE(pick(0, 1));
    EXPECT_EQ(rightToasts(), std::vector<std::string>{NBLocalizedString("pleaseConnectDevice")});
    EXPECT_TRUE(recorder.posted().empty());
    // Row 0 stays checked, so the refused tap moves no checkmark.
    EXPECT_EQ(checkedRows(0), std::vector<int>{0}) << "no checkmark moves";
    closeMenu();

    // A purifier, control off.
    auto purifier = startSession();
    post("setDisCtr");
    runFor(1);
    ASSERT_FALSE(isControlOpen);
    recorder.clear();
    openMenu(kit::MenuSide::Right);
    ASSERT_TRUE(pick(1, 3));
    auto toasts = rightToasts();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), NBLocalizedString("SettingIsInvalidPleaseOpenTheSystem"));
    EXPECT_TRUE(recorder.posted().empty());

    // Control on, no vehicles: nothing more happens.
    isControlOpen = true;
    // An empty vehicle list with control on: the tap is stopped before any card check, so no alert
    // appears.
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{});
    ASSERT_TRUE(pick(1, 3));
    EXPECT_TRUE(recorder.posted().empty());
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

struct CardCase {
    const char* name;
    const char* cardType;
    const char* message;
    // The end of the running use period from now, in seconds; none for an empty text.
    std::optional<double> finishIn;
    // Sent means "peoples" is posted with 2 and row 1 is checked. UsedTimes means only "usedTimes"
    // is posted. Prompt means the recharge alert shows with the menu's flag set; the last two
    // leave the checkmarks as they were.
    enum Outcome { Sent, UsedTimes, Prompt } outcome;
    const char* carType;
};

TEST_F(MenusTest, ChosenVehiclesCardDecidesWhatATapDoes) {
    // Card types "9", "7", "5" and "3" send whatever the message. Type "1" sends only with message
    // "2" and a finish time still ahead. Types "0", "" and "4" prompt, and an empty type is stored
    // on the vehicle model as carType "0".
    const CardCase cases[] = {
        {"year card", "9", "1", std::nullopt, CardCase::Sent, "9"},
        {"half-year card", "7", "0", std::nullopt, CardCase::Sent, "7"},
        {"season card", "5", "1", std::nullopt, CardCase::Sent, "5"},
        {"month card", "3", "1", std::nullopt, CardCase::Sent, "3"},
        {"times card in use", "1", "2", 60, CardCase::Sent, "1"},
        {"times card use ended", "1", "2", -60, CardCase::UsedTimes, "1"},
        {"times card not in use", "1", "1", 60, CardCase::UsedTimes, "1"},
        {"times card no end", "1", "2", std::nullopt, CardCase::UsedTimes, "1"},
        {"free service", "0", "1", std::nullopt, CardCase::Prompt, "0"},
        {"no card type", "", "1", std::nullopt, CardCase::Prompt, "0"},
        {"unknown card", "4", "1", std::nullopt, CardCase::Prompt, "4"},
    };
    auto purifier = sessionWithRightMenu();
    NotificationRecorder recorder(kMenuNotifications);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        // Each case rewrites kCar's card, then viewWillAppear makes the menu read it before the
        // pick.
        setCard(kCar, c.cardType, c.message, c.finishIn ? millisecondsFromNow(*c.finishIn) : "");
        right_->viewWillAppear(kit::Animated::No);
        // before holds the passenger checkmarks ahead of the tap, so refused outcomes can be shown
        // to leave them untouched.
        const auto before = checkedRows(0);

        ASSERT_TRUE(pick(0, 1));
        // The tap copies the card's message into the session's cardMessage before deciding.
        EXPECT_EQ(cardMessage, std::optional<std::string>(c.message));
        EXPECT_EQ(NBUserModel::sharedInstance().userCarModel()->carType, c.carType);
        switch (c.outcome) {
        case CardCase::Sent:
            EXPECT_EQ(recorder.names(), std::vector<std::string>{"peoples"});
            // Row 1, "3-5 people", is sent as the value 2.
            EXPECT_EQ(recorder.named("peoples").at(0).object.value(), kit::Value(2));
            EXPECT_EQ(checkedRows(0), std::vector<int>{1});
            break;
        case CardCase::UsedTimes:
            EXPECT_EQ(recorder.names(), std::vector<std::string>{"usedTimes"});
            EXPECT_EQ(checkedRows(0), before);
            break;
        case CardCase::Prompt:
            EXPECT_TRUE(recorder.posted().empty());
            EXPECT_EQ(checkedRows(0), before);
            ASSERT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
            EXPECT_EQ(right_->flag, RightMenuViewController::kRechargeFlag);
            // Pressing "later" dismisses the prompt and resets the flag to 0.
            ASSERT_TRUE(Interaction::pressAlertButton(NBLocalizedString("later")));
            EXPECT_EQ(right_->flag, 0);
            break;
        }
        // The dashboard's times-card offer, when "usedTimes" raised one.
        for (auto& alert : kit::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        runFor(0.1);
    }
}

TEST_F(MenusTest, RechargePromptLeadsToTheRechargeCentreForTheChosenVehicle) {
    auto purifier = sessionWithRightMenu();
    NotificationRecorder recorder(kMenuNotifications);
    // kCar has the free service.
    ASSERT_TRUE(pick(1, 0));
    // A mode tap with a card that prompts, so exactly one alert appears.
    ASSERT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    auto alert = kit::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), NBLocalizedString("RechargeHint"));
    EXPECT_EQ(alert->message(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), NBLocalizedString("later"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), NBLocalizedString("Recharge"));
    writePicture("right-menu-recharge-prompt.png");

    // "Recharge" closes the menu and pushes the voucher centre above the dashboard with the chosen
    // vehicle's name.
    ASSERT_TRUE(Interaction::pressAlertButton(NBLocalizedString("Recharge")));
    runFor(1);
    EXPECT_EQ(right_->flag, 0);
    EXPECT_FALSE(container_->isMenuOpen());
    auto recharge =
        std::dynamic_pointer_cast<TWVoucherCenterViewController>(container_->topViewController());
    ASSERT_TRUE(recharge);
    EXPECT_EQ(recharge->carNumberStr, kCar.deviceName);
    EXPECT_EQ(container_->viewControllers().size(), 2u);
    // The recharge path posts no menu notification.
    EXPECT_TRUE(recorder.posted().empty());
}

TEST_F(MenusTest, ChosenVehicleOfThreeIsTheOneWhoseCardIsChecked) {
    addVehicle(kSecondCar);
    addVehicle(kThirdCar);
    setCard(kSecondCar, "9", "1");
    auto purifier = sessionWithRightMenu();
    NotificationRecorder recorder(kMenuNotifications);

    // The second vehicle chosen: no purifier of its own in range, so kCar's drops.
    ASSERT_TRUE(pick(2, 1));
    EXPECT_EQ(chosenVehicle(), kSecondCar.deviceName);
    EXPECT_EQ(checkedRows(2), std::vector<int>{1});
    ASSERT_EQ(recorder.count("listconnect"), 1);
    EXPECT_EQ(recorder.named("listconnect")[0].object.value(), kit::Value(kSecondCar.deviceName));
    // kSecondCar's purifier comes into range. Five seconds let the session connect to it and hear
    // control on.
    auto second = addPurifier(kSecondCar.deviceSn);
    runFor(5);
    ASSERT_TRUE(second->isConnected());
    ASSERT_TRUE(isControlOpen);
    recorder.clear();

    // Makes the menu re-read the card of the newly chosen vehicle, a year card, so the mode tap
    // sends.
    right_->viewWillAppear(kit::Animated::No);
    ASSERT_TRUE(pick(1, 3));
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    ASSERT_EQ(recorder.names(), std::vector<std::string>{"modeChange"});
    // The posted value is the command string for mode row 3, the same one the purifier is later
    // counted receiving.
    EXPECT_EQ(recorder.named("modeChange")[0].object.value(), kit::Value(">Set-ComfL4!"));
}

TEST_F(MenusTest, ChoicesChangeWhatThePurifierReceivesAndTheStoredRow) {
    addVehicle(kSecondCar);
    setCard(kSecondCar, "9", "1");
    // Both purifiers are in range from the start, and startSession connects kCar's.
    auto first = startSession();
    auto second = addPurifier(kSecondCar.deviceSn);
    openMenu(kit::MenuSide::Right);

    // Choosing the second vehicle moves the connection to its purifier.
    ASSERT_TRUE(pick(2, 1));
    runFor(5);
    EXPECT_FALSE(first->isConnected());
    ASSERT_TRUE(second->isConnected());
    ASSERT_TRUE(isControlOpen);
    second->clearTranscript();

    // Passengers "3-5": the next instructions carry passenger code 2 and the purifier keeps it.
    right_->viewWillAppear(kit::Animated::No);
    ASSERT_TRUE(pick(0, 1));
    runFor(3);
    // Passenger row 1 is sent as code 2, and peopleInt is set to 2 once the purifier keeps it.
    EXPECT_EQ(second->passengerCode(), 2);
    EXPECT_EQ(peopleInt, 2);

    // Mode "Eutrophic": the purifier gets the mode command once and the vehicle's row keeps
    // both settings.
    ASSERT_TRUE(pick(1, 3));
    runFor(3);
    EXPECT_EQ(countOf(second, ">Set-ComfL4!"), 1);
    // Mode row 3 becomes purifier mode 4 and is stored as "L4", while modeType keeps the row index
    // 3.
    EXPECT_EQ(second->mode(), 4);
    EXPECT_EQ(modeType, 3);
    auto row = storedRow(kSecondCar.deviceId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->peopleNumber, "2");
    EXPECT_EQ(row->deviceMode, "L4");
    // Only the chosen vehicle's stored row is written.
    EXPECT_EQ(storedRow(kCar.deviceId)->deviceMode, kCar.deviceMode) << "the other row stays";

    // Reopened, the checkmarks show what the purifier confirmed.
    closeMenu();
    openMenu(kit::MenuSide::Right);
    EXPECT_EQ(checkedRows(0), std::vector<int>{1});
    EXPECT_EQ(checkedRows(1), std::vector<int>{3});
    EXPECT_EQ(checkedRows(2), std::vector<int>{1});
    writePicture("right-menu-choices.png");
}

TEST_F(MenusTest, PassengerCheckmarkIsProvisionalUntilThePurifierConfirms) {
    setCard(kCar, "9", "1");
    auto purifier = sessionWithRightMenu();
    // With replies dropped, the passenger choice is never confirmed.
    purifier->dropAllReplies(true);
    ASSERT_TRUE(pick(0, 1));
    // The checkmark moves at the tap, before any confirmation.
    EXPECT_EQ(checkedRows(0), std::vector<int>{1});
    closeMenu();
    openMenu(kit::MenuSide::Right);
    // On reappearing the menu rebuilds from peopleInt, still 1, so row 0 is checked again.
    EXPECT_EQ(checkedRows(0), std::vector<int>{0});
}

TEST_F(MenusTest, LongVehicleListScrollsToItsLastVehicle) {
    NBUserModel::CarList list;
    // Eight vehicles make the content taller than the table, which turns scrolling on.
    for (int k = 0; k < 8; ++k) {
        list.push_back(vehicleEntry(
            {"粤B1000" + std::to_string(k), "NB-10" + std::to_string(k), std::to_string(200 + k)}));
    }
    NBUserModel::sharedInstance().setUserCarListArray(list);
    // false rebuilds the rows without choosing a vehicle, so no "listconnect" is posted before the
    // recorder starts.
    right_->reloadDataArray(false);
    openMenu(kit::MenuSide::Right);
    auto table = right_->tableView();
    EXPECT_TRUE(table->isScrollEnabled());
    NotificationRecorder recorder(kMenuNotifications);
    // A finger brings the last vehicle into view.
    const double bottom = table->contentSize().height - table->bounds().height();
    ASSERT_GT(bottom, 0);
    ASSERT_TRUE(Interaction::drag(table, {0, bottom}));
    runFor(1);
    table->layoutIfNeeded();
    auto last = table->cellForRow({2, 7});
    ASSERT_TRUE(last);
    ASSERT_TRUE(Interaction::tap(last));
    // The tapped row, the eighth built above, becomes the chosen vehicle.
    EXPECT_EQ(chosenVehicle(), "粤B10007");
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"listconnect"});
    writePicture("right-menu-long-list.png");
}

TEST_F(MenusTest, VehicleTapWithoutAPurifierStillChoosesIt) {
    addVehicle(kSecondCar);
    NotificationRecorder recorder(kMenuNotifications);
    openMenu(kit::MenuSide::Right);
    // With no session, choosing a vehicle still posts "listconnect"; the vehicle section has no
    // purifier or control gate.
    ASSERT_TRUE(pick(2, 1));
    EXPECT_EQ(chosenVehicle(), kSecondCar.deviceName);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"listconnect"});
    EXPECT_EQ(checkedRows(2), std::vector<int>{1});
    // No toast appears, unlike the passenger and mode rows without a purifier.
    EXPECT_TRUE(rightToasts().empty());
}

TEST_F(MenusTest, ReloadDataArrayChoosesTheFirstVehicle) {
    NotificationRecorder recorder(kMenuNotifications);
    openMenu(kit::MenuSide::Right);

    // Empty list: nothing chosen, nothing posted.
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{});
    // An empty list leaves the earlier choice in place, and the vehicle section is empty but still
    // present.
    right_->reloadDataArray(true);
    EXPECT_TRUE(recorder.posted().empty());
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
    ASSERT_EQ(right_->dataArray.size(), 3u);
    EXPECT_TRUE(right_->dataArray[2].empty());

    // A new list: its first vehicle becomes the chosen one.
    NBUserModel::sharedInstance().setUserCarListArray(
        NBUserModel::CarList{vehicleEntry(kSecondCar), vehicleEntry(kCar)});
    // true makes the first vehicle of the new list the chosen one and posts "listconnect" with its
    // name.
    right_->reloadDataArray(true);
    EXPECT_EQ(chosenVehicle(), kSecondCar.deviceName);
    ASSERT_EQ(recorder.names(), std::vector<std::string>{"listconnect"});
    EXPECT_EQ(recorder.named("listconnect")[0].object.value(), kit::Value(kSecondCar.deviceName));
    EXPECT_EQ(checkedRows(2), std::vector<int>{0});

    // Without selecting: the rows change, the choice does not.
    recorder.clear();
    // false only rebuilds rows, keeping the chosen vehicle and posting nothing.
    right_->reloadDataArray(false);
    EXPECT_TRUE(recorder.posted().empty());
    EXPECT_EQ(chosenVehicle(), kSecondCar.deviceName);
}

TEST_F(MenusTest, ReloadFromAnotherThreadPostsOnTheMainThread) {
    right_->view();
    std::vector<bool> onMain;
    auto token = kit::NotificationCenter::defaultCenter().addObserver(
        "listconnect", {}, [&onMain](const kit::Notification&) {
            onMain.push_back(kit::RunLoop::isMainThread());
        });
    // join makes sure reloadDataArray has returned before the checks below.
    std::thread([this] { right_->reloadDataArray(true); }).join();
    // Nothing is delivered yet: the post waits for the main run loop.
    EXPECT_TRUE(onMain.empty());
    // runFor(0) runs the main run loop, which delivers the deferred post once, on the main thread.
    runFor(0);
    EXPECT_EQ(onMain, std::vector<bool>{true});
    // Removed before onMain, which the observer captures by reference, goes out of scope.
    kit::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MenusTest, StaleRowsOfALongerListAreIgnored) {
    addVehicle(kSecondCar);
    addVehicle(kThirdCar);
    auto purifier = sessionWithRightMenu();
    auto table = right_->tableView();
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfRowsInSection(2), 3);
    // A cell from the three-vehicle list, kept while the data shrinks under it.
    auto stale = table->cellForRow({2, 2});
    ASSERT_TRUE(stale);

    // The list shrinks and the menu rebuilds its rows without reloading the table.
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{vehicleEntry(kCar)});
    // dataArray now lists one vehicle while the table still shows three rows.
    right_->reloadDataArray(false);
    NotificationRecorder recorder(kMenuNotifications);
    // These paths point past the shrunken vehicles, past the mode rows and past the sections; each
    // is ignored, with nothing posted and the choice unchanged.
    right_->tableView_didSelectRowAtIndexPath(*table, {2, 2});
    right_->tableView_didSelectRowAtIndexPath(*table, {1, 7});
    right_->tableView_didSelectRowAtIndexPath(*table, {5, 0});
    EXPECT_TRUE(recorder.posted().empty());
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
    // Asking for a cell at the stale path still returns one, with no checkmark.
    auto asked = right_->tableView_cellForRowAtIndexPath(*table, {2, 2});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->accessoryType(), Checkmark::None);
}

TEST_F(MenusTest, MenusWithNoVehiclesAndWithOne) {
    // No vehicles and no chosen vehicle model at all.
    NBUserModel::sharedInstance().setUserCarListArray(std::nullopt);
    NBUserModel::sharedInstance().setUserCarModel(nullptr);
    NotificationRecorder recorder(kMenuNotifications);
    openMenu(kit::MenuSide::Right);
    auto table = right_->tableView();
    table->layoutIfNeeded();
    ASSERT_EQ(table->numberOfSections(), 3);
    // The vehicle section still exists but has no rows.
    EXPECT_EQ(table->numberOfRowsInSection(2), 0);
    EXPECT_TRUE(checkedRows(2).empty());
    writePicture("right-menu-no-vehicles.png");
    closeMenu();
    openMenu(kit::MenuSide::Left);
    writePicture("left-menu-no-vehicles.png");
    closeMenu();
    // Opening both menus with no vehicles posts nothing.
    EXPECT_TRUE(recorder.posted().empty());

    // One vehicle arrives: it is chosen (a vehicle model is made for it) and checked.
    NBUserModel::sharedInstance().setUserCarListArray(NBUserModel::CarList{vehicleEntry(kCar)});
    // true chooses the only vehicle, creating a vehicle model for it, and posts "listconnect".
    right_->reloadDataArray(true);
    ASSERT_TRUE(NBUserModel::sharedInstance().userCarModel());
    EXPECT_EQ(chosenVehicle(), kCar.deviceName);
    openMenu(kit::MenuSide::Right);
    EXPECT_EQ(checkedRows(2), std::vector<int>{0});
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"listconnect"});

    // Its purifier comes into range and a mode tap with the free service asks for a recharge.
    auto purifier = addPurifier(kCar.deviceSn);
    runFor(5);
    ASSERT_TRUE(purifier->isConnected());
    ASSERT_TRUE(pick(1, 0));
    EXPECT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    writePicture("right-menu-one-vehicle.png");
}

}  // namespace
