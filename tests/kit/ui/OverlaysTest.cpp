// What shows over a screen: alerts answered by a button, modal over a dimmed screen, toasts that
// go by themselves on the run loop's clock, and popovers closed by a tap outside them.
#include <gtest/gtest.h>

#include "kit/core/TaskEnvironment.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Popover.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toast.h"
#include "kit/ui/Window.h"

namespace {

using kit::Interaction;

// Records each click as a (tag, index) pair and counts dismissals, so tests can check what the
// alert reported.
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
    // The window is made key before each test, so a shown alert has a key window to sit on.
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
    // The cancel title takes index 0 and the other buttons follow from 1. An index past the last
    // button gives an empty title.
    EXPECT_EQ(shown->cancelButtonIndex(), 0);
    EXPECT_EQ(shown->buttonTitleAtIndex(1), "use");
    EXPECT_EQ(shown->buttonTitleAtIndex(2), "");
    EXPECT_EQ(shown->superview(), window) << "shown over everything on the key window";

    // Pressing by title reports index 1 together with the tag 3, then dismisses the alert exactly
    // once.
    EXPECT_TRUE(Interaction::pressAlertButton("use"));
    EXPECT_EQ(recorder->clicks, (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(recorder->dismissals, 1);
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_EQ(shown->superview(), nullptr);
    // With no alert up, a press returns false.
    EXPECT_FALSE(Interaction::pressAlertButton(0)) << "nothing left to press";
}

TEST_F(OverlaysTest, AlertButtonsAnswerTapsAndTheNewestAlertIsOnTop) {
    auto recorder = std::make_shared<AlertRecorder>();
    // The first alert has no cancel title, so its cancel index is -1 and "OK" is index 0.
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
    // Index 0 of the second alert is its cancel button. Tapping it reports {2, 0} and leaves the
    // first alert on top.
    EXPECT_TRUE(Interaction::tap(second->buttonAtIndex(0)));
    EXPECT_EQ(recorder->clicks, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(Interaction::topAlert(), first);
    // The first alert has one button, so index 5 is refused and nothing is dismissed.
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

// A white screen under alerts: a button that counts its taps, a text field and a scroll view,
// all outside the alert's area in the middle of the window.
struct ScreenBelow {
    // A full 320 by 568 screen. The button and field sit near the top and the scroll view along
    // the bottom 100 points.
    std::shared_ptr<kit::View> view = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    std::shared_ptr<kit::Button> button =
        std::make_shared<kit::Button>(kit::Rect{20, 40, 120, 44}, kit::ButtonType::System);
    std::shared_ptr<kit::TextField> field =
        std::make_shared<kit::TextField>(kit::Rect{20, 100, 280, 30});
    std::shared_ptr<kit::ScrollView> scroll =
        std::make_shared<kit::ScrollView>(kit::Rect{0, 468, 320, 100});
    int taps = 0;

    explicit ScreenBelow(kit::View& parent) {
        view->setBackgroundColor(kit::Color::whiteColor());
        button->setTitle("Tap me");
        // taps counts only the TouchUpInside actions that reach the button.
        button->addAction([this](kit::Control&) { ++taps; }, kit::ControlEvent::TouchUpInside);
        // The content is 400 points high in a 100-point view, so a drag has room to scroll.
        scroll->setContentSize({320, 400});
        view->addSubview(button);
        view->addSubview(field);
        view->addSubview(scroll);
        parent.addSubview(view);
    }

    // Every way a person reaches the screen; answers how many got through.
    int reach() {
        // Counts how many of the three interactions report that they got through: 3 means all of
        // them, 0 means none.
        int through = 0;
        if (Interaction::tap(button)) ++through;
        if (Interaction::typeText(field, "x")) ++through;
        // The field gives up focus here, so a later isFirstResponder check sees only what happened
        // since then.
        field->resignFirstResponder();
        if (Interaction::drag(scroll, {0, 50})) ++through;
        return through;
    }
};

// With no delegate and no cancel button, button indices follow the given titles from 0.
std::shared_ptr<kit::AlertView> makeAlert(std::string title, std::vector<std::string> buttons) {
    return std::make_shared<kit::AlertView>(std::move(title), "",
                                            std::weak_ptr<kit::AlertViewDelegate>(), std::nullopt,
                                            std::move(buttons));
}

// The output directory macro is a string literal joined to "/" at compile time. The name and
// ".png" are then appended.
std::string renderPath(const std::string& name) { return NB_TEST_OUTPUT_DIR "/" + name + ".png"; }

TEST_F(OverlaysTest, WhileAnAlertIsUpTouchesReachOnlyItOverADimmedScreen) {
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"alert-with-buttons", {"取消", "确定"}},
        {"wait-alert", {}},  // no buttons: only code closes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenBelow screen(*window);
        // Before any alert, all three interactions get through and the button counts one tap.
        ASSERT_EQ(screen.reach(), 3) << "no alert yet";
        EXPECT_EQ(screen.taps, 1);

        auto alert = makeAlert("正在登录...", c.buttons);
        alert->show();
        EXPECT_EQ(screen.reach(), 0);
        // A tap on the dimmed area reaches no view, so tapAt returns nullptr.
        EXPECT_EQ(Interaction::tapAt({160, 20}), nullptr) << "a tap on the dimmed screen";
        EXPECT_EQ(screen.taps, 1);
        EXPECT_FALSE(screen.field->isFirstResponder());
        EXPECT_TRUE(alert->isVisible());

        // At scale 2, pixel (300, 20) is window point (150, 10), near the top and outside the
        // alert.
        const kit::Bitmap dimmed = kit::ViewRenderer::render(*window, 2);
        kit::ViewRenderer::writePNG(*window, 2, renderPath(std::string("alert-") + c.name));
        const auto outside = dimmed.pixel(300, 20);
        // White (255) under black dimming at alpha a comes out at about 255 * (1 - a). The
        // tolerance of 2 allows for rounding.
        EXPECT_NEAR(outside.red, 255 * (1 - kit::AlertView::kDimmingAlpha), 2) << "dimmed";
        // Equal red and blue means the dimming is grey, not tinted.
        EXPECT_EQ(outside.red, outside.blue);
        // Point (8, 8) inside the alert is converted to window coordinates and doubled to reach
        // the scale-2 pixel.
        const kit::Point inside = alert->convertPointTo({8, 8}, window.get());
        EXPECT_GT(dimmed.pixel(static_cast<int>(inside.x * 2), static_cast<int>(inside.y * 2)).red,
                  240)
            << "the alert itself is not dimmed";

        if (!c.buttons.empty()) {
            EXPECT_TRUE(Interaction::tap(alert->buttonAtIndex(1))) << "its own buttons answer";
        } else {
            alert->dismissWithClickedButtonIndex(0, kit::Animated::Yes);
        }
        EXPECT_FALSE(alert->isVisible());
        // The count is 2, not 1, because this case's first reach already tapped the button once.
        EXPECT_EQ(screen.reach(), 3) << "the screen answers again once the alert is gone";
        EXPECT_EQ(screen.taps, 2);
        const kit::Bitmap after = kit::ViewRenderer::render(*window, 2);
        EXPECT_EQ(after.pixel(300, 20).red, 255) << "no longer dimmed";
        // The screen is removed so the next case starts from an empty window.
        screen.view->removeFromSuperview();
    }
}

TEST_F(OverlaysTest, StackedAlertsShareOneDimmingUnderTheNewest) {
    ScreenBelow screen(*window);
    auto first = makeAlert("first", {"OK"});
    auto second = makeAlert("second", {"取消", "去下载"});
    first->show();
    second->show();
    // At scale 1, a pixel coordinate is the window point itself.
    const kit::Bitmap both = kit::ViewRenderer::render(*window, 1);
    kit::ViewRenderer::writePNG(*window, 2, renderPath("alert-stacked"));
    // Two alerts darken the screen the same as one, not by the dimming factor twice.
    EXPECT_NEAR(both.pixel(300, 10).red, 255 * (1 - kit::AlertView::kDimmingAlpha), 2)
        << "dimmed once, not once per alert";
    EXPECT_EQ(Interaction::topAlert(), second);

    EXPECT_TRUE(Interaction::tap(second->buttonAtIndex(0)));
    // The first alert is still up, so the screen stays blocked.
    EXPECT_EQ(screen.reach(), 0) << "the first alert is still up";
    const kit::Bitmap one = kit::ViewRenderer::render(*window, 1);
    EXPECT_NEAR(one.pixel(300, 10).red, 255 * (1 - kit::AlertView::kDimmingAlpha), 2);
    EXPECT_TRUE(Interaction::tap(first->buttonAtIndex(0)));
    EXPECT_EQ(screen.reach(), 3);
    EXPECT_EQ(kit::ViewRenderer::render(*window, 1).pixel(300, 10).red, 255);
    // Only the screen remains among the window's subviews: no alert and no dimming view are left.
    for (const auto& view : window->subviews()) EXPECT_EQ(view, screen.view) << "nothing left over";
}

TEST(Alerts, AnAlertShownWithoutAWindowStillKeepsTapsFromOtherViews) {
    kit::TaskEnvironment env;
    // The root view belongs to no window.
    auto root = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    ScreenBelow screen(*root);
    auto alert = makeAlert("no window", {"OK"});
    alert->show();
    // The tap reports failure and the button's action does not run.
    EXPECT_FALSE(Interaction::tap(screen.button));
    EXPECT_EQ(screen.taps, 0);
    EXPECT_TRUE(Interaction::pressAlertButton("OK"));
    EXPECT_TRUE(Interaction::tap(screen.button));
    EXPECT_EQ(screen.taps, 1);
}

TEST(Alerts, AnAlertLeftOpenUnderAnEarlierRunLoopIsNotSeenUnderTheNext) {
    {
        // Each TaskEnvironment has its own list of visible alerts. The alert left open here is not
        // listed under the next environment.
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

TEST_F(OverlaysTest, TheNewestToastAtAPlaceIsTheOneSeen) {
    // A screen inside the window, and a toast of the window's (a Bluetooth notice) already up.
    auto screen = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    auto form = std::make_shared<kit::View>(kit::Rect{0, 64, 320, 504});
    screen->setBackgroundColor(kit::Color::whiteColor());
    window->addSubview(screen);
    screen->addSubview(form);
    // Both toasts use the default position: the window's lasts 5 seconds and the form's 2.
    auto bluetooth = kit::Toast::show(window, "the phone's bluetooth is switched off", 5);
    auto wrongPassword = kit::Toast::show(form, "wrong password", 2);
    ASSERT_TRUE(bluetooth && wrongPassword);
    EXPECT_FALSE(kit::Interaction::isVisible(*bluetooth)) << "the older toast at that place";
    EXPECT_TRUE(kit::Interaction::isVisible(*wrongPassword));
    // What is drawn there is the newest toast's text: its box is as wide as its own text.
    const auto picture = kit::ViewRenderer::render(*window, 1);
    // A nullptr target converts the toast's bounds to window coordinates.
    const kit::Rect newest = wrongPassword->convertRectTo(wrongPassword->bounds(), nullptr);
    const kit::Rect older = bluetooth->frame();
    // The newest text is shorter, so its box is narrower. A point 2 in from the older box's left
    // edge, at mid-height, lies outside the newest box and must show the white screen.
    ASSERT_LT(newest.width(), older.width());
    const auto white = [](kit::Bitmap::Pixel p) { return p.red > 240 && p.green > 240 && p.blue > 240; };
    EXPECT_TRUE(white(picture.pixel(static_cast<int>(older.minX()) + 2, static_cast<int>(older.midY()))))
        << "no dark box of the older toast beside the newest";

    // The newest in front the other way round too; a toast elsewhere stays in sight.
    auto top = kit::Toast::show(form, "top", 5, kit::ToastPosition::Top);
    auto again = kit::Toast::show(window, "bluetooth is off again", 1);
    EXPECT_FALSE(kit::Interaction::isVisible(*wrongPassword));
    EXPECT_TRUE(kit::Interaction::isVisible(*again));
    EXPECT_TRUE(kit::Interaction::isVisible(*top));

    // Each still goes at the end of its own time.
    env.runFor(2);
    EXPECT_EQ(kit::Toast::toastsIn(window),
              (std::vector<std::shared_ptr<kit::Toast>>{top, bluetooth}));
    // At 5 seconds in total, the last two go as well.
    env.runFor(3);
    EXPECT_TRUE(kit::Toast::toastsIn(window).empty());
}

TEST_F(OverlaysTest, AToastGoesAfterItsDurationOnTheClock) {
    auto screen = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    window->addSubview(screen);
    auto toast = kit::Toast::show(screen, "pleaseConnectDevice", 2.0, kit::ToastPosition::Bottom);
    ASSERT_NE(toast, nullptr);
    auto other = kit::Toast::show(screen, "second");  // default duration
    EXPECT_EQ(kit::Toast::toastsIn(screen).size(), 2u);
    EXPECT_EQ(toast->text(), "pleaseConnectDevice");
    // The bottom toast ends no lower than kMargin above the 568-point bottom. The 1e-9 allows for
    // floating point.
    EXPECT_LE(toast->frame().maxY(), 568 - kit::Toast::kMargin + 1e-9);
    // It is centred horizontally on the 320-point screen.
    EXPECT_NEAR(toast->center().x, 160, 1e-9);
    // The toast takes no touches, so it never blocks the screen under it.
    EXPECT_FALSE(toast->isUserInteractionEnabled());

    // After 1.99 seconds both toasts remain. The next 0.01 seconds reaches exactly 2.0, when the
    // first one goes.
    env.runFor(1.99);
    EXPECT_EQ(kit::Toast::toastsIn(screen).size(), 2u);
    env.runFor(0.01);
    EXPECT_EQ(kit::Toast::toastsIn(screen), std::vector<std::shared_ptr<kit::Toast>>{other});
    // By now more than the default duration has passed since the second toast was shown.
    env.runFor(kit::Toast::kDefaultDuration);
    EXPECT_TRUE(kit::Toast::toastsIn(screen).empty());

    auto top = kit::Toast::show(screen, "top", 1, kit::ToastPosition::Top);
    // A top toast sits exactly kMargin below the view's top.
    EXPECT_EQ(top->frame().y(), kit::Toast::kMargin);
    // With no view to show on, the result is nullptr.
    EXPECT_EQ(kit::Toast::show(nullptr, "nowhere"), nullptr);
    std::weak_ptr<kit::Toast> weak = top;
    top.reset();
    screen.reset();
    // The screen leaves the window while the top toast's timer is still pending. Running on must
    // not fail, and the toast is released.
    window->subviews().front()->removeFromSuperview();
    EXPECT_NO_FATAL_FAILURE(env.runFor(2)) << "a toast on a view that went away";
    EXPECT_TRUE(weak.expired());
}

TEST_F(OverlaysTest, APopoverPointsAtItsSpotAndATapOutsideClosesIt) {
    auto scroll = std::make_shared<kit::View>(kit::Rect{0, 300, 320, 200});
    window->addSubview(scroll);
    auto content = std::make_shared<kit::View>(kit::Rect{0, 0, 125, 30});
    // The point is given in the scroll view's coordinates.
    auto popover = kit::Popover::showAtPoint({100, 50}, scroll, content);
    ASSERT_NE(popover, nullptr);
    // The scroll view starts at window y 300, so (100, 50) becomes (100, 350).
    EXPECT_EQ(popover->arrowPoint(), (kit::Point{100, 350}));
    EXPECT_FALSE(popover->pointsUp());
    // The bubble is 8 points wider and taller than the 125 by 30 content, so 133 by 38. It is
    // centred on x 100 and ends 10 points above the arrow: y = 350 - 10 - 38 = 302.
    EXPECT_EQ(popover->bubble()->frame(), (kit::Rect{100 - 133.0 / 2, 350 - 10 - 38, 133, 38}));
    EXPECT_EQ(kit::Popover::popoversIn(window).size(), 1u);

    Interaction::tap(content);
    EXPECT_TRUE(popover->isVisible()) << "a tap inside keeps it";
    // Point (10, 10) is outside the bubble, so the tap closes it.
    Interaction::tapAt({10, 10});
    EXPECT_FALSE(popover->isVisible());

    // Near the top edge it opens below the spot; near a side it stays inside the window.
    auto high = kit::Popover::showAtPoint({5, 5}, window,
                                          std::make_shared<kit::View>(kit::Rect{0, 0, 120, 30}));
    // At y 5 there is no room above, so the bubble opens 10 points below the spot, at y 15.
    EXPECT_TRUE(high->pointsUp());
    // Centred, the 128-point bubble would start at 5 - 64 = -59. It is moved in to x 4, inside the
    // window.
    EXPECT_EQ(high->bubble()->frame().origin, (kit::Point{4, 15}));
    high->dismiss();
    // With no view, no popover is made.
    EXPECT_EQ(kit::Popover::showAtPoint({0, 0}, nullptr, content), nullptr);
}

}  // namespace
