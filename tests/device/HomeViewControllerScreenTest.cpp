// The device part of the dashboard as its first load builds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Localization.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "tests/device/DashboardTestSupport.h"

namespace {

using dashboardtest::DashboardTest;

class HomeViewControllerScreenTest : public DashboardTest {
protected:
    // The outlets of the device part, with what each is.
    std::vector<std::pair<std::string, std::shared_ptr<kit::View>>> outlets() const {
        // Each outlet is paired with its member name so that every assertion in the loop below can
        // print which outlet failed.
        return {{"carNumberBtn", home_->carNumberBtn},
                {"userModelabel", home_->userModelabel},
                {"carModeAndPeoples", home_->carModeAndPeoples},
                {"carInLabel", home_->carInLabel},
                {"carIn", home_->carIn},
                {"carInModel", home_->carInModel},
                {"carInSecond", home_->carInSecond},
                {"fiveStarsShapePM25", home_->fiveStarsShapePM25},
                {"fiveStarsShapeCO2", home_->fiveStarsShapeCO2},
                {"pm25Lable", home_->pm25Lable},
                {"co2lable", home_->co2lable},
                {"carInPm03Lable", home_->carInPm03Lable},
                {"carInPM25Lable", home_->carInPM25Lable},
                {"carInPm03TitleLable", home_->carInPm03TitleLable},
                {"carInPm25TitleLable", home_->carInPm25TitleLable}};
    }
};

TEST_F(HomeViewControllerScreenTest, FirstLoadBuildsTheDeviceOutletsOnTheScreen) {
    // The bounds the outlets must fit inside, a 320 by 568 point screen in the root view's
    // coordinates.
    const kit::Rect screen{0, 0, 320, 568};
    for (const auto& [name, view] : outlets()) {
        // ASSERT rather than EXPECT, because the lines after it dereference the view and must not
        // run on a null outlet.
        ASSERT_TRUE(view) << name;
        EXPECT_TRUE(view->isDescendantOf(home_->view().get())) << name;
        // The outlet's own bounds are converted into the root view's coordinates, so that nesting
        // inside other views does not hide an off-screen frame.
        const kit::Rect frame = view->convertRectTo(view->bounds(), home_->view().get());
        EXPECT_FALSE(frame.isEmpty()) << name;
        // contains() checks only the top-left corner, so the right and bottom edges are checked
        // against 320 and 568 separately.
        EXPECT_TRUE(screen.contains(frame.origin) && frame.maxX() <= 320 && frame.maxY() <= 568)
            << name;
    }
    EXPECT_EQ(home_->carInLabel->text(), NBLocalizedString("In-carAirQuality"));
    EXPECT_EQ(home_->carIn->text(), NBLocalizedString("TemporarilyNoData"));
    // After the first load, the shared link reports to this dashboard.
    EXPECT_EQ(dashboardtest::DashboardTest::link()->delegate(), home_);
    EXPECT_EQ(kit::describeKey(home_->dataDict, "enable"), dashboardtest::controlData("enable"));
}

TEST_F(HomeViewControllerScreenTest, RingIsTwoVerticalHalvesOfOneDisc) {
    auto& pm25 = *home_->fiveStarsShapePM25;
    auto& co2 = *home_->fiveStarsShapeCO2;
    // The two halves are 60 points wide and 120 high and sit side by side: 4 to 64 and 64 to 124.
    // They meet at x 64, so (64, 60) in their superview is the disc's centre.
    EXPECT_EQ(pm25.frame(), (kit::Rect{4, 0, 60, 120}));
    EXPECT_EQ(co2.frame(), (kit::Rect{64, 0, 60, 120}));
    EXPECT_EQ(pm25.kind(), kit::MeterKind::Vertical);
    EXPECT_EQ(co2.kind(), kit::MeterKind::Vertical);
    // 39/255, 207/255 and 1 at full alpha is the colour read back below as the pixel {39, 207,
    // 255, 255}.
    EXPECT_EQ(co2.fillColor(), kit::Color::rgba(39.0 / 255, 207.0 / 255, 1, 1));
    EXPECT_EQ(co2.progress(), 0);

    // Drawn: each half shows its fill inside the disc and nothing outside it.
    co2.setProgress(0.3);
    // Both halves get the same progress, and PM2.5 gets a red fill, so that each half's pixels can
    // be told apart from the other's.
    pm25.setProgress(0.3);
    pm25.setFillColor(kit::Color::rgba(1, 0, 0, 1));
    // Rendered at scale 1, so one pixel is one point and the offsets below can be read as points.
    auto picture = kit::ViewRenderer::render(*home_->view(), 1);
    // The disc's centre is converted from the halves' superview into the root view, because the
    // picture is of the root view.
    const kit::Point ring = pm25.superview()->convertPointTo({64, 60}, home_->view().get());
    auto at = [&](double dx, double dy) {
        return picture.pixel(static_cast<int>(ring.x + dx), static_cast<int>(ring.y + dy));
    };
    // The test's own messages treat the fill as rising from the bottom. With 0.3 of a 120-point
    // height filled, the fill covers dy 24 to 60 from the centre, so dy 50 lies inside it and dy
    // -40 lies above it.
    EXPECT_EQ(at(30, 50), (kit::Bitmap::Pixel{39, 207, 255, 255})) << "CO2 fill, in the disc";
    EXPECT_EQ(at(-30, 50), (kit::Bitmap::Pixel{255, 0, 0, 255})) << "PM2.5 fill, in the disc";
    // (58, 58) is still inside the CO2 half's rectangle, but it is about 82 points from the
    // centre, which is beyond the 60-point radius.
    EXPECT_NE(at(58, 58), (kit::Bitmap::Pixel{39, 207, 255, 255})) << "outside the disc";
    EXPECT_NE(at(30, -40), (kit::Bitmap::Pixel{39, 207, 255, 255})) << "above the fill";

    // A PNG at scale 2 is written only when NB_RENDER_DIR is set; otherwise the test writes
    // nothing.
    if (const char* folder = std::getenv("NB_RENDER_DIR")) {
        kit::ViewRenderer::writePNG(*home_->view(), 2,
                                    (std::filesystem::path(folder) / "dashboard.png").string());
    }
}

TEST_F(HomeViewControllerScreenTest, InCarCountsStartEmptyAndAResetEndsACountUnderWay) {
    // Both in-car counting labels start with the placeholder text, count in whole numbers with a
    // linear curve, and animate over 0.5 s.
    for (const auto& label : {home_->carInPm03Lable, home_->carInPM25Lable}) {
        EXPECT_EQ(label->text(), "暂无数据");
        EXPECT_EQ(label->format(), "%d");
        EXPECT_EQ(label->method(), kit::CountingMethod::Linear);
        EXPECT_EQ(label->animationDuration(), 0.5);
    }
    EXPECT_TRUE(home_->carInPm03TitleLable->isHidden());
    EXPECT_TRUE(home_->carInPm25TitleLable->isHidden());

    // The count towards 900 is started and its title shown, and then 0.2 s is run, so the count is
    // still running when createPmLable(false) is called.
    home_->carInPm03Lable->countFromCurrentValueTo(900);
    home_->carInPm03TitleLable->setHidden(false);
    runFor(0.2);
    home_->createPmLable(false);
    // One more second is run so that any part of the 0.5 s count that was left would have written
    // a number by now; the placeholder must still be there.
    runFor(1);
    EXPECT_EQ(home_->carInPm03Lable->text(), "暂无数据");
    EXPECT_TRUE(home_->carInPm03TitleLable->isHidden());
}

TEST_F(HomeViewControllerScreenTest, LoadingTakesTheLinkOverFromAConnectedPurifier) {
    auto purifier = connectPurifier();
    ASSERT_TRUE(purifier->isConnected());
    // Records only "disTimer" notifications posted from here on.
    dashboardtest::NotificationRecorder recorder({"disTimer"});

    auto next = std::make_shared<HomeViewController>();
    // Calling view() makes the new dashboard load, and loading is what takes over the purifier's
    // link.
    next->view();
    runFor(0.5);

    // The connection was cancelled and its end reported to the new dashboard.
    ASSERT_EQ(recorder.count("disTimer"), 1);
    // The single "disTimer" notification carries the new dashboard as its object, not the
    // dashboard from the fixture.
    EXPECT_EQ(recorder.named("disTimer")[0].object.identity(), next.get());
    EXPECT_EQ(link()->delegate(), next);
}

}  // namespace
