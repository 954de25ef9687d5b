// Two small screens built only from the kit, driven end to end as a person would: type, tap,
// page through, go back; the assertions look at the view tree.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Target.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"

namespace {

using kit::Interaction;

// Three full-size pages side by side in a paging scroll view, with a page indicator kept in step
// from the scroll delegate. The enter button exists only on the last page, so it can be tapped
// only once that page is scrolled in.
class GuideScreen : public kit::ViewController, public kit::ScrollViewDelegate {
public:
    std::shared_ptr<kit::ScrollView> scroll;
    std::shared_ptr<kit::PageControl> pages;
    std::shared_ptr<kit::Button> enter;

    void viewDidLoad() override {
        const double w = view()->bounds().width(), h = view()->bounds().height();
        scroll = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, w, h});
        // The content is three view widths across and zero high, so the scroll view can only move
        // sideways.
        scroll->setContentSize({3 * w, 0});
        scroll->setPagingEnabled(true);
        scroll->setBounces(false);
        // The scroll view gets a weak_ptr, so it does not own the screen it reports to.
        scroll->setDelegate(std::weak_ptr<kit::ScrollViewDelegate>(kit::weakSelf(this)));
        for (int k = 0; k < 3; ++k) {
            auto page = std::make_shared<kit::View>(kit::Rect{k * w, 0, w, h});
            page->setTag(100 + k);
            scroll->addSubview(page);
            if (k == 2) {
                // The button is centred horizontally on page 2, at 78% of the height. Its content
                // x is 2w plus that offset, so it lies outside the visible bounds until the offset
                // reaches 2w.
                enter = std::make_shared<kit::Button>(kit::Rect{(w - 180) / 2, h * 0.78, 180, 50});
                enter->addTarget(kit::weakSelf(this), &GuideScreen::enterPressed,
                                 kit::ControlEvent::TouchUpInside);
                page->addSubview(enter);
            }
        }
        view()->addSubview(scroll);
        pages = std::make_shared<kit::PageControl>(kit::Rect{0, h * 0.9, w, 20});
        pages->setNumberOfPages(3);
        view()->addSubview(pages);
    }
    void scrollViewDidScroll(kit::ScrollView& s) override {
        const double v = s.bounds().width();
        // This rounds offset / width to the nearest page, with halves going up. For a 320-point
        // width: x 0 gives floor(-0.5) + 1 = 0, x 170 gives floor(0.03) + 1 = 1, and x 640 gives
        // floor(1.5) + 1 = 2.
        pages->setCurrentPage(static_cast<int>(std::floor((s.contentOffset().x - v / 2) / v)) + 1);
    }
    void enterPressed() {
        // The pop happens only when the screen sits in a navigation controller; otherwise the tap
        // does nothing.
        if (auto nav = navigationController()) nav->popViewController(kit::Animated::No);
    }
};

// A name field and a login button. Login with an empty name shows a toast and stays put; with any
// text it pushes a fresh GuideScreen.
class LoginScreen : public kit::ViewController, public kit::TextFieldDelegate {
public:
    std::shared_ptr<kit::TextField> name;
    std::shared_ptr<kit::Button> login;
    // Counts viewWillAppear calls. The scenario expects 1 after the first show and 2 once the
    // guide screen pops back.
    int appearances = 0;

    void viewDidLoad() override {
        name = std::make_shared<kit::TextField>(kit::Rect{35, 200, 250, 35});
        name->setPlaceholder("userNamePlaceholder");
        name->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(kit::weakSelf(this)));
        view()->addSubview(name);
        login = std::make_shared<kit::Button>(kit::Rect{60, 300, 200, 66});
        login->setTitle("login");
        // A radius of half the 66-point height rounds both ends fully.
        login->layer()->setCornerRadius(33);
        login->addTarget(kit::weakSelf(this), &LoginScreen::loginAction,
                         kit::ControlEvent::TouchUpInside);
        view()->addSubview(login);
    }
    void viewWillAppear(kit::Animated) override { ++appearances; }
    // Return only gives up first responder; the text is left as typed.
    bool textFieldShouldReturn(kit::TextField& field) override {
        field.resignFirstResponder();
        return true;
    }
    void loginAction(kit::Control&) {
        // Only an empty string is refused; any non-empty text, whatever its content, goes on to
        // the push.
        if (name->text().empty()) {
            kit::Toast::show(view(), "numberIsNull");
            return;
        }
        navigationController()->pushViewController(std::make_shared<GuideScreen>(),
                                                   kit::Animated::Yes);
    }
};

