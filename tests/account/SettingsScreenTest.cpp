// The settings screen, the help and about pages and the update check, driven as a person would
// against the stand-in server, whose store lookup answers the version check.
#include <gtest/gtest.h>

#include "account/login/TWRePassWOrdViewController.h"
#include "account/settings/TWAboutViewController.h"
#include "account/settings/TWHelpViewController.h"
#include "account/settings/TWInstallViewController.h"
#include "account/settings/Verlo.h"
#include "app/AppSettings.h"
#include "app/Localization.h"
#include "kit/services/Application.h"
#include "kit/store/Bundle.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/WebView.h"
#include "tests/account/LoginTestSupport.h"

namespace logintest {
namespace {

using kit::Interaction;

constexpr const char* kLookupPath = "/lookup";
// Sent as the lookup's id query, so the request reads "id=904411736", and built into the store
// page link the offer opens.
constexpr const char* kStoreId = "904411736";
constexpr const char* kStorePageHost = "apps.example.com";
// The installed app's short version, as the package's Info.plist has it.
constexpr const char* kInstalled = "1.0.6";

// Each test starts with the demo user stored and loaded into the shared user model, and with the
// store answering 1.1.0, which is newer than kInstalled, so an unchanged check ends in an offer.
class SettingsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        storeUser(kDemoId, kDemoName, kDemoPassword);
        // Runs after storeUser so the model is filled from what was just saved; the account row
        // takes kDemoName from here.
        NBUserModel::sharedInstance().loadUserModelFromNuBrisa(NuBrisa::fandloginName(kDemoName));
        // 1.1.0 beats 1.0.6 at the second number (1 > 0), which RowsLeadToTheirScreens relies on
        // to see an offer from the version row.
        useStore("1.1.0");
    }
    // visibleAlerts is reached through a static call, so an alert left open here would still be
    // seen by the next test's offer() or emptiness checks; button 0 is the offer's "later" button,
    // which opens nothing.
    ~SettingsTest() override {
        for (auto& alert : kit::AlertView::visibleAlerts()) {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::No);
        }
    }

    // Restarts the stand-in with the store at `version` and points the app at it.
    void useStore(const std::string& version, const std::string& appId = kStoreId) {
        restartServer([&version](kit::Value& fixture) { fixture["store"]["version"] = version; });
        // The lookup service is the stand-in itself.
        const std::string host = server_->baseURL().substr(std::string("http://").size());
        // The settings are rebuilt whole, so an app id passed to an earlier call does not carry
        // over to the next.
        settings_.reset();
        settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()},
                                     {appsettings::kStoreLookupHost, host},
                                     {appsettings::kStorePageHost, kStorePageHost},
                                     {appsettings::kStoreAppId, appId}});
    }

    void showSettings() {
        screen_ = std::make_shared<TWInstallViewController>();
        show(screen_);
    }
    // Lays the table out first so the rows on screen have cells when cellForRow is asked; the
    // result is null for a row without one.
    std::shared_ptr<kit::TableViewCell> cell(kit::IndexPath indexPath) {
        screen_->tableView->layoutIfNeeded();
        return screen_->tableView->cellForRow(indexPath);
    }
    std::string rightText(kit::IndexPath indexPath) {
        auto shown = cell(indexPath);
        if (!shown) return "<no cell>";
        auto label = std::dynamic_pointer_cast<kit::Label>(
            shown->contentView()->viewWithTag(TWInstallViewController::kRightTextTag));
        return label ? label->text() : "<none>";
    }

    // Runs a version check to its end.
    void checkVersion() {
        bool finished = false;
        // The completion flag is what waitFor polls; returning from here also proves the
        // completion ran, even on paths that show nothing.
        Verlo::checkVersion([&finished] { finished = true; });
        waitFor([&] { return finished; });
    }
    // Static so the capture-free lambdas given to waitFor can call it; returns the newest visible
    // alert, or null when none is up.
    static std::shared_ptr<kit::AlertView> offer() {
        auto alerts = kit::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    std::shared_ptr<TWInstallViewController> screen_;
};

