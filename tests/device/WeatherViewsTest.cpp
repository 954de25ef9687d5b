/*
 * Tests of the weather views as they react to the shared weather model. Each test sets text
 * properties on TWWeatherData and checks how views that observe it respond: the gauge (TWRPMView)
 * animates its dot and rebuilds its labels, and the panel (TWWeatherView) resizes its bars and
 * lays out its top row. Further tests check the circle that CustomView draws and the PM0.3 levels
 * of TWAirDataModel, and a last test renders dashboard pictures for several records. The fixture
 * resets the model before and after each test and runs on a manual clock, so animation progress is
 * read by advancing env a fixed number of seconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "app/store/userMapLoactionModel.h"
#include "device/weather/CustomView.h"
#include "device/weather/TWAirDataModel.h"
#include "device/weather/TWRPMView.h"
#include "device/weather/TWWeatherData.h"
#include "device/weather/TWWeatherView.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/render/ViewRenderer.h"
#include "kit/services/LocationManager.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "tests/device/WeatherTestSupport.h"

namespace {

constexpr double pi = std::numbers::pi;
// Backdrop of the picture test's screen, so that the white gauge and panel texts stand out in the
// files.
const kit::Color kBackdrop = kit::Color::rgba(0.11, 0.17, 0.31, 1);

// The angle of the sweep for an AQI below 350, as the gauge holds it.
float sweepEnd(double aqi) { return static_cast<float>(aqi * 2.6 / 500 * pi + 0.6 * pi); }

// Where the pictures of these tests go: a folder of the build.
std::filesystem::path pictureFolder() {
    // WEATHER_PNG_DIR must be defined by the build; create_directories leaves an existing folder
    // as it is, so each test can call this again.
    std::filesystem::path folder(WEATHER_PNG_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

// Base fixture: the views under test observe the shared model, so the model is cleared on both
// sides of every test to keep one test's values out of the next.
class WeatherViewsTest : public testing::Test {
protected:
    void SetUp() override { TWWeatherData::sharedWeatherData().resetForTesting(); }
    void TearDown() override { TWWeatherData::sharedWeatherData().resetForTesting(); }

    static TWWeatherData& data() { return TWWeatherData::sharedWeatherData(); }

    // The manual clock starts at the same instant as the server tests, and it only moves when a
    // test calls runFor.
    kit::TaskEnvironment env{kit::TimePoint(std::chrono::milliseconds(weathertest::kStartMillis))};
    kit::ScopedDataFolder folder;
    // POSIX zone string for UTC+8, so the times shown match China time as in the support header.
    weathertest::ScopedTimeZone zone{"CST-8"};
};

// ---- The gauge -------------------------------------------------------------------------------

class TWRPMViewTest : public WeatherViewsTest {
protected:
    void SetUp() override {
        WeatherViewsTest::SetUp();
        // A 130 × 130 frame puts the centre at (65, 65), which dotAngle and dotRadius measure
        // from.
        gauge = TWRPMView::initWithFrame({0, 0, 130, 130});
    }

    // The dot's angle around the gauge's centre now, in [0.5π, 2.5π) so that the dial reads
    // without a jump.
    double dotAngle() const {
        // The presentation position is where the dot is drawn mid-animation, so the test can
        // sample the sweep while it is still running.
        const kit::Point p = gauge->circleView()->layer()->presentationPosition();
        // atan2 answers in (−π, π]; the loops move the angle into [0.5π, 2.5π). For example, the
        // dial's end at 2.42π comes back from atan2 as 0.42π and is shifted up by 2π, so angles
        // rise steadily along the dial.
        double a = std::atan2(p.y - 65, p.x - 65);
        while (a < 0.5 * pi) a += 2 * pi;
        while (a >= 2.5 * pi) a -= 2 * pi;
        return a;
    }
    double dotRadius() const {
        const kit::Point p = gauge->circleView()->layer()->presentationPosition();
        // The dot should stay on a circle of radius 48.5 around the centre at every point of the
        // sweep.
        return std::hypot(p.x - 65, p.y - 65);
    }

    std::shared_ptr<TWRPMView> gauge;
};

// A new gauge is green and has its 20 × 20 dot made at (1, 1), but not yet added as a subview;
// lastPoint starts at 0.
TEST_F(TWRPMViewTest, StartsGreenWithTheDotMadeButNotShown) {
    EXPECT_EQ(gauge->backgroundColor(), kit::Color::rgba(0, 1, 0, 1));
    ASSERT_TRUE(gauge->circleView());
    EXPECT_EQ(gauge->circleView()->frame(), (kit::Rect{1, 1, 20, 20}));
    EXPECT_EQ(gauge->circleView()->image()->name(), "圆3-1");
    EXPECT_FALSE(gauge->circleView()->image()->isMissing());
    EXPECT_EQ(gauge->circleView()->image()->size(), (kit::Size{20, 20}));
    EXPECT_TRUE(gauge->subviews().empty());
    EXPECT_EQ(gauge->lastPoint(), 0);
}

// Each step sets the AQI, then samples the dot at its start, halfway through (0.5 s), at the end
// (1 s), and after 3 more seconds. This shows that a sweep takes one second, moves at an even
// pace, and then stays put.
TEST_F(TWRPMViewTest, TheDotSweepsAlongTheDialToTheAqi) {
    struct Step {
        std::string aqi;
        double startAngle;
        double endAngle;
        float lastPoint;
    };
    const float at160 = sweepEnd(160);
    const std::vector<Step> steps = {
        // 257.76°, from the start of the dial.
        {"160", 0.6 * pi, at160, at160},
        // The same value again: the dot stays where it is.
        {"160", at160, at160, at160},
        // A new value sweeps from the start again.
        {"161", 0.6 * pi, sweepEnd(161), sweepEnd(161)},
        // 350 and more: the end of the dial, and the last angle is kept.
        {"350", 0.6 * pi, 2.42 * pi, sweepEnd(161)},
        {"500", 0.6 * pi, 2.42 * pi, sweepEnd(161)},
        {"0", 0.6 * pi, 0.6 * pi, sweepEnd(0)},
    };
    // Worked value: 160 × 2.6 / 500 = 0.832, plus 0.6 gives 1.432π rad, which is 257.76°. The "0"
    // step ends where it starts, since sweepEnd(0) is 0.6π.
    EXPECT_NEAR(at160 * 180 / pi, 257.76, 1e-4);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.aqi);
        data().aqi.set(step.aqi);
        // Each notice must bring the dot back in front of the labels that were rebuilt.
        EXPECT_EQ(gauge->subviews().back(), gauge->circleView()) << "the dot is in front";
        EXPECT_NEAR(dotAngle(), step.startAngle, 1e-6);
        EXPECT_NEAR(dotRadius(), 48.5, 1e-6);
        env.runFor(0.5);
        // Halfway through the time should mean halfway along the arc; the looser tolerance allows
        // for sampling the animation between frames.
        EXPECT_NEAR(dotAngle(), (step.startAngle + step.endAngle) / 2, 0.01) << "paced";
        env.runFor(0.5);
        EXPECT_NEAR(dotAngle(), step.endAngle, 1e-6);
        env.runFor(3);
        EXPECT_NEAR(dotAngle(), step.endAngle, 1e-6) << "the dot stays at the end of the arc";
        // An exact float compare: lastPoint must be the very value sweepEnd computes, or stay
        // unchanged for the 350 and 500 steps.
        EXPECT_EQ(gauge->lastPoint(), step.lastPoint);
        EXPECT_EQ(gauge->pmLabel()->text(), step.aqi);
    }
}

// Five labelled notices arrive, two of them for the city; each one replaces its own label. A pm25
// notice makes no label and only sets info.
TEST_F(TWRPMViewTest, EachNoticeRebuildsItsLabelInTheMiddle) {
    data().city.set("海淀");
    data().city.set("北京");
    data().aqi.set("160");
    data().quality.set(NBLocalizedString("ModeratePollution"));
    data().time.set("08:00发布");
    data().pm25.set("110");
    EXPECT_EQ(gauge->info(), "110") << "a pm25 notice only updates info";

    struct Expected {
        std::shared_ptr<kit::Label> label;
        std::string text;
        double fontSize;
        double centerY;
    };
    const std::vector<Expected> expected = {
        {gauge->locationLabel(), "北京", 12, 30},
        {gauge->pmLabel(), "160", 26, 52},
        {gauge->greadLabel(), NBLocalizedString("ModeratePollution"), 15, 75.334},
        {gauge->timeLabel(), "08:00发布", 11, 93.229},
    };
    // Counts only the Label subviews. The dot is an image view and is not counted, so four means
    // the second city notice removed the first city label.
    int labels = 0;
    for (const auto& view : gauge->subviews()) {
        if (std::dynamic_pointer_cast<kit::Label>(view)) ++labels;
    }
    EXPECT_EQ(labels, 4) << "the first city label is gone";
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        ASSERT_TRUE(e.label);
        EXPECT_EQ(e.label->superview(), gauge);
        EXPECT_EQ(e.label->text(), e.text);
        EXPECT_EQ(e.label->font().pointSize(), e.fontSize);
        // Every label is centred across the 130-wide gauge at x = 65; only the heights and font
        // sizes differ.
        EXPECT_NEAR(e.label->center().x, 65, 1e-9);
        EXPECT_NEAR(e.label->center().y, e.centerY, 1e-9);
    }
}

// Once the only owner lets go, the gauge must be destroyed. The two notices after that have no
// expectation: the test only checks that they run with the gauge gone.
TEST_F(TWRPMViewTest, AGaugeThatIsGoneIsNoLongerTold) {
    std::weak_ptr<TWRPMView> weak = gauge;
    gauge.reset();
    EXPECT_TRUE(weak.expired());
    data().aqi.set("80");
    data().city.set("上海");
}

// ---- The panel -------------------------------------------------------------------------------

class TWWeatherViewTest : public WeatherViewsTest {
protected:
    void SetUp() override {
        WeatherViewsTest::SetUp();
        // Bars and their value labels are found by tag: bars are 10 to 15 and labels are 100 to
        // 105, in the order PM10, PM2.5, NO2, SO2, O3, CO.
        panel = TWWeatherView::initWithFrame({0, 0, 320, 200});
    }

    std::shared_ptr<kit::View> bar(int i) const { return panel->viewWithTag(10 + i); }
    std::shared_ptr<kit::Label> valueLabel(int i) const {
        return std::dynamic_pointer_cast<kit::Label>(panel->viewWithTag(100 + i));
    }

    std::shared_ptr<TWWeatherView> panel;
};

// Bars sit 53 apart starting at x = 30, so i = 5 lands at 295. Each starts 5 high and centred at y
// 167.5, which puts its lower edge at 170.
TEST_F(TWWeatherViewTest, StartsWithTheTitleSixShortBarsAndTheirNames) {
    ASSERT_TRUE(panel->titleLabel());
    EXPECT_EQ(panel->titleLabel()->text(), NBLocalizedString("CarAirQuality"));
    EXPECT_EQ(panel->titleLabel()->frame().origin, (kit::Point{10, 20}));
    EXPECT_EQ(panel->titleLabel()->font().pointSize(), 15);

    const char* names[] = {"PM10", "PM2.5", "NO2", "SO2", "O3", "CO"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        const double x = 30 + 53 * i;
        auto b = bar(i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->bounds(), (kit::Rect{0, 0, 30, 5}));
        EXPECT_EQ(b->center(), (kit::Point{x, 167.5}));
        EXPECT_EQ(b->backgroundColor(), kit::Color::whiteColor());
        EXPECT_EQ(b->layer()->cornerRadius(), 2);
        EXPECT_FALSE(b->clipsToBounds());

        ASSERT_EQ(b->subviews().size(), 1u);
        auto marker = std::dynamic_pointer_cast<kit::ImageView>(b->subviews()[0]);
        ASSERT_TRUE(marker);
        // The marker sits above its bar at y −21. Since the bar does not clip, the marker stays
        // visible outside the bar's bounds.
        EXPECT_EQ(marker->frame(), (kit::Rect{5, -21, 21, 21}));
        EXPECT_EQ(marker->image()->name(), "正方形");
        EXPECT_FALSE(marker->image()->isMissing());

        auto value = valueLabel(i);
        ASSERT_TRUE(value);
        // The value label is a child of the marker, not of the bar or the panel, so it moves with
        // the marker.
        EXPECT_EQ(value->superview(), marker);
        EXPECT_EQ(value->frame(), (kit::Rect{-5, 0, 31, 17}));
        EXPECT_EQ(value->text(), "");
        EXPECT_EQ(value->lineBreakMode(), kit::LineBreakMode::Clip);
        EXPECT_EQ(value->textAlignment(), kit::TextAlignment::Center);
        EXPECT_EQ(value->font().pointSize(), 11);

        bool named = false;
        for (const auto& view : panel->subviews()) {
            auto label = std::dynamic_pointer_cast<kit::Label>(view);
            if (label && label->text() == names[i]) {
                named = true;
                // The name label is 35 wide, starting 18 left of the bar's centre, so it sits
                // under the bar it names.
                EXPECT_EQ(label->frame(), (kit::Rect{x - 18, 175, 35, 10}));
            }
        }
        EXPECT_TRUE(named);
    }
}

// A bar's height is its value divided by 10, so "75" gives 7.5 and "0.9" gives 0.09. Heights are
// clamped to [0, 170], and text that is not a usable number gives 0. The label always shows the
// text exactly as received, "(null)" included.
TEST_F(TWWeatherViewTest, BarsGrowFromTheirLowerEdgeAndStayInsideThePanel) {
    struct Case {
        std::string value;
        double height;
    };
    const std::vector<Case> cases = {
        {"75", 7.5},
        {"(null)", 0},
        {"0.9", 0.09},
        {"-40", 0},        // no negative height
        {"1e9", 170},      // never above the panel's top edge
        {"1e400", 170},    // too large for a number
        {"-1e400", 0},
        {"abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        data().pm10.set(c.value);
        data().co.set(c.value);
        // Only bars 0 (PM10) and 5 (CO) are checked, as these are the only two keys set in the
        // loop.
        for (int i : {0, 5}) {
            auto b = bar(i);
            EXPECT_NEAR(b->bounds().height(), c.height, 1e-6);
            EXPECT_EQ(b->bounds().width(), 30);
            // Growth goes upward: the bottom stays at 170 whatever the height, and minY ≥ 0 keeps
            // the top inside the panel.
            EXPECT_NEAR(b->frame().maxY(), 170, 1e-6) << "the lower edge stays";
            EXPECT_GE(b->frame().minY(), 0);
            EXPECT_NEAR(b->center().x, 30 + 53 * i, 1e-9);
            EXPECT_EQ(valueLabel(i)->text(), c.value);
        }
    }
    // A notice without a value uses the last value received.
    data().pm10.set("75");
    // The NO2 bar takes 7.5 and "75" even though that value came through pm10, so a notice with no
    // value reuses the last value of any key, not of its own key.
    data().no2.set(std::nullopt);
    EXPECT_NEAR(bar(2)->bounds().height(), 7.5, 1e-6);
    EXPECT_EQ(valueLabel(2)->text(), "75");
}

// The top row is laid out from measured widths. The temperature starts 20 past the title, the
// weather 10 past the temperature, and wind and humidity each 10 past the previous label's right
// edge. The temperature gets a "°c" suffix and the humidity a localized prefix.
TEST_F(TWWeatherViewTest, TheTopRowIsPlacedByMeasuredWidths) {
    data().temp.set("12");
    data().weather.set("多云");
    data().wind.set("3级");
    data().humidity.set("35%");

    const double titleWidth = panel->titleLabel()->frame().width();
    ASSERT_GT(titleWidth, 0);
    EXPECT_EQ(panel->temp()->text(), "12°c");
    EXPECT_EQ(panel->temp()->frame().origin, (kit::Point{titleWidth + 20, 20}));
    EXPECT_EQ(panel->weather()->text(), "多云");
    EXPECT_EQ(panel->weather()->frame().origin,
              (kit::Point{titleWidth + panel->temp()->frame().width() + 30, 20}));
    EXPECT_EQ(panel->wind()->text(), "3级");
    EXPECT_EQ(panel->wind()->frame().x(), panel->weather()->frame().maxX() + 10);
    EXPECT_EQ(panel->humidity()->text(), NBLocalizedString("Humidity") + "35%");
    EXPECT_EQ(panel->humidity()->frame().x(), panel->wind()->frame().maxX() + 10);
    for (const auto& label : {panel->temp(), panel->weather(), panel->wind(), panel->humidity()}) {
        EXPECT_EQ(label->font().pointSize(), 15);
        EXPECT_EQ(label->superview(), panel);
    }

    // A new temperature replaces its label.
    auto old = panel->temp();
    data().temp.set("-3");
    // The old label is taken out of the panel rather than retitled, so any reference kept to it is
    // left detached.
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_EQ(panel->temp()->text(), "-3°c");
}

// ---- Small pieces ----------------------------------------------------------------------------

TEST(CustomViewTest, DrawsAWhiteCircleOutlineAroundItsCentre) {
    // The view is drawn into a 100 × 80 bitmap at scale 1. Its frame origin (20, 20) does not
    // count: the circle's centre (50, 40) is the middle of the view's own bounds.
    kit::TaskEnvironment env;
    auto view = std::make_shared<CustomView>(kit::Rect{20, 20, 100, 80});
    kit::Bitmap bitmap(100, 80);
    kit::GraphicsContext context(bitmap, 1);
    auto recorder = std::make_shared<kit::PathRecorder>();
    context.setRecorder(recorder);
    kit::ViewRenderer::draw(*view, context);

    ASSERT_EQ(recorder->paths().size(), 1u);
    const auto& drawn = recorder->paths()[0];
    EXPECT_EQ(drawn.mode, kit::DrawMode::Stroke);
    EXPECT_EQ(drawn.strokeColor, kit::Color::whiteColor());
    EXPECT_EQ(drawn.lineWidth, 1);
    const auto& elements = drawn.path.elements();
    ASSERT_FALSE(elements.empty());
    // The arc is the last path element, and a span of exactly 2π makes it a full circle.
    const auto& arc = elements.back();
    EXPECT_EQ(arc.kind, kit::Path::Kind::Arc);
    EXPECT_EQ(arc.points[0], (kit::Point{50, 40}));
    EXPECT_EQ(arc.radius, 30);
    EXPECT_NEAR(arc.endAngle - arc.startAngle, 2 * pi, 1e-12);
}

// Levels by count: below 0 gives 0, 0 to 99999 gives 1, 100000 to 249999 gives 2, and 250000 or
// more gives 3. "(null)" lands in level 1, the same as zero.
TEST(TWAirDataModelTest, LevelsOfAnOutdoorPm03Count) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"-1", 0},      {"0", 1},      {"99999", 1},   {"100000", 2},
        {"249999", 2},  {"250000", 3}, {"1265432", 3}, {"(null)", 1},
    };
    for (const auto& [text, level] : cases) {
        EXPECT_EQ(TWAirDataModel::getPM03LevelWithPM03String(text), level) << text;
    }
}

// ---- Pictures --------------------------------------------------------------------------------

// The gauge over a plain dial and the panel below it, as the dashboard lays them out, for a few
// records; the pictures go to the build folder for a person to look at.
TEST_F(WeatherViewsTest, PicturesOfTheGaugeAndThePanel) {
    struct Record {
        std::string file;
        std::optional<kit::Coordinate> place;
        kit::Value record;
    };
    const std::vector<Record> records = {
        {"weather-haidian.png",
         weathertest::kHaidian,
         {{"nubrisaCityName", "海淀"},
          {"nubrisaUSEmbassyAQI", "160"},
          {"nubrisaUSEmbassyAQIPublishTime", weathertest::kHaidianEmbassyTime},
          {"nubrisaAQI", "145"},
          {"nubrisaPM10", "150"},
          {"nubrisaPM25", "110"},
          {"nubrisaNO2", "60"},
          {"nubrisaSO2", "12"},
          {"nubrisaO3", "40"},
          {"nubrisaCO", "1.4"},
          {"nubrisaTemperature", "5"},
          {"nubrisaWeatherText", "霾"},
          {"nubrisaWindScale", "1级"},
          {"nubrisaHumidity", "62%"}}},
        {"weather-shanghai.png",
         std::nullopt,
         {{"nubrisaCityName", "上海"},
          {"nubrisaAQI", "42"},
          {"nubrisaQuality", NBLocalizedString("Optimal")},
          {"nubrisaLastUpdate", 1456783200000},
          {"nubrisaPM10", "60"},
          {"nubrisaPM25", "36"},
          {"nubrisaNO2", "30"},
          {"nubrisaSO2", "6"},
          {"nubrisaO3", "75"},
          {"nubrisaCO", "0.6"},
          {"nubrisaTemperature", "14"},
          {"nubrisaWeatherText", "小雨"},
          {"nubrisaWindScale", "4级"},
          {"nubrisaHumidity", "80%"}}},
        {"weather-severe.png",
         std::nullopt,
         {{"nubrisaCityName", "石家庄"},
          {"nubrisaAQI", "420"},
          {"nubrisaQuality", NBLocalizedString("SeriousPollution")},
          {"nubrisaLastUpdate", 1456790400000},
          {"nubrisaPM10", "600"},
          {"nubrisaPM25", "480"},
          {"nubrisaNO2", "95"},
          {"nubrisaSO2", "140"},
          {"nubrisaO3", "20"},
          {"nubrisaCO", "3.1"},
          {"nubrisaTemperature", "-8"},
          {"nubrisaWeatherText", "雾霾"},
          {"nubrisaWindScale", "微风"},
          {"nubrisaHumidity", "91%"}}},
        {"weather-missing-fields.png", std::nullopt, {{"nubrisaCityName", "稻城"}}},
    };

    // A 320 × 360 screen with a 120 × 120 dial at (100, 20). The dial's ring is drawn with the
    // same radius (48.5) and the same angles (0.6π to 2.42π) as the gauge's sweep, so the dot runs
    // along it.
    auto screen = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 360});
    screen->setBackgroundColor(kBackdrop);
    auto dial = std::make_shared<kit::View>(kit::Rect{100, 20, 120, 120});
    auto ring = kit::ShapeLayer::create();
    kit::Path ringPath;
    ringPath.addArc({60, 60}, 48.5, 0.6 * pi, 2.42 * pi, kit::ArcDirection::Clockwise);
    ring->setPath(ringPath);
    ring->setFillColor(kit::Color::clear());
    ring->setStrokeColor(kit::Color::white(1, 0.35));
    ring->setLineWidth(6);
    ring->setLineCap(kit::LineCap::Round);
    dial->layer()->addSublayer(ring);
    screen->addSubview(dial);
    auto gauge = TWRPMView::initWithFrame({0, 0, 120, 120});
    // The gauge is clear so the ring drawn on the dial's layer shows through beneath it.
    gauge->setBackgroundColor(kit::Color::clear());
    dial->addSubview(gauge);
    // The panel goes below the dial, at y 160 on the screen.
    auto bottom = std::make_shared<kit::View>(kit::Rect{0, 160, 320, 200});
    screen->addSubview(bottom);
    auto panel = TWWeatherView::initWithFrame({0, 0, 320, 200});
    bottom->addSubview(panel);

    kit::LocationManager manager;
    for (const auto& r : records) {
        SCOPED_TRACE(r.file);
        // Only the Haidian record gives the phone a fix. The others set (0, 0), which the position
        // model does not count as one.
        userMapLoactionModel::sharedInstance().locationManager_didUpdateLocations(
            manager, {kit::Location{r.place.value_or(kit::Coordinate{0, 0})}});
        // The record goes straight into the model, with no server involved, and the model
        // publishes each field to both views.
        data().updataWatherDateWithDic(r.record);
        // One second lets the dot finish its sweep before the picture is taken.
        env.runFor(1);
        // Every text of the gauge lies inside it, and a full top row inside the panel (missing
        // values are written out as "(null)", which makes that row longer than the panel).
        if (kit::lookup(r.record, "nubrisaHumidity")) {
            for (const auto& label :
                 {panel->temp(), panel->weather(), panel->wind(), panel->humidity()})
                EXPECT_LE(label->frame().maxX(), 320) << label->text();
        }
        for (const auto& label : {gauge->locationLabel(), gauge->pmLabel(), gauge->greadLabel(),
                                  gauge->timeLabel()}) {
            // A gauge label is only made once its notice has arrived, so one that never arrived is
            // skipped.
            if (!label) continue;
            EXPECT_GE(label->frame().minX(), 0) << label->text();
            EXPECT_LE(label->frame().maxX(), 120) << label->text();
        }
        // Renders the whole screen at scale 2 into the build's picture folder, one file per
        // record.
        EXPECT_TRUE(kit::ViewRenderer::writePNG(*screen, 2, (pictureFolder() / r.file).string()));
    }
    // Takes the fix away again so the Haidian position does not reach later tests through the
    // shared model.
    userMapLoactionModel::sharedInstance().locationManager_didUpdateLocations(
        manager, {kit::Location{kit::Coordinate{0, 0}}});
}

}  // namespace