// Two tables side by side in a paged area that only the two tabs move, each row with a button of
// its own: the list screens with an "all" and an "unpaid" tab.
class TwoTabScreen : public kit::ViewController,
                     public kit::TableViewDataSource,
                     public kit::TableViewDelegate {
public:
    // Offset added to a pay button's row tag on the second tab. Row 2 is tagged 2 on the first tab
    // and 100002 on the second.
    static constexpr int kSecondTabTags = 100000;
    std::shared_ptr<kit::Button> tabs[2];
    std::shared_ptr<kit::Label> underline;
    std::shared_ptr<kit::ScrollView> pages;
    std::shared_ptr<kit::TableView> tables[2];
    std::vector<std::string> rows[2] = {{"a0", "a1", "a2"}, {"u0", "u1", "u2"}};
    // Tags of the pay buttons tapped, in tap order.
    std::vector<int> pressed;
    // Row texts selected, in selection order.
    std::vector<std::string> picked;

    void viewDidLoad() override {
        for (int k = 0; k < 2; ++k) {
            tabs[k] = std::make_shared<kit::Button>(kit::Rect{160.0 * k, 64, 160, 36});
            tabs[k]->setTitle(k == 0 ? "all" : "unpaid");
            tabs[k]->setShowsTouchWhenHighlighted(true);
            // Both tabs report to this screen, but each has its own handler.
            tabs[k]->addTarget(kit::weakSelf(this),
                               k == 0 ? &TwoTabScreen::firstTab : &TwoTabScreen::secondTab,
                               kit::ControlEvent::TouchUpInside);
            view()->addSubview(tabs[k]);
        }
        // A thin label under the tabs that serves as the selection underline. The tab handlers
        // move it.
        underline = std::make_shared<kit::Label>(kit::Rect{0, 100, 160, 4});
        view()->addSubview(underline);
        pages = std::make_shared<kit::ScrollView>(kit::Rect{0, 104, 320, 400});
        pages->setPagingEnabled(true);
        // Scrolling is off, so only setContentOffset from the tab handlers moves the pages. A drag
        // on this view fails in the scenario.
        pages->setClipsToBounds(false);
        pages->setContentSize({640, 400});
        pages->setScrollEnabled(false);
        for (int k = 0; k < 2; ++k) {
            // Each table is a full page of the 640-wide content: the first at x 0, the second at x
            // 320.
            tables[k] = std::make_shared<kit::TableView>(kit::Rect{320.0 * k, 0, 320, 400});
            tables[k]->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakSelf(this)));
            tables[k]->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakSelf(this)));
            pages->addSubview(tables[k]);
        }
        view()->addSubview(pages);
    }
    // Tables are told apart by address. Any table that is not tables[1] counts as tab 0.
    int tab(const kit::TableView& table) const { return &table == tables[1].get() ? 1 : 0; }
    int tableView_numberOfRowsInSection(kit::TableView& table, int) override {
        return static_cast<int>(rows[tab(table)].size());
    }
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(
        kit::TableView& table, kit::IndexPath ip) override {
        // Only a newly made cell gets a pay button and its target. A reused cell keeps the button
        // it already has, so a button never gets a second target.
        auto cell = table.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "row");
            auto pay = std::make_shared<kit::Button>(kit::Rect{240, 4, 70, 36});
            pay->setTitle("pay");
            pay->addTarget(kit::weakSelf(this), &TwoTabScreen::payPressed,
                           kit::ControlEvent::TouchUpInside);
            cell->contentView()->addSubview(pay);
        }
        cell->textLabel()->setText(rows[tab(table)][static_cast<std::size_t>(ip.row)]);
        // The pay button is the last subview of the content view. Its tag is set again on every
        // hand-out, so a reused cell's button always carries its current row and tab.
        cell->contentView()->subviews().back()->setTag(ip.row + tab(table) * kSecondTabTags);
        return cell;
    }
    void tableView_didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath ip) override {
        // Deselecting at once leaves indexPathForSelectedRow empty after a pick, which the
        // scenario checks.
        table.deselectRow(ip, kit::Animated::Yes);
        picked.push_back(rows[tab(table)][static_cast<std::size_t>(ip.row)]);
    }
    void payPressed(kit::Control& sender) { pressed.push_back(sender.tag()); }
    void firstTab() {
        // The lambda captures this by reference. The underline returns to the first tab's
        // 160-point slot.
        kit::View::animate(0.3, [&] { underline->setFrame({0, 100, 160, 4}); });
        pages->setContentOffset({0, 0}, kit::Animated::Yes);
    }
    void secondTab() {
        // The underline covers x 159 to 320, and the pages jump without animation, so the scenario
        // can check both right after the tap.
        kit::View::animate(0.3, [&] { underline->setFrame({159, 100, 161, 4}); });
        pages->setContentOffset({320, 0}, kit::Animated::No);
    }
    std::shared_ptr<kit::View> payButton(int tab, int row) {
        // Layout runs first so the visible rows have cells. The last content subview of the row's
        // cell is its pay button.
        view()->rootView()->layoutIfNeeded();
        return tables[tab]->cellForRow({0, row})->contentView()->subviews().back();
    }
};

