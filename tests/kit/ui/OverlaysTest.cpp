// What shows over a screen: alerts answered by a button, toasts that go by themselves on the
// run loop's clock, and popovers closed by a tap outside them.
#include <gtest/gtest.h>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Popover.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"

namespace {

using kit::Interaction;

struct AlertRecorder : kit::AlertViewDelegate {
    std::vector<std::pair<int, int>> clicks;  // tag, index
    int dismissals = 0;
    void alertView_clickedButtonAtIndex(kit::AlertView& alert, int index) override {
        clicks.emplace_back(alert.tag(), index);
    }
    void alertView_didDismissWithButtonIndex(kit::AlertView&, int) override { ++dismissals; }
};

class OverlaysTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<kit::Window> window = std::make_shared<kit::Window>();
    void SetUp() override { window->makeKeyAndVisible(); }
};

TEST_F(OverlaysTest, AnAlertTellsItsDelegateTheButtonIndexAndGoes) {
    auto recorder = std::make_shared<AlertRecorder>();
    {
        auto alert = std::make_shared<kit::AlertView>("useAReminder", "", recorder, "later",
                                                      std::vector<std::string>{"use"});
        alert->setTag(3);
        alert->show();
    }
    auto shown = Interaction::topAlert();
    ASSERT_NE(shown, nullptr) << "a shown alert lives on by itself";
    EXPECT_EQ(shown->cancelButtonIndex(), 0);
    EXPECT_EQ(shown->buttonTitleAtIndex(1), "use");
    EXPECT_EQ(shown->buttonTitleAtIndex(2), "");
    EXPECT_EQ(shown->superview(), window) << "shown over everything on the key window";

    EXPECT_TRUE(Interaction::pressAlertButton("use"));
    EXPECT_EQ(recorder->clicks, (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(recorder->dismissals, 1);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_FALSE(Interaction::pressAlertButton(0)) << "nothing left to press";
}

TEST_F(OverlaysTest, AlertButtonsAnswerTapsAndTheNewestAlertIsOnTop) {
    auto recorder = std::make_shared<AlertRecorder>();
    auto first = std::make_shared<kit::AlertView>("first", "", recorder, std::nullopt,
                                                  std::vector<std::string>{"OK"});
    auto second = std::make_shared<kit::AlertView>("second", "message", recorder, "取消",
                                                   std::vector<std::string>{"去下载", "more"});
    first->setTag(1);
    second->setTag(2);
    first->show();
    second->show();
    EXPECT_EQ(first->cancelButtonIndex(), -1);
    EXPECT_EQ(Interaction::topAlert(), second);
    EXPECT_TRUE(Interaction::tap(second->buttonAtIndex(0)));
    EXPECT_EQ(recorder->clicks, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(Interaction::topAlert(), first);
    EXPECT_FALSE(Interaction::pressAlertButton(5));
    EXPECT_TRUE(Interaction::pressAlertButton(0));

    // A delegate that is gone is not called; a handler still is.
    auto third = std::make_shared<kit::AlertView>(
        "third", "", std::weak_ptr<kit::AlertViewDelegate>(), "OK", std::vector<std::string>{});
    int handled = -1;
    third->setClickedHandler([&](kit::AlertView&, int index) { handled = index; });
    third->show();
    EXPECT_TRUE(Interaction::pressAlertButton("OK"));
    EXPECT_EQ(handled, 0);
}

TEST(Alerts, AnAlertLeftOpenUnderAnEarlierRunLoopIsNotSeenUnderTheNext) {
    {
        kit::TaskEnvironment earlier;
        auto alert = std::make_shared<kit::AlertView>("left open", "",
                                                      std::weak_ptr<kit::AlertViewDelegate>(), "OK",
                                                      std::vector<std::string>{});
        alert->show();
        EXPECT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    }
    kit::TaskEnvironment later;
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
}

TEST_F(OverlaysTest, AToastGoesAfterItsDurationOnTheClock) {
    auto screen = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    window->addSubview(screen);
    auto toast = kit::Toast::show(screen, "pleaseConnectDevice", 2.0, kit::ToastPosition::Bottom);
    ASSERT_NE(toast, nullptr);
    auto other = kit::Toast::show(screen, "second");  // default duration
    EXPECT_EQ(kit::Toast::toastsIn(screen).size(), 2u);
    EXPECT_EQ(toast->text(), "pleaseConnectDevice");
    EXPECT_LE(toast->frame().maxY(), 568 - kit::Toast::kMargin + 1e-9);
    EXPECT_NEAR(toast->center().x, 160, 1e-9);
    EXPECT_FALSE(toast->isUserInteractionEnabled());

    env.runFor(1.99);
    EXPECT_EQ(kit::Toast::toastsIn(screen).size(), 2u);
    env.runFor(0.01);
    EXPECT_EQ(kit::Toast::toastsIn(screen), std::vector<std::shared_ptr<kit::Toast>>{other});
    env.runFor(kit::Toast::kDefaultDuration);
    EXPECT_TRUE(kit::Toast::toastsIn(screen).empty());

    auto top = kit::Toast::show(screen, "top", 1, kit::ToastPosition::Top);
    EXPECT_EQ(top->frame().y(), kit::Toast::kMargin);
    EXPECT_EQ(kit::Toast::show(nullptr, "nowhere"), nullptr);
    std::weak_ptr<kit::Toast> weak = top;
    top.reset();
    screen.reset();
    window->subviews().front()->removeFromSuperview();
    EXPECT_NO_FATAL_FAILURE(env.runFor(2)) << "a toast on a view that went away";
    EXPECT_TRUE(weak.expired());
}

TEST_F(OverlaysTest, APopoverPointsAtItsSpotAndATapOutsideClosesIt) {
    auto scroll = std::make_shared<kit::View>(kit::Rect{0, 300, 320, 200});
    window->addSubview(scroll);
    auto content = std::make_shared<kit::View>(kit::Rect{0, 0, 125, 30});
    auto popover = kit::Popover::showAtPoint({100, 50}, scroll, content);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->arrowPoint(), (kit::Point{100, 350}));
    EXPECT_FALSE(popover->pointsUp());
    EXPECT_EQ(popover->bubble()->frame(), (kit::Rect{100 - 133.0 / 2, 350 - 10 - 38, 133, 38}));
    EXPECT_EQ(kit::Popover::popoversIn(window).size(), 1u);

    Interaction::tap(content);
    EXPECT_TRUE(popover->isVisible()) << "a tap inside keeps it";
    Interaction::tapAt({10, 10});
    EXPECT_FALSE(popover->isVisible());

    // Near the top edge it opens below the spot; near a side it stays inside the window.
    auto high = kit::Popover::showAtPoint({5, 5}, window,
                                          std::make_shared<kit::View>(kit::Rect{0, 0, 120, 30}));
    EXPECT_TRUE(high->pointsUp());
    EXPECT_EQ(high->bubble()->frame().origin, (kit::Point{4, 15}));
    high->dismiss();
    EXPECT_EQ(kit::Popover::showAtPoint({0, 0}, nullptr, content), nullptr);
}

}  // namespace