TEST_F(SettingsTest, ShowsTheAccountItsRowsAndTheLogOutButton) {
    showSettings();
    EXPECT_EQ(screen_->view()->backgroundColor(), Tools::getColor("f0f0f0"));
    EXPECT_TRUE(screen_->shouldDisplayLeftMenu());
    EXPECT_FALSE(screen_->shouldDisplayRightMenu());

    // The bar: the menu button, the title, an empty right item.
    auto left = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    // The custom view is 88 wide while its one button is 30 by 30 at the origin.
    EXPECT_EQ(left->customView()->frame().size, (kit::Size{88, 30}));
    auto buttons = Interaction::findViews<kit::Button>(left->customView());
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame(), (kit::Rect{0, 0, 30, 30}));
    ASSERT_TRUE(buttons[0]->image(kit::ControlState::Normal));
    EXPECT_FALSE(buttons[0]->image(kit::ControlState::Normal)->isMissing());
    ASSERT_TRUE(Interaction::findLabel(screen_->navigationItem().titleView(), "系统设置"));
    auto right = screen_->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(right && right->customView());
    // The right item holds an empty view rather than being absent.
    EXPECT_TRUE(right->customView()->subviews().empty());

    auto table = screen_->tableView;
    table->layoutIfNeeded();
    // Section 0 holds the account and password rows, section 1 help, about and version.
    ASSERT_EQ(table->numberOfSections(), 2);
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    ASSERT_EQ(table->numberOfRowsInSection(1), 3);
    using Accessory = kit::TableViewCellAccessoryType;
    struct Row {
        kit::IndexPath indexPath;
        const char* key;
        std::string right;
        Accessory accessory;
    };
    // The account row alone has no accessory; the version row's right text is "v" plus kInstalled,
    // a lowercase v, unlike the About page's "V".
    const Row rows[] = {
        {{0, 0}, "myAccount", kDemoName, Accessory::None},
        {{0, 1}, "changePassword", "<none>", Accessory::DisclosureIndicator},
        {{1, 0}, "helpCenter", "<none>", Accessory::DisclosureIndicator},
        {{1, 1}, "aboutUs", "<none>", Accessory::DisclosureIndicator},
        {{1, 2}, "version", std::string("v") + kInstalled, Accessory::DisclosureIndicator},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        auto shown = cell(row.indexPath);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->reuseIdentifier(), "cell");
        EXPECT_EQ(shown->textLabel()->text(), NBLocalizedString(row.key));
        EXPECT_EQ(shown->accessoryType(), row.accessory);
        // Selection style is None exactly where there is no accessory, which makes the account row
        // the only row that does not highlight.
        EXPECT_EQ(shown->selectionStyle() == kit::TableViewCellSelectionStyle::None,
                  row.accessory == Accessory::None);
        EXPECT_EQ(rightText(row.indexPath), row.right);
        EXPECT_EQ(table->rectForRow(row.indexPath).height(), 50);
    }

    auto footer = table->tableFooterView();
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frame().height(), 80);
    EXPECT_EQ(screen_->logoutButton->frame(), (kit::Rect{20, 20, 280, 40}));
    EXPECT_EQ(screen_->logoutButton->currentTitle(), NBLocalizedString("logout"));
    auto background = screen_->logoutButton->backgroundImage(kit::ControlState::Normal);
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isMissing());
    // Saves a picture of the screen for looking at by eye; nothing is compared against it.
    writePicture("settings.png");
}

TEST_F(SettingsTest, AccountRowShowsTheNameHeldWhenTheScreenWasBuilt) {
    showSettings();
    // Changing the model and reloading still shows kDemoName, so the name is taken when the screen
    // is built, not on each reload.
    NBUserModel::sharedInstance().setLogin_nameString("13900000000");
    screen_->tableView->reloadData();
    EXPECT_EQ(rightText({0, 0}), kDemoName);
}

