#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/UserGuideViewController.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/render/Bitmap.h"
#include "kit/render/ViewRenderer.h"
#include "kit/store/Bundle.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/SideMenuController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

using kit::Interaction;

// Stands in for the dashboard under the guide.
class RootScreen : public kit::ViewController {
public:
    // Counts each appearance, so a test can tell that the container showed this screen again after
    // the guide left.
    void viewDidAppear(kit::Animated) override { ++appearances; }
    int appearances = 0;
};

// The guide shown as the dashboard shows it: pushed above the root of the side-menu container
// in the key window.
class UserGuideViewControllerTest : public testing::Test {
protected:
    // The scene is registered before the storyboard is asked for it. The window is shown and run
    // once before the switch, so the root is in place under the guide. The one-second run lets the
    // animated switch finish before the top controller is checked.
    void SetUp() override {
        registerUserGuideScene();
        container_ = std::make_shared<kit::SideMenuController>(root_);
        window_->setRootViewController(container_);
        window_->makeKeyAndVisible();
        // Runs tasks already due without moving the clock.
        env_.runFor(0);
        guide_ =
            kit::Storyboard::named("Main").instantiateAs<UserGuideViewController>("UserGuideVC");
        ASSERT_TRUE(guide_);
        container_->popToRootAndSwitchToViewController(guide_, kit::Animated::Yes);
        env_.runFor(1);
        ASSERT_EQ(container_->topViewController(), guide_);
        // at(0) fails the setup when none is found; the first scroll view and first button found
        // are taken as the pager and the enter button.
        scroll_ = Interaction::findViews<kit::ScrollView>(guide_->view()).at(0);
        enter_ = Interaction::findViews<kit::Button>(guide_->view()).at(0);
    }

    // The nullptr target converts into window coordinates, the space tapAt uses. The result moves
    // with the scroll offset, because the button sits on the fifth picture.
    kit::Point enterCentreInWindow() const {
        return enter_->convertPointTo(enter_->bounds().center(), nullptr);
    }
    int page() const { return guide_->myPageControl()->currentPage(); }

    // Declared first, so it is destroyed after every view and controller below (members go in
    // reverse order).
    kit::TaskEnvironment env_;
    std::shared_ptr<kit::Window> window_ = std::make_shared<kit::Window>();
    std::shared_ptr<RootScreen> root_ = std::make_shared<RootScreen>();
    std::shared_ptr<kit::SideMenuController> container_;
    std::shared_ptr<UserGuideViewController> guide_;
    std::shared_ptr<kit::ScrollView> scroll_;
    std::shared_ptr<kit::Button> enter_;
};

TEST_F(UserGuideViewControllerTest, BuildsFivePicturesAnEnterButtonAndDots) {
    EXPECT_TRUE(container_->isNavigationBarHidden());
    EXPECT_EQ(scroll_->frame(), (kit::Rect{0, 0, 320, 640}));
    // Five pages of 320 points give 1600 wide; a height of 0 leaves nothing to scroll vertically.
    EXPECT_EQ(scroll_->contentSize(), (kit::Size{1600, 0}));
    EXPECT_TRUE(scroll_->isPagingEnabled());
    EXPECT_FALSE(scroll_->bounces());

    std::vector<std::shared_ptr<kit::ImageView>> pictures;
    for (const auto& sub : scroll_->subviews()) {
        if (auto picture = std::dynamic_pointer_cast<kit::ImageView>(sub))
            pictures.push_back(picture);
    }
    ASSERT_EQ(pictures.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        // Picture k starts k page widths in; for k = 4 that is 4 × 320 = 1280.
        EXPECT_EQ(pictures[k]->frame(), (kit::Rect{k * 320.0, 0, 320, 568})) << k;
        EXPECT_EQ(pictures[k]->image()->name(), "引导页" + std::to_string(k + 1) + ".png");
        EXPECT_FALSE(pictures[k]->image()->isMissing()) << "the package holds page " << k + 1;
    }
    EXPECT_TRUE(pictures[4]->isUserInteractionEnabled());
    EXPECT_EQ(enter_->superview(), pictures[4]);
    EXPECT_EQ(enter_->frame().x(), 70);
    // 568 × 0.78 = 443.04, hence the floating comparison.
    EXPECT_DOUBLE_EQ(enter_->frame().y(), 568 * 0.78);
    EXPECT_EQ(enter_->frame().size, (kit::Size{180, 50}));
    EXPECT_TRUE(enter_->currentTitle().empty());

    const auto& dots = guide_->myPageControl();
    EXPECT_EQ(dots->superview(), guide_->view());
    // 568 × 0.9 = 511.2.
    EXPECT_DOUBLE_EQ(dots->frame().y(), 568 * 0.9);
    EXPECT_EQ(dots->frame().size, (kit::Size{320, 20}));
    EXPECT_EQ(dots->numberOfPages(), 5);
    EXPECT_EQ(page(), 0);
    EXPECT_NE(kit::Storyboard::named("Main").instantiate("UserGuideVC"), guide_)
        << "a new guide each time";
}

