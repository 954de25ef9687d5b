// Screens, the navigation stack, the side-menu container and storyboards: what is on screen and
// the order of the appearance callbacks, which run after the handler that caused them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

using kit::Animated;
using Log = std::vector<std::string>;

class Probe : public kit::ViewController {
public:
    Probe(std::string name, std::shared_ptr<Log> log, bool left = false, bool right = false)
        : name_(std::move(name)), log_(std::move(log)), left_(left), right_(right) {
        setTitle(name_);
    }
    void viewDidLoad() override { log_->push_back(name_ + " load"); }
    void viewWillAppear(Animated) override { log_->push_back(name_ + " willAppear"); }
    void viewDidAppear(Animated) override { log_->push_back(name_ + " didAppear"); }
    void viewWillDisappear(Animated) override { log_->push_back(name_ + " willDisappear"); }
    void viewDidDisappear(Animated) override { log_->push_back(name_ + " didDisappear"); }
    bool shouldDisplayLeftMenu() override { return left_; }
    bool shouldDisplayRightMenu() override { return right_; }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
    bool left_, right_;
};

class NavigationTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();

    std::shared_ptr<Probe> screen(const std::string& name, bool left = false, bool right = false) {
        return std::make_shared<Probe>(name, log, left, right);
    }
    // Everything logged since the last call.
    Log take() { return std::exchange(*log, {}); }
};