TEST_F(SettingsTest, RowsLeadToTheirScreens) {
    showSettings();
    auto navigation = screen_->navigationController();
    ASSERT_TRUE(navigation);
    const auto depth = navigation->viewControllers().size();

    // The account row leads nowhere and keeps no selection.
    ASSERT_TRUE(Interaction::pickRow(screen_->tableView, {0, 0}));
    // Gives a push, if one were started, time to finish before the top is checked.
    env_.runFor(1);
    EXPECT_EQ(navigation->topViewController(), screen_);
    EXPECT_FALSE(screen_->tableView->indexPathForSelectedRow());

    // Picks a row, expects exactly one screen pushed above the starting depth and the selection
    // cleared, and returns the pushed screen for its type to be checked.
    auto open = [&](kit::IndexPath indexPath) {
        EXPECT_TRUE(Interaction::pickRow(screen_->tableView, indexPath));
        env_.runFor(1);
        EXPECT_EQ(navigation->viewControllers().size(), depth + 1);
        EXPECT_FALSE(screen_->tableView->indexPathForSelectedRow());
        return navigation->topViewController();
    };
    // Pops without animation so the stack is back at depth before the next open.
    auto back = [&] {
        navigation->popViewController(kit::Animated::No);
        env_.runFor(1);
    };
    EXPECT_TRUE(std::dynamic_pointer_cast<TWRePassWOrdViewController>(open({0, 1})));
    back();
    EXPECT_TRUE(std::dynamic_pointer_cast<TWHelpViewController>(open({1, 0})));
    back();
    EXPECT_TRUE(std::dynamic_pointer_cast<TWAboutViewController>(open({1, 1})));
    back();

    // The version row checks the store, which has 1.1.0.
    ASSERT_TRUE(Interaction::pickRow(screen_->tableView, {1, 2}));
    // The version row pushes nothing; the check runs in the background, so the test waits for its
    // offer.
    waitFor([] { return offer() != nullptr; });
    EXPECT_EQ(navigation->viewControllers().size(), depth);
    const auto lookups = server_->requests(kLookupPath);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].method, "GET");
    // Exactly one GET whose whole query is the app id.
    EXPECT_EQ(lookups[0].rawQuery, std::string("id=") + kStoreId);
}

// --- About and help ---

TEST_F(SettingsTest, AboutPageShowsTheNameAndTheShortVersion) {
    auto about = std::make_shared<TWAboutViewController>();
    show(about);
    EXPECT_EQ(about->appName->text(), "NuBrisa");
    // Both labels carry the installed short version with a capital V.
    EXPECT_EQ(about->appVersion->text(), std::string("V") + kInstalled);
    EXPECT_EQ(about->currentAppVersion->text(), std::string("当前版本:V") + kInstalled);
    ASSERT_TRUE(Interaction::findLabel(about->navigationItem().titleView(),
                                       NBLocalizedString("aboutUs")));
    EXPECT_TRUE(about->shouldDisplayLeftMenu());
    EXPECT_FALSE(about->shouldDisplayRightMenu());
    writePicture("about.png");

    // The back button.
    auto left = about->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(left && left->customView());
    auto back = Interaction::findViews<kit::Button>(left->customView());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->frame(), (kit::Rect{0, 0, 40, 44}));
    ASSERT_TRUE(Interaction::tap(back[0]));
    env_.runFor(1);
    // Back returns to home_, the screen show() placed below the page.
    EXPECT_EQ(container_->topViewController(), home_);
}

TEST_F(SettingsTest, HelpPageShowsThePackagesPage) {
    auto help = std::make_shared<TWHelpViewController>();
    show(help);
    // pathForResource gives an optional; its absence means the file is not in the package, and the
    // test stops here.
    const auto path = kit::Bundle::main().pathForResource("fw", "html");
    ASSERT_TRUE(path) << "fw.html is part of the package";
    auto web = help->myWebView;
    ASSERT_TRUE(web);
    // Loaded once, with the file's own path as the base URL, from html that contains a body tag.
    EXPECT_EQ(web->loadCount(), 1);
    EXPECT_EQ(web->baseURL(), path->string());
    EXPECT_NE(web->html().find("<body>"), std::string::npos);

    // The page's text is on screen: its title first, then its sections.
    const auto& blocks = web->textBlocks();
    // At least the title and four sections; the first block must be a heading.
    ASSERT_GE(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].kind, kit::WebTextBlock::Kind::Heading);
    EXPECT_EQ(blocks[0].text, "NuBrisa 使用帮助");
    EXPECT_EQ(blocks[1].text, "连接净化器");
    help->view()->layoutIfNeeded();
    const auto texts = Interaction::visibleTexts(web);
    ASSERT_FALSE(texts.empty());
    // The first visible text being the title shows the page is shown from its top.
    EXPECT_EQ(texts[0], blocks[0].text);
    ASSERT_TRUE(Interaction::findLabel(help->navigationItem().titleView(),
                                       NBLocalizedString("helpCenter")));
    writePicture("help.png");
}

// --- The update check ---