// The page is the offset over 320, rounded to nearest: 159 / 320 ≈ 0.497 gives 0 and 160 / 320 =
// 0.5 gives 1; likewise 479 gives 1 and 480 gives 2.
TEST_F(UserGuideViewControllerTest, IndicatorChangesHalfWayThroughAPage) {
    const struct {
        double offset;
        int page;
    } cases[] = {{0, 0}, {159, 0}, {160, 1}, {161, 1}, {1280, 4}, {479, 1}, {480, 2}};
    for (const auto& c : cases) {
        scroll_->setContentOffset({c.offset, 0});
        EXPECT_EQ(page(), c.page) << "offset " << c.offset;
        // Without this step, a case offset equal to the one left by the case before would set
        // nothing new.
        scroll_->setContentOffset({1, 0});  // so the next offset is a change
    }
    // Out-of-range offsets set in code keep to the first and last page.
    scroll_->setContentOffset({-5000, 0});
    EXPECT_EQ(page(), 0);
    // 1e12 / 320 is far past page 4, yet the indicator stays on the last page.
    scroll_->setContentOffset({1e12, 0});
    EXPECT_EQ(page(), 4);
}

TEST_F(UserGuideViewControllerTest, PagingByFingerMovesTheIndicator) {
    // The list also jumps back over pages (4 to 2, 2 to 0), so moves of more than one page are
    // covered.
    for (int k : {1, 2, 3, 4, 2, 0}) {
        ASSERT_TRUE(Interaction::dragToPage(scroll_, k));
        env_.runFor(0.5);
        // A drag to page k ends at 320 × k, e.g. 960 for page 3.
        EXPECT_EQ(scroll_->contentOffset().x, 320.0 * k);
        EXPECT_EQ(page(), k);
    }
}

TEST_F(UserGuideViewControllerTest, EnterButtonWorksOnlyOnTheLastPageAndPopsTheGuide) {
    // On the first pages the enter area is off screen: a tap there hits the picture shown.
    const kit::Point spot = enterCentreInWindow();
    // The spot is taken while page 0 shows: the fifth picture at 1280 plus the button's 70 plus
    // half its 180 gives x = 1440. The spot stays fixed while the pages change.
    EXPECT_NE(Interaction::tapAt(spot), enter_);
    ASSERT_TRUE(Interaction::dragToPage(scroll_, 4));
    ASSERT_TRUE(Interaction::dragToPage(scroll_, 3));
    EXPECT_NE(Interaction::tapAt(spot), enter_) << "paging back leaves it on the fifth page";
    env_.runFor(1);
    EXPECT_EQ(container_->topViewController(), guide_);

    ASSERT_TRUE(Interaction::dragToPage(scroll_, 4));
    const int appearancesBefore = root_->appearances;
    // On page 4 the offset is 1280, so the centre lands at 1280 + 70 + 90 − 1280 = 160, the middle
    // of a 320-point window.
    ASSERT_EQ(enterCentreInWindow().x, 160);
    EXPECT_EQ(Interaction::tapAt(enterCentreInWindow()), enter_);
    EXPECT_EQ(container_->topViewController(), root_);
    // The tap pops at once; lastChangeAnimated reports that the change was not animated.
    EXPECT_EQ(container_->lastChangeAnimated(), kit::Animated::No);
    env_.runFor(1);
    EXPECT_EQ(root_->appearances, appearancesBefore + 1) << "the dashboard goes on appearing";
    // Only the root is left on the stack.
    EXPECT_EQ(container_->viewControllers().size(), 1u);
}

TEST_F(UserGuideViewControllerTest, RenderedGuideShowsThePicturesAndDots) {
    auto picturePixel = [](int page, int x, int y) {
        auto path = kit::Bundle::main().pathForResource("引导页" + std::to_string(page), "png");
        EXPECT_TRUE(path);
        auto picture = kit::Bitmap::readPNG(path->string());
        EXPECT_TRUE(picture);
        return picture->pixel(x, y);
    };
    auto dotCentre = [&](int k) {
        const auto& dots = guide_->myPageControl();
        return dots->convertPointTo(dots->dotRects().at(k).center(), nullptr);
    };

    // Scale 2 doubles the 320 × 568 window to 640 × 1136 pixels, so window pixel (40, 40) is point
    // (20, 20) of the first picture.
    kit::Bitmap first = kit::ViewRenderer::render(*window_, 2);
    ASSERT_EQ(first.width(), 640);
    ASSERT_EQ(first.height(), 1136);
    EXPECT_EQ(first.pixel(40, 40), picturePixel(1, 20, 20));
    EXPECT_EQ(first.pixel(600, 700), picturePixel(1, 300, 350));
    kit::Point current = dotCentre(0), other = dotCentre(1);
    // Dot centres are in points; they are doubled to reach the scale-2 pixels. The current dot is
    // drawn opaque white, the others are not.
    EXPECT_EQ(first.pixel(current.x * 2, current.y * 2), (kit::Bitmap::Pixel{255, 255, 255, 255}));
    EXPECT_NE(first.pixel(other.x * 2, other.y * 2), (kit::Bitmap::Pixel{255, 255, 255, 255}));

    ASSERT_TRUE(Interaction::dragToPage(scroll_, 4));
    env_.runFor(0.5);
    // At scale 1, pixels and points coincide.
    kit::Bitmap last = kit::ViewRenderer::render(*window_, 1);
    EXPECT_EQ(last.pixel(20, 20), picturePixel(5, 20, 20));
    // The enter area the last picture draws under the bare button, left of its arrow.
    EXPECT_EQ(last.pixel(90, 468), (kit::Bitmap::Pixel{255, 255, 255, 255}));
    // Because the button has no title, the white drawn there must come from the fifth picture
    // itself.
    EXPECT_EQ(last.pixel(90, 468), picturePixel(5, 90, 468));
}

}  // namespace