// Each push or pop changes the stack as soon as it is called, but the appearance callbacks are
// only logged once the run loop runs.
TEST_F(NavigationTest, PushAndPopChangeTheStackAtOnceAndTheScreensFromTheRunLoop) {
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<kit::NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // runFor(0) runs the tasks that are already due without moving the clock on, which is enough
    // for the first appearance.
    env.runFor(0);
    EXPECT_EQ(take(), (Log{"A load", "A willAppear", "A didAppear"}));

    nav->pushViewController(b, Animated::Yes);
    // The stack already has B on top while the handler is still running.
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_TRUE(take().empty()) << "nothing happens inside the handler";
    env.runFor(0);
    // The old screen's willDisappear comes first, then B loads and gets willAppear, and then the
    // two did-callbacks follow in the same order.
    EXPECT_EQ(take(),
              (Log{"A willDisappear", "B load", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(nav->lastChangeAnimated(), Animated::Yes);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_NE(b->view()->superview(), nullptr);
    // A's view is taken out while B covers it, so the window holds one screen view, sized to the
    // window's bounds.
    EXPECT_EQ(a->view()->superview(), nullptr) << "only the top screen's view is installed";
    EXPECT_EQ(b->view()->frame(), window->bounds());

    // A pop returns the screen it removed. The second pop finds only the root left, so it changes
    // nothing and returns nullptr.
    EXPECT_EQ(nav->popViewController(Animated::No), b);
    EXPECT_EQ(nav->popViewController(Animated::No), nullptr) << "the root stays";
    env.runFor(0);
    EXPECT_EQ(take(), (Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
    EXPECT_EQ(b->navigationController(), nullptr);
    // The weak pointer expires once the test drops its own reference, so nothing else still holds
    // B.
    std::weak_ptr<Probe> gone = b;
    b.reset();
    EXPECT_TRUE(gone.expired()) << "a popped screen is let go";
}

TEST_F(NavigationTest, ChangesInOneHandlerMakeOneTransition) {
    auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
    auto nav = std::make_shared<kit::NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(b, Animated::No);
    env.runFor(0);
    take();

    // All four calls run in one handler, so only the stack before (A, B with B on top) and after
    // (A, C) shape the transition that runs next.
    nav->popToRootViewController(Animated::No);
    nav->pushViewController(c, Animated::No);
    nav->pushViewController(d, Animated::No);
    // popToViewController returns the screens it took off above the target, here only D.
    EXPECT_EQ(nav->popToViewController(c.get(), Animated::No),
              std::vector<std::shared_ptr<kit::ViewController>>{d});
    env.runFor(0);
    EXPECT_EQ(take(),
              (Log{"B willDisappear", "C load", "C willAppear", "B didDisappear", "C didAppear"}))
        << "A and D never came on screen";
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<kit::ViewController>>{a, c}));

    // C is already on the stack and nullptr is no screen, so neither push adds anything.
    nav->pushViewController(c, Animated::No);
    nav->pushViewController(nullptr, Animated::No);
    EXPECT_EQ(nav->viewControllers().size(), 2u)
        << "a screen already there, or none, is not pushed";
    // B is no longer on the stack, so popping to it removes nothing and returns an empty list.
    EXPECT_TRUE(nav->popToViewController(b.get(), Animated::No).empty());
}

TEST_F(NavigationTest, TheBarShowsTheTopScreensItemsAndABackButton) {
    auto a = screen("Home"), b = screen("Detail");
    auto nav = std::make_shared<kit::NavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(b, Animated::No);
    env.runFor(0);
    auto bar = nav->navigationBar();
    // The bar spans the 320-point width, is 44 points high and starts 20 points below the window's
    // top.
    EXPECT_EQ(bar->frame(), (kit::Rect{0, 20, 320, 44}));
    ASSERT_NE(bar->backButton(), nullptr);
    // The back button's title is the previous screen's title, Home, after a prefix character and a
    // space.
    EXPECT_EQ(bar->backButton()->currentTitle(), "\u2039 Home");
    // tap returns true when the touch reached the button. The pop it causes counts as animated,
    // although the test asked for no animation.
    EXPECT_TRUE(kit::Interaction::tap(bar->backButton()));
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(nav->lastChangeAnimated(), Animated::Yes);
    env.runFor(0);

    // Custom views: the left one at the bar's left edge, the title centred, the right at the right.
    auto left = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 44});
    auto title = std::make_shared<kit::View>(kit::Rect{0, 0, 146, 44});
    auto right = std::make_shared<kit::View>(kit::Rect{0, 0, 88, 30});
    a->navigationItem().setLeftBarButtonItem(std::make_shared<kit::BarButtonItem>(left));
    a->navigationItem().setTitleView(title);
    a->navigationItem().setRightBarButtonItem(std::make_shared<kit::BarButtonItem>(right));
    // layoutIfNeeded places the new items at once, without the run loop.
    bar->layoutIfNeeded();
    EXPECT_EQ(left->frame(), (kit::Rect{0, 0, 88, 44}));
    // The title view is centred: (320 - 146) / 2 = 87.
    EXPECT_EQ(title->frame(), (kit::Rect{87, 0, 146, 44}));
    // The right view ends at the bar's right edge, 320 - 88 = 232, and is centred vertically, (44
    // - 30) / 2 = 7.
    EXPECT_EQ(right->frame(), (kit::Rect{232, 7, 88, 30}));
    EXPECT_EQ(bar->backButton(), nullptr);

    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(bar->isHidden());
    nav->navigationBar()->setBarTintColor(kit::Color::black());
    // The bar tint is shown as the bar's background colour.
    EXPECT_EQ(bar->backgroundColor(), kit::Color::black());
}

TEST_F(NavigationTest, ReplacingTheWindowsRootSwapsTheScreens) {
    auto a = screen("A"), b = screen("B");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    env.runFor(0);
    take();
    // B's viewDidLoad runs inside setRootViewController. A's and B's appearance callbacks wait for
    // the run loop.
    window->setRootViewController(b);
    EXPECT_EQ(take(), Log{"B load"}) << "the view is built at once, the callbacks wait";
    env.runFor(0);
    EXPECT_EQ(take(), (Log{"A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
    // After the swap, B's view is the window's first subview.
    EXPECT_EQ(window->subviews().front(), b->view());
}

// Home allows both menus, and SetUp makes the container the window's root. It also drains the
// first appearance from the log, so each test starts with an empty log.
class SideMenuTest : public NavigationTest {
protected:
    std::shared_ptr<Probe> home = screen("Home", true, true);
    std::shared_ptr<Probe> left = screen("Left");
    std::shared_ptr<Probe> right = screen("Right");
    std::shared_ptr<kit::SideMenuController> container =
        std::make_shared<kit::SideMenuController>(home);

    void SetUp() override {
        container->setLeftMenu(left);
        container->setRightMenu(right);
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        env.runFor(0);
        take();
    }
    // The x position of the view that holds Home's view. It is 0 while no menu is open and moves
    // when a menu slides the content aside.
    double contentX() { return home->view()->superview()->frame().x(); }
};

TEST_F(SideMenuTest, MenusOpenOnlyOverScreensThatAllowThem) {
    EXPECT_EQ(kit::SideMenuController::shared(), container);
    EXPECT_TRUE(container->openMenu(kit::MenuSide::Left));
    // Opening the left menu slides the content 260 points right, which leaves a 60-point strip of
    // the 320-point window in view.
    EXPECT_EQ(contentX(), 260);
    EXPECT_EQ(container->openMenuSide(), kit::MenuSide::Left);
    env.runFor(0);
    EXPECT_EQ(take(), (Log{"Left load", "Left willAppear", "Left didAppear"}));

    // A tap on the strip of content still in view closes the menu.
    kit::Interaction::tapAt({300, 300});
    // The tap at x 300 lands on that strip, inside the 260 to 320 range.
    EXPECT_FALSE(container->isMenuOpen());
    EXPECT_EQ(contentX(), 0);
    env.runFor(0);
    // Only the menu's disappearance is logged. Home gets no callbacks, because it stayed on screen
    // the whole time.
    EXPECT_EQ(take(), (Log{"Left willDisappear", "Left didDisappear"}));

    container->toggleRightMenu();
    // The right menu slides the content the same 260 points, but to the left.
    EXPECT_EQ(contentX(), -260);
    container->toggleRightMenu();
    EXPECT_FALSE(container->isMenuOpen());

    auto silent = screen("Silent");  // answers neither question
    // Silent is on top and allows neither menu, so openMenu returns false and the toggle leaves
    // the menu closed.
    container->pushViewController(silent, Animated::No);
    EXPECT_FALSE(container->openMenu(kit::MenuSide::Left));
    container->toggleRightMenu();
    EXPECT_FALSE(container->isMenuOpen());
}

TEST_F(SideMenuTest, PopToRootAndSwitchDropsEverythingAboveTheRoot) {
    auto x = screen("X", true), y = screen("Y", true), z = screen("Z");
    container->pushViewController(x, Animated::No);
    container->pushViewController(y, Animated::No);
    env.runFor(0);
    ASSERT_TRUE(container->openMenu(kit::MenuSide::Left));
    env.runFor(0);
    take();

    bool done = false;
    // Z replaces everything above the root. The completion is held until the menu's close
    // animation has run its full kRevealDuration.
    container->popToRootAndSwitchToViewController(z, Animated::Yes, [&] { done = true; });
    // Both the stack and the menu state change before the run loop runs.
    EXPECT_EQ(container->viewControllers(),
              (std::vector<std::shared_ptr<kit::ViewController>>{home, z}));
    EXPECT_FALSE(container->isMenuOpen());
    env.runFor(0);
    EXPECT_EQ(take(), (Log{"Y willDisappear", "Z load", "Z willAppear", "Y didDisappear",
                           "Z didAppear", "Left willDisappear", "Left didDisappear"}))
        << "the root does not come on screen on the way";
    EXPECT_FALSE(done);
    env.runFor(kit::SideMenuController::kRevealDuration);
    EXPECT_TRUE(done);
}

TEST_F(SideMenuTest, AnyChangeOfTheStackClosesAnOpenMenu) {
    // The left menu's first row pops to the root while the root is already on top: the menu must
    // still close, or the screen asked for stays pushed aside.
    struct Case {
        // The case's label, used in every failure message.
        const char* name;
        std::function<void()> change;
        // The title expected on the top screen after the change.
        const char* top;
    };
    const Case cases[] = {
        {"pop to the root on top", [&] { container->popToRootViewController(Animated::No); },
         "Home"},
        {"pop with only the root", [&] { container->popViewController(Animated::No); }, "Home"},
        {"push", [&] { container->pushViewController(screen("Pushed", true), Animated::Yes); },
         "Pushed"},
        {"new stack",
         [&] {
             container->setViewControllers({home, screen("Set", true)}, Animated::No);
         },
         "Set"},
    };
    for (const Case& c : cases) {
        // Each case starts with Home alone and the menu closed. The wait of a full kRevealDuration
        // lets any animation from the previous case finish.
        container->setViewControllers({home}, Animated::No);
        env.runFor(kit::SideMenuController::kRevealDuration);
        ASSERT_TRUE(container->openMenu(kit::MenuSide::Left)) << c.name;
        env.runFor(kit::SideMenuController::kRevealDuration);
        take();

        // Every kind of change must close the menu and bring the content back to x 0 inside the
        // same call.
        c.change();
        EXPECT_FALSE(container->isMenuOpen()) << c.name;
        EXPECT_EQ(contentX(), 0) << c.name;
        env.runFor(0);
        EXPECT_EQ(container->topViewController()->title(), c.top) << c.name;
        const Log callbacks = take();
        // Left's didDisappear must be somewhere among the callbacks. Its position among them is
        // not checked.
        EXPECT_NE(std::find(callbacks.begin(), callbacks.end(), "Left didDisappear"),
                  callbacks.end())
            << c.name;
        // tapAt returns the view that took the tap. At x 300 that is the top screen's view, so the
        // screen takes taps again once the menu has closed.
        EXPECT_EQ(kit::Interaction::tapAt({300, 300}), container->topViewController()->view())
            << c.name << ": the screen takes taps again";
    }

    // A refused push is no change: the menu stays.
    ASSERT_TRUE(container->openMenu(kit::MenuSide::Left));
    kit::LogCapture capture;
    // A nullptr push is refused, as on the navigation controller, and it is run while a LogCapture
    // is active.
    container->pushViewController(nullptr, Animated::No);
    EXPECT_TRUE(container->isMenuOpen());
}

TEST_F(SideMenuTest, TheMenuButtonGoesToScreensThatAllowTheMenuAndHaveNoButtonOfTheirOwn) {
    int toggles = 0;
    // The handler only counts toggles. This test checks where the item goes and never taps it.
    auto button =
        std::make_shared<kit::BarButtonItem>("menu", [&](kit::BarButtonItem&) { ++toggles; });
    container->setLeftBarButtonItem(button);
    auto allows = screen("Allows", true), own = screen("Own", true), refuses = screen("Refuses");
    own->navigationItem().setLeftBarButtonItem(
        std::make_shared<kit::BarButtonItem>(std::make_shared<kit::View>()));
    // Each screen is pushed and then shown before the next one.
    for (const auto& s : {allows, own, refuses}) {
        container->pushViewController(s, Animated::No);
        env.runFor(0);
    }
    // Allows gets the container's item itself.
    EXPECT_EQ(allows->navigationItem().leftBarButtonItem(), button);
    // Own keeps its custom item.
    EXPECT_NE(own->navigationItem().leftBarButtonItem(), button);
    // Refuses does not allow the left menu, so it gets no item at all.
    EXPECT_EQ(refuses->navigationItem().leftBarButtonItem(), nullptr);
}

TEST(Storyboard, ScenesAreMadeByIdentifier) {
    auto& main = kit::Storyboard::named("Main");
    // named returns the same storyboard object for the same name.
    EXPECT_EQ(&main, &kit::Storyboard::named("Main"));
    int made = 0;
    // The registered factory runs on every instantiate, which the counter proves.
    main.registerScene("TestScene", [&] {
        ++made;
        return std::make_shared<kit::ViewController>();
    });
    auto first = main.instantiate("TestScene");
    auto second = main.instantiate("TestScene");
    EXPECT_EQ(made, 2);
    EXPECT_NE(first, second) << "every instantiation makes a new screen";
    EXPECT_NE(main.instantiateAs<kit::ViewController>("TestScene"), nullptr);
    kit::LogCapture capture;
    // A storyboard with no such scene returns nullptr and logs a message naming the identifier,
    // which the capture then finds.
    EXPECT_EQ(kit::Storyboard::named("pay").instantiate("TestScene"), nullptr);
    EXPECT_TRUE(capture.contains("TestScene"));
}

}  // namespace