TEST(VersionComparison, ComparesNumberByNumber) {
    // order is the expected sign of compareVersions(a, b): -1, 0 or 1.
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The cases ask for comparison by number: "1.9" < "1.10" as 9 < 10, though text order says
    // otherwise; a missing part counts like zero ("1.0" = "1.0.0"); "01" equals "1"; a suffix
    // makes "1.2b" newer; an empty string is older than "0.1"; parts past 64-bit range still
    // compare.
    const Case cases[] = {
        {"1.9", "1.10", -1},       {"1.0.9", "1.0.10", -1},    {"2.0", "2.0", 0},
        {"2.1", "2.0.9", 1},       {"1.0", "1.0.0", 0},        {"1.2", "01.2", 0},
        {"1.0.6", "1.1.0", -1},    {"10.0", "9.9.9", 1},       {"1.2", "1.2b", -1},
        {"", "0.1", -1},           {"99999999999999999999999.1", "99999999999999999999998.9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int order = Verlo::compareVersions(c.a, c.b);
        // (x > 0) - (x < 0) reduces any int to its sign, e.g. -7 gives 0 - 1 = -1, so only the
        // sign is checked.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        const int reverse = Verlo::compareVersions(c.b, c.a);
        // Swapping the arguments must flip the sign, and keep 0 for equal pairs.
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    }
}

TEST_F(SettingsTest, NewerStoreVersionIsOfferedAndOpensTheStorePage) {
    // 1.0.10 is newer than 1.0.6 because 10 > 6 at the third number, though "1.0.10" sorts before
    // "1.0.6" as text.
    useStore("1.0.10");
    showSettings();
    checkVersion();
    auto alert = offer();
    ASSERT_TRUE(alert) << "1.0.10 is newer than " << kInstalled;
    EXPECT_EQ(alert->title(), NBLocalizedString("UpgradeRemind"));
    // App name, localized text, then "v" and the store's version as the lookup gave it.
    EXPECT_EQ(alert->message(), "NuBrisa" + NBLocalizedString("SelectUpdate") + "v1.0.10");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), NBLocalizedString("UpdateLater"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), NBLocalizedString("updateNow"));
    writePicture("update-offer.png");

    auto& application = kit::Application::shared();
    const auto opened = application.openedURLs().size();
    // The later button opens no URL and closes the alert.
    ASSERT_TRUE(Interaction::pressAlertButton(0));
    EXPECT_EQ(application.openedURLs().size(), opened) << "later opens nothing";
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());

    // Each check asks again.
    checkVersion();
    // A second check sends a second lookup, so the answer is not kept between checks; two lookups
    // in all.
    ASSERT_TRUE(offer());
    ASSERT_TRUE(Interaction::pressAlertButton(1));
    ASSERT_EQ(application.openedURLs().size(), opened + 1);
    // The store page link is the page host, "/app/id" and the app id, with https.
    EXPECT_EQ(application.openedURLs().back(),
              std::string("https://") + kStorePageHost + "/app/id" + kStoreId);
    EXPECT_EQ(server_->requests(kLookupPath).size(), 2u);
}

TEST_F(SettingsTest, NothingIsShownWithoutANewerStoreVersion) {
    struct Case {
        const char* name;
        std::string storeVersion;
        std::string appId;
        std::optional<sim::Fault> fault;
    };
    const Case cases[] = {
        {"the same version", kInstalled, kStoreId, std::nullopt},
        {"an older version", "1.0.5", kStoreId, std::nullopt},
        {"the same version with a leading zero", "1.0.06", kStoreId, std::nullopt},
        {"no results", "9.0", "1", std::nullopt},
        {"a failed lookup", "9.0", kStoreId, sim::Fault::httpError(503)},
        {"a reply that is not JSON", "9.0", kStoreId, sim::Fault::nonJson()},
        {"a dropped connection", "9.0", kStoreId, sim::Fault::dropConnection()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useStore(c.storeVersion, c.appId);
        if (c.fault) server_->setFault(kLookupPath, *c.fault);
        checkVersion();
        EXPECT_EQ(server_->requests(kLookupPath).size(), 1u);
        EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    }
}

TEST_F(SettingsTest, CheckWithoutStoreSettingsSendsNothing) {
    // Settings with the base URL alone, without lookup host, page host or app id: the check still
    // completes, yet sends no lookup and shows nothing.
    settings_.reset();
    settings_.emplace(kit::Value{{"serverBaseURL", server_->baseURL()}});
    checkVersion();
    EXPECT_TRUE(server_->requests(kLookupPath).empty());
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

}  // namespace
}  // namespace logintest
