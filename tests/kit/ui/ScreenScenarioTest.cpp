// Two small screens built only from the kit, driven end to end as a person would: type, tap,
// page through, go back; the assertions look at the view tree.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Target.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"

namespace {

using kit::Interaction;

class GuideScreen : public kit::ViewController, public kit::ScrollViewDelegate {
public:
    std::shared_ptr<kit::ScrollView> scroll;
    std::shared_ptr<kit::PageControl> pages;
    std::shared_ptr<kit::Button> enter;

    void viewDidLoad() override {
        const double w = view()->bounds().width(), h = view()->bounds().height();
        scroll = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, w, h});
        scroll->setContentSize({3 * w, 0});
        scroll->setPagingEnabled(true);
        scroll->setBounces(false);
        scroll->setDelegate(std::weak_ptr<kit::ScrollViewDelegate>(kit::weakSelf(this)));
        for (int k = 0; k < 3; ++k) {
            auto page = std::make_shared<kit::View>(kit::Rect{k * w, 0, w, h});
            page->setTag(100 + k);
            scroll->addSubview(page);
            if (k == 2) {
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
        pages->setCurrentPage(static_cast<int>(std::floor((s.contentOffset().x - v / 2) / v)) + 1);
    }
    void enterPressed() {
        if (auto nav = navigationController()) nav->popViewController(kit::Animated::No);
    }
};

class LoginScreen : public kit::ViewController, public kit::TextFieldDelegate {
public:
    std::shared_ptr<kit::TextField> name;
    std::shared_ptr<kit::Button> login;
    int appearances = 0;

    void viewDidLoad() override {
        name = std::make_shared<kit::TextField>(kit::Rect{35, 200, 250, 35});
        name->setPlaceholder("userNamePlaceholder");
        name->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(kit::weakSelf(this)));
        view()->addSubview(name);
        login = std::make_shared<kit::Button>(kit::Rect{60, 300, 200, 66});
        login->setTitle("login");
        login->layer()->setCornerRadius(33);
        login->addTarget(kit::weakSelf(this), &LoginScreen::loginAction,
                         kit::ControlEvent::TouchUpInside);
        view()->addSubview(login);
    }
    void viewWillAppear(kit::Animated) override { ++appearances; }
    bool textFieldShouldReturn(kit::TextField& field) override {
        field.resignFirstResponder();
        return true;
    }
    void loginAction(kit::Control&) {
        if (name->text().empty()) {
            kit::Toast::show(view(), "numberIsNull");
            return;
        }
        navigationController()->pushViewController(std::make_shared<GuideScreen>(),
                                                   kit::Animated::Yes);
    }
};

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

    ASSERT_TRUE(Interaction::tap(Interaction::findButton(window, "login")));
    EXPECT_EQ(Interaction::visibleTexts(window),
              (std::vector<std::string>{"login", "numberIsNull"}));
    env.runFor(kit::Toast::kDefaultDuration);
    EXPECT_TRUE(kit::Toast::toastsIn(window).empty());

    ASSERT_TRUE(Interaction::typeText(login->name, "13800138000"));
    ASSERT_TRUE(Interaction::pressReturn(login->name));
    EXPECT_FALSE(login->name->isFirstResponder());
    ASSERT_TRUE(Interaction::tap(login->login));
    env.runFor(0);
    auto guide = std::dynamic_pointer_cast<GuideScreen>(container->topViewController());
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->view()->window(), window.get());

    EXPECT_FALSE(Interaction::tap(guide->enter))
        << "the enter button is off screen on the first page";
    ASSERT_TRUE(Interaction::drag(guide->scroll, {170, 0}));
    EXPECT_EQ(guide->pages->currentPage(), 1);
    ASSERT_TRUE(Interaction::dragToPage(guide->scroll, 2));
    EXPECT_EQ(guide->pages->currentPage(), 2);
    ASSERT_TRUE(Interaction::tap(guide->enter));
    env.runFor(0);
    EXPECT_EQ(container->topViewController(), login);
    EXPECT_EQ(login->appearances, 2);
    EXPECT_EQ(login->view()->window(), window.get());
}

}  // namespace