// The screen is hosted in a SideMenuController in a key window. The assertions follow the pay
// buttons and selections across both tabs.
TEST(ScreenScenario, TabsPageBetweenTwoListsThatKeepTheirOwnRowsAndButtons) {
    kit::TaskEnvironment env;
    auto window = std::make_shared<kit::Window>();
    auto screen = std::make_shared<TwoTabScreen>();
    auto container = std::make_shared<kit::SideMenuController>(screen);
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    env.runFor(0);

    // Fails because the pages view has scrolling turned off.
    EXPECT_FALSE(Interaction::drag(screen->pages, {320, 0})) << "only the tabs page";
    // Row 2's pay button on the second table sits at content x 560, past the 320-point page in
    // view.
    EXPECT_FALSE(Interaction::tap(screen->payButton(1, 2))) << "the second list is off screen";
    ASSERT_TRUE(Interaction::tap(screen->tabs[1]));
    EXPECT_EQ(screen->underline->frame(), (kit::Rect{159, 100, 161, 4}));
    EXPECT_EQ(screen->pages->contentOffset(), (kit::Point{320, 0}));

    // The second page now shows the second table, so its button takes the tap while the first
    // table's button is out of view.
    ASSERT_TRUE(Interaction::tap(screen->payButton(1, 2)));
    EXPECT_FALSE(Interaction::tap(screen->payButton(0, 2)));
    ASSERT_TRUE(Interaction::pickRow(screen->tables[1], {0, 1}));
    // Only the second tab's row 2 was recorded: 2 + 100000.
    EXPECT_EQ(screen->pressed, (std::vector<int>{TwoTabScreen::kSecondTabTags + 2}));
    EXPECT_EQ(screen->picked, (std::vector<std::string>{"u1"}));
    // Empty because the delegate deselects the row as soon as it is picked.
    EXPECT_EQ(screen->tables[1]->indexPathForSelectedRow(), std::nullopt);

    ASSERT_TRUE(Interaction::tap(screen->tabs[0]));
    EXPECT_EQ(screen->pages->contentOffset(), (kit::Point{0, 0}));
    // Back on the first page, the first table's row 2 records its plain tag, 2.
    ASSERT_TRUE(Interaction::tap(screen->payButton(0, 2)));
    ASSERT_TRUE(Interaction::pickRow(screen->tables[0], {0, 0}));
    EXPECT_EQ(screen->pressed, (std::vector<int>{TwoTabScreen::kSecondTabTags + 2, 2}));
    EXPECT_EQ(screen->picked, (std::vector<std::string>{"u1", "a0"}));
}

// The login screen starts inside a SideMenuController with its navigation bar hidden. The scenario
// goes through the empty-name toast, typing, the push to the guide, paging, and the pop back.
TEST(ScreenScenario, TypeTapPageThroughAndComeBack) {
    kit::TaskEnvironment env;
    auto window = std::make_shared<kit::Window>();
    auto login = std::make_shared<LoginScreen>();
    auto container = std::make_shared<kit::SideMenuController>(login);
    container->setNavigationBarHidden(true);
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    env.runFor(0);
    EXPECT_EQ(login->appearances, 1);

    // The name is still empty, so the tap shows the toast instead of pushing. The expected visible
    // texts leave out the field's placeholder.
    ASSERT_TRUE(Interaction::tap(Interaction::findButton(window, "login")));
    EXPECT_EQ(Interaction::visibleTexts(window),
              (std::vector<std::string>{"login", "numberIsNull"}));
    // After the toast's default duration it is gone from the window.
    env.runFor(kit::Toast::kDefaultDuration);
    EXPECT_TRUE(kit::Toast::toastsIn(window).empty());

    ASSERT_TRUE(Interaction::typeText(login->name, "13800138000"));
    ASSERT_TRUE(Interaction::pressReturn(login->name));
    EXPECT_FALSE(login->name->isFirstResponder());
    // The name now has text, so login pushes a GuideScreen. It is checked as the top view
    // controller after the environment runs.
    ASSERT_TRUE(Interaction::tap(login->login));
    env.runFor(0);
    auto guide = std::dynamic_pointer_cast<GuideScreen>(container->topViewController());
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->view()->window(), window.get());

    // On page 0 the enter button is outside the scroll view's visible bounds.
    EXPECT_FALSE(Interaction::tap(guide->enter))
        << "the enter button is off screen on the first page";
    // A 170-point drag is rounded by scrollViewDidScroll to page 1.
    ASSERT_TRUE(Interaction::drag(guide->scroll, {170, 0}));
    EXPECT_EQ(guide->pages->currentPage(), 1);
    ASSERT_TRUE(Interaction::dragToPage(guide->scroll, 2));
    EXPECT_EQ(guide->pages->currentPage(), 2);
    // Enter pops the guide. The login screen appears again, which brings appearances to 2.
    ASSERT_TRUE(Interaction::tap(guide->enter));
    env.runFor(0);
    EXPECT_EQ(container->topViewController(), login);
    EXPECT_EQ(login->appearances, 2);
    EXPECT_EQ(login->view()->window(), window.get());
}

}  // namespace
