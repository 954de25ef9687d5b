// The particle-count history screen: its requests, the reply read into counts, estimates,
// indices, slider dots and the 24-hour graph, and what failures and empty replies leave.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Localization.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Popover.h"
#include "tests/device/HistoryTestSupport.h"

#ifndef NB_TEST_OUTPUT_DIR
// Rendered images go to the working directory unless the build defines NB_TEST_OUTPUT_DIR.
#define NB_TEST_OUTPUT_DIR "."
#endif

namespace {

using historytest::HistoryTest;
using historytest::kHourMillis;
using historytest::kNowMillis;
using historytest::kNowSeconds;

// What the screen reads of one of the demo fixture's hours.
struct Hour {
    // aqiEpa and aqiUse are the two indices the screen shows. The pm fields are the four outdoor
    // counts on its counters.
    int aqiEpa;
    int aqiUse;
    int pm03, pm05, pm10, pm25;
};

// The scale keeps the two leading digits, adds one, and restores the zeros: 1234 keeps 12, becomes
// 13 and then 1300, and 100 becomes 110. Counts below 100, negatives included, take 1000. The
// range is 1.15 times the scale truncated, and the table pins exact results such as 1494 for 1300.
// INT_MAX gives 2200000000, beyond int, hence long long.
TEST(ViewController1Scale, RoundsTheLargestCountUpOnItsTwoLeadingDigits) {
    struct Case {
        int count;
        long long scale;
        long long range;
    };
    const std::vector<Case> cases = {
        {0, 1000, 1150},
        {99, 1000, 1150},
        {-123, 1000, 1150},
        {100, 110, 126},
        {123, 130, 149},
        {999, 1000, 1150},
        {1234, 1300, 1494},
        {98765, 99000, 113849},
        {99999, 100000, 114999},
        {1133970, 1200000, 1380000},
        {INT_MAX, 2200000000LL, 2530000000LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const long long scale = ViewController1::maxIntCaluer(c.count);
        EXPECT_EQ(scale, c.scale);
        EXPECT_GT(scale, c.count) << "every count lies below its scale";
        EXPECT_EQ(ViewController1::yAxisRangeForScale(scale), c.range);
    }
}

// The slot is 24 minus the age in whole hours, truncated toward zero. 3600 s old gives 23 and 23 h
// 59 min gives 1. A record a day or more old gets no slot. A record 59 minutes ahead truncates to
// age 0 and slot 24, but one an hour ahead would get 25 and has none.
TEST(ViewController1Slots, PutsARecordInTheSlotOfItsAge) {
    struct Case {
        const char* what;
        double ageSeconds;
        std::optional<int> slot;
    };
    const std::vector<Case> cases = {
        {"just made", 0, 24},
        {"59 minutes old", 59 * 60, 24},
        {"an hour old", 3600, 23},
        {"23 hours 59 minutes old", 23 * 3600 + 59 * 60, 1},
        {"exactly a day old", 24 * 3600, std::nullopt},
        {"older", 30 * 3600, std::nullopt},
        {"59 minutes ahead", -59 * 60, 24},
        {"an hour ahead", -3600, std::nullopt},
    };
    const double now = static_cast<double>(kNowSeconds);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // createTime is in milliseconds while now is in seconds.
        const auto createTime = static_cast<long long>((now - c.ageSeconds) * 1000);
        EXPECT_EQ(ViewController1::slotForCreateTime(createTime, now), c.slot);
    }
}

// The estimate is count / 10 plus a draw modulo count / 100. Both sources share a seed and stay in
// step only because the test mirrors each draw: 99, 7 and negative counts draw nothing, while 100
// draws once even though modulo 1 adds 0.
TEST(ViewController1Estimates, TakeATenthPlusASpreadFromTheRandomSource) {
    kit::Random random(42);
    kit::Random expected(42);
    // Below 100 there is no spread and nothing is drawn; negative counts give 0.
    EXPECT_EQ(ViewController1::inCarEstimate(99, random), 9);
    EXPECT_EQ(ViewController1::inCarEstimate(7, random), 0);
    EXPECT_EQ(ViewController1::inCarEstimate(-5000, random), 0);
    EXPECT_EQ(ViewController1::inCarEstimate(100, random), 10 + expected.nextUInt32() % 1);
    const long long estimate = ViewController1::inCarEstimate(871222, random);
    EXPECT_EQ(estimate, 87122 + expected.nextUInt32() % 8712);
    EXPECT_GE(estimate, 87122);
    EXPECT_LT(estimate, 87122 + 8712);
}

TEST(ViewController1Dot, OffsetFollowsTheThreeStagesOfTheTrack) {
    kit::TaskEnvironment env;
    auto dot = std::make_shared<TWRPMView1>(kit::Rect{0, 0, 4, 15});
    // The circle sits one point in from the view's origin and keeps the view's size.
    EXPECT_EQ(dot->circleView->frame(), (kit::Rect{1, 1, 4, 15}));
    EXPECT_EQ(dot->circleView->image()->name(), "滑动点_03");
    EXPECT_FALSE(dot->circleView->image()->isMissing());

    struct Case {
        const char* info;
        double offset;
    };
    // Three linear stages. Up to 300000 maps onto 0–50 (150000 gives 25), up to 750000 onto 50–100
    // (525000 gives 75), and up to 1500000 onto 100–150, where it stops. The offset never falls
    // below 3 (9000 would give 1.5), and text that is no number reads as 0.
    const std::vector<Case> cases = {
        {"0", 3},         {"-250", 3},      {"abc", 3},        {"9000", 3},
        {"150000", 25},   {"300000", 50},   {"525000", 75},    {"750000", 100},
        {"1125000", 125}, {"1500000", 150}, {"98000000", 150}, {"1e40", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        dot->setInfo(c.info);
        EXPECT_EQ(dot->info(), c.info);
        EXPECT_EQ(dot->circleView->superview().get(), dot.get());
        // From the track's start, eased, for one second; then it stays at the end.
        EXPECT_EQ(dot->circleView->layer()->presentationPosition(), (kit::Point{0, 5}));
        env.runFor(0.5);
        // Halfway through the one-second move the eased position is half the offset.
        EXPECT_NEAR(dot->circleView->layer()->presentationPosition().x, c.offset / 2, 1e-3);
        env.runFor(1.5);
        EXPECT_EQ(dot->circleView->layer()->presentationPosition(), (kit::Point{c.offset, 5}));
    }
}

class ViewController1Test : public HistoryTest {};

TEST_F(ViewController1Test, AsksForTheHistoryOfThePositionOrOfBeijingOnEveryAppearance) {
    // Each appearance POSTs a history request. The first, with no position, asks for Beijing.
    startServer();
    showScreen();
    auto requests = historyRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].query, (sim::QueryPairs{{"cid", "beijing"}, {"userId", "10001"}}));

    // A valid position, and nobody logged in.
    setPosition({39.9042, 116.4074});
    NBUserModel::sharedInstance().removeAllObjects();
    auto next = std::make_shared<kit::ViewController>();
    navigation_->pushViewController(next, kit::Animated::No);
    env_.runFor(0);
    // The pop makes the screen appear again, and that sends the second request, now with the
    // rounded position and, with nobody logged in, userId "(null)".
    navigation_->popViewController(kit::Animated::No);
    env_.runFor(0);
    waitForAnswer();
    requests = historyRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query, (sim::QueryPairs{{"cid", "39.90:116.41"}, {"userId", "(null)"}}));
    EXPECT_EQ(TWNetWork::sharedInstance().delegate().get(), screen_.get());
}

TEST_F(ViewController1Test, DrawsTheDayOfCountsWithEstimatesIndicesAndDots) {
    startServer();
    // The stored weather is twenty minutes old and a success, so the index rows can take their
    // publication times from it.
    storeWeather({{"message", "1"},
                  {"nubrisaLastUpdate", kNowMillis - 20 * 60 * 1000},
                  {"nubrisaUSEmbassyAQIPublishTime", "1797238800000"}});
    showScreen();
    // Counting labels, dots and the scroll finish within two seconds.
    env_.runFor(2);

    // Sorted newest first by publication time.
    ASSERT_EQ(screen_->pmArray.size(), 24u);
    for (size_t i = 1; i < screen_->pmArray.size(); ++i) {
        EXPECT_GT(kit::intValue(screen_->pmArray[i - 1]["aqiEpaPublicTime"]),
                  kit::intValue(screen_->pmArray[i]["aqiEpaPublicTime"]));
    }
    const Hour newest{60, 70, 871222, 290407, 72601, 21780};

    EXPECT_EQ(screen_->pm03CarOut->text(), std::to_string(newest.pm03));
    EXPECT_EQ(screen_->pm05CarOut->text(), std::to_string(newest.pm05));
    EXPECT_EQ(screen_->pm10CarOut->text(), std::to_string(newest.pm10));
    EXPECT_EQ(screen_->pm25CarOut->text(), std::to_string(newest.pm25));
    // The expected estimates assume the screen's random source starts from seed 7 and draws once
    // per count in the order PM0.3, 0.5, 1.0, 2.5.
    kit::Random expected(7);
    std::vector<long long> estimates;
    for (int count : {newest.pm03, newest.pm05, newest.pm10, newest.pm25}) {
        estimates.push_back(count / 10 + expected.nextUInt32() % (count / 100));
    }
    EXPECT_EQ(screen_->pm03CarIn->text(), std::to_string(estimates[0]));
    EXPECT_EQ(screen_->pm05CarIn->text(), std::to_string(estimates[1]));
    EXPECT_EQ(screen_->pm10CarIn->text(), std::to_string(estimates[2]));
    EXPECT_EQ(screen_->pm25CarIn->text(), std::to_string(estimates[3]));

    // The dots: the outdoor count and the in-car PM0.3 estimate.
    EXPECT_EQ(screen_->pv->info(), "871222");
    EXPECT_EQ(screen_->pv1->info(), std::to_string(estimates[0]));
    // 871222 lies in the third stage: 100 + (871222 − 750000) / 750000 * 50, about 108.08, with
    // the count passed through float as the screen does.
    EXPECT_DOUBLE_EQ(screen_->pv->circleView->layer()->presentationPosition().x,
                     100 + (double{871222.0f} - 750000) / 750000 * 50);
    EXPECT_DOUBLE_EQ(screen_->pv1->circleView->layer()->presentationPosition().x,
                     double{static_cast<float>(estimates[0])} / 300000 * 50);
    EXPECT_EQ(screen_->pv->superview(), screen_->imageView1);
    EXPECT_EQ(screen_->pv1->superview(), screen_->imageView2);

    // The indices of the newest record, their level words and the cached publication times.
    EXPECT_EQ(screen_->nubrisaAQI->text(), "60");
    EXPECT_EQ(screen_->nubrisaUSEmbassyAQI->text(), "70");
    EXPECT_EQ(screen_->nubrisaAQIStr->text(), NBLocalizedString("Good"));
    EXPECT_EQ(screen_->nubrisaUSEmbassyAQIStr->text(), NBLocalizedString("Good"));
    EXPECT_EQ(screen_->nubrisaAQITime->text(), "10:00发布");
    EXPECT_EQ(screen_->nubrisaUSEmbassyAQITime->text(), "09:00发布");
    // The weather model knows another AQI, so it was asked to refresh from the network.
    ASSERT_TRUE(env_.runUntil(
        [&] { return !server_->requests("/nubrisa/weatherAction/getWeatherInfo").empty(); },
        historytest::kReplyTimeout));

    // The graph: 24 hours, the newest in slot 24, scaled on the largest count of the day.
    auto max = screen_->pm03MaxNumberLable.lock();
    ASSERT_TRUE(max);
    EXPECT_EQ(max->text(), "1200000");
    EXPECT_EQ(screen_->lineGraph->yAxisRange, 1380000);
    ASSERT_EQ(screen_->lineGraph->plots().size(), 1u);
    auto& plot = *screen_->plot1;
    ASSERT_EQ(plot.plottingValues.size(), 24u);
    // Slot k holds pmArray[24 − k], so the newest record, at index 0, is plotted at x 24.
    for (int k = 1; k <= 24; ++k) {
        const kit::Value& record = screen_->pmArray[24 - k];
        EXPECT_EQ(plot.plottingValues[k - 1].first, k);
        EXPECT_EQ(plot.plottingValues[k - 1].second, record["pm03out"]);
        EXPECT_EQ(plot.plottingPointsLabels[k - 1], kit::describe(record["pm03out"]));
    }
    const auto& axis = screen_->lineGraph->xAxisValues;
    ASSERT_EQ(axis.size(), 24u);
    // Slot 24 reads 现在 and the others carry their hour of day: slot 23 is 09时, and slot 1, 23
    // hours earlier, is 11时.
    EXPECT_EQ(axis.front(), (std::pair<kit::Value, kit::Value>{"1", "11时"}));
    EXPECT_EQ(axis[22], (std::pair<kit::Value, kit::Value>{"23", "09时"}));
    EXPECT_EQ(axis.back(), (std::pair<kit::Value, kit::Value>{"24", "现在"}));

    // The LCD font on the counts and their captions; whole numbers on the counters.
    for (const auto& label :
         {screen_->pm03Label, screen_->pm25Label, std::shared_ptr<kit::Label>(screen_->pm03CarOut),
          std::shared_ptr<kit::Label>(screen_->pm25CarIn)}) {
        EXPECT_EQ(label->font(), kit::Font::named("DB LCD Temp", 20));
    }
    EXPECT_EQ(screen_->nubrisaAQI->format(), "%d");
    EXPECT_EQ(screen_->pmText->layer()->cornerRadius(), 5);

    // Writes the window rendered at scale 2 as history.png in the output directory.
    kit::ViewRenderer::writePNG(*window_, 2, NB_TEST_OUTPUT_DIR "/history.png");
}

TEST_F(ViewController1Test, HoursWithoutARecordPlotZeroAndTapAsTheirSlotNumber) {
    // Three records: now, five hours ago and a day ago (no slot, but it sets the scale).
    startServer([](kit::Value& fixture) { fixture["particles"] = kit::Value::array(); });
    showScreen();
    kit::Value list = kit::Value::array();
    // The reply is passed straight to the delegate method, so the fixture's particle list is
    // emptied and only these three records count.
    list.push_back(
        {{"createTime", kNowMillis - 5 * kHourMillis}, {"aqiEpaPublicTime", 2}, {"pm03out", 400}});
    list.push_back({{"createTime", kNowMillis}, {"aqiEpaPublicTime", 3}, {"pm03out", "600"}});
    list.push_back({{"createTime", kNowMillis - 24 * kHourMillis},
                    {"aqiEpaPublicTime", 1},
                    {"pm03out", 1234}});
    const kit::Value reply = {{"message", "1"}, {"list", list}};
    screen_->downloadSuccessful_response_json(
        kit::HttpRequest{.url = std::string(ViewController1::kHistoryPath) + "?cid=beijing"}, {},
        reply);
    env_.runFor(2);

    // The day-old record has no slot but still sets the scale: 1234 gives 1300, and 1.15 times
    // that gives 1494.
    EXPECT_EQ(screen_->lineGraph->yAxisRange, 1494);
    auto& plot = *screen_->plot1;
    // "600" arrives as text and is plotted as the number 600.
    EXPECT_EQ(plot.plottingValues[23].second, 600);
    EXPECT_EQ(plot.plottingValues[18].second, 400);
    EXPECT_EQ(plot.plottingValues[17].second, 0);
    EXPECT_EQ(plot.plottingPointsLabels[23], "600");
    EXPECT_EQ(plot.plottingPointsLabels[18], "400");
    // An empty hour plots 0, but its label is its slot number: index 20 is slot 21.
    EXPECT_EQ(plot.plottingPointsLabels[20], "21");

    // Tapping the hour two hours ago (slot 22, in view after the scroll) shows "22".
    auto buttons = kit::Interaction::findViews<KDPointButton>(screen_->lineGraph->myScrollView);
    ASSERT_EQ(buttons.size(), 24u);
    // buttons[21] is slot 22, two hours ago.
    ASSERT_TRUE(kit::Interaction::tap(buttons[21]));
    auto popovers = kit::Popover::popoversIn(window_);
    ASSERT_EQ(popovers.size(), 1u);
    auto label = std::dynamic_pointer_cast<kit::Label>(popovers[0]->contentView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "22");
}

TEST_F(ViewController1Test, EmptyOrUnsuccessfulRepliesLeaveTheScreenAsItIs) {
    startServer([](kit::Value& fixture) { fixture["particles"] = kit::Value::array(); });
    showScreen();
    // The initial load has already counted one reply, the empty fixture list.
    ASSERT_EQ(screen_->replies, 1);

    const auto history = kit::HttpRequest{.url = std::string(ViewController1::kHistoryPath)};
    const kit::Value record = {{"createTime", kNowMillis}, {"pm03out", 500}};
    const std::vector<std::pair<const char*, kit::Value>> replies = {
        {"no list", {{"message", "1"}}},
        {"a list that is no list", {{"message", "1"}, {"list", "none"}}},
        {"only entries that are no records", {{"message", "1"}, {"list", {1, "two"}}}},
        {"not a success", {{"message", "0"}, {"list", kit::Value::array({record})}}},
    };
    // Each reply is rejected: a missing list, a list that is no array, entries that are no
    // records, or message "0" all leave pmArray empty.
    for (const auto& [what, reply] : replies) {
        SCOPED_TRACE(what);
        screen_->downloadSuccessful_response_json(history, {}, reply);
    }
    // A reply to another screen's request.
    screen_->downloadSuccessful_response_json(
        kit::HttpRequest{.url = "/nubrisa/deviceAction/listFare?userId=10001"}, {},
        {{"message", "1"}, {"list", kit::Value::array({record})}});
    env_.runFor(2);

    EXPECT_TRUE(screen_->pmArray.empty());
    EXPECT_FALSE(screen_->lineGraph->myScrollView) << "no graph drawn";
    EXPECT_EQ(screen_->pm03CarOut->text(), "--");
    EXPECT_EQ(screen_->pm03CarIn->text(), "--");
    EXPECT_EQ(screen_->nubrisaAQI->text(), "--");
    // Rejected replies are silent; only failures raise a toast.
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ViewController1Test, FailedRequestShowsAToastAndKeepsWhatIsShown) {
    startServer();
    showScreen();
    env_.runFor(2);
    const std::string shown = screen_->pm03CarOut->text();
    ASSERT_EQ(shown, "871222");

    // Each fault reaches the failure path once, so the count goes 1 then 2, one toast per failure.
    for (auto fault : {sim::Fault::httpError(500), sim::Fault::nonJson()}) {
        server_->setFault(std::string(ViewController1::kHistoryPath), fault);
        screen_->loadnetWorkData();
        waitForAnswer();
        EXPECT_EQ(screen_->failures, 1 + (fault.kind == sim::Fault::Kind::NonJson));
    }
    EXPECT_EQ(toasts(), (std::vector<std::string>{"网络连接错误", "网络连接错误"}));
    EXPECT_EQ(screen_->pm03CarOut->text(), shown);
    EXPECT_EQ(screen_->pmArray.size(), 24u);

    // Another request's failure is not this screen's.
    screen_->downloadFailed_response_error(nullptr, nullptr, nullptr);
    const kit::HttpRequest other{.url = "/nubrisa/deviceAction/listFare?userId=10001"};
    screen_->downloadFailed_response_error(&other, nullptr, nullptr);
    EXPECT_EQ(toasts().size(), 2u);
}

TEST_F(ViewController1Test, WithoutAWeatherCacheTheIndicesKeepTheirTexts) {
    startServer();
    showScreen();
    env_.runFor(2);
    // No stored weather, so the index rows keep their placeholders and no weather refresh is asked
    // for.
    EXPECT_EQ(screen_->nubrisaAQI->text(), "--");
    EXPECT_EQ(screen_->nubrisaAQIStr->text(), "");
    EXPECT_EQ(screen_->nubrisaAQITime->text(), "");
    EXPECT_TRUE(server_->requests("/nubrisa/weatherAction/getWeatherInfo").empty());
    // Counters, dots and graph are still updated.
    EXPECT_EQ(screen_->pm03CarOut->text(), "871222");
    EXPECT_EQ(screen_->pv->info(), "871222");
    EXPECT_TRUE(screen_->lineGraph->myScrollView);

    // A cache that is no success record counts as none.
    storeWeather({{"message", "0"}, {"nubrisaLastUpdate", kNowMillis}});
    screen_->loadnetWorkData();
    waitForAnswer();
    EXPECT_EQ(screen_->nubrisaAQI->text(), "--");

    // With the model showing the same AQI as both indices, no refresh is asked for.
    storeWeather({{"message", "1"}, {"nubrisaLastUpdate", kNowMillis}});
    TWWeatherData::sharedWeatherData().aqi.set("60");
    const kit::Value same = {{"createTime", kNowMillis}, {"aqiEpa", "60"}, {"aqiUse", "60"}};
    screen_->downloadSuccessful_response_json(
        kit::HttpRequest{.url = std::string(ViewController1::kHistoryPath)}, {},
        {{"message", "1"}, {"list", kit::Value::array({same})}});
    EXPECT_EQ(screen_->nubrisaAQI->text(), "60");
    EXPECT_EQ(screen_->nubrisaAQIStr->text(), NBLocalizedString("Good"));
    env_.runFor(1);
    EXPECT_TRUE(server_->requests("/nubrisa/weatherAction/getWeatherInfo").empty());
}

// Two reloads must not stack plots, axes or tap buttons: one plot, one shape layer and 24 buttons
// remain.
TEST_F(ViewController1Test, EachUpdateRedrawsTheOnePlotWithOneSetOfAxes) {
    startServer();
    showScreen();
    screen_->loadnetWorkData();
    waitForAnswer();
    screen_->loadnetWorkData();
    waitForAnswer();
    env_.runFor(2);

    EXPECT_EQ(screen_->lineGraph->plots().size(), 1u);
    int shapes = 0;
    for (const auto& layer : screen_->lineGraph->layer()->sublayers()) {
        if (std::dynamic_pointer_cast<kit::ShapeLayer>(layer)) ++shapes;
    }
    EXPECT_EQ(shapes, 1) << "one y axis";
    EXPECT_EQ(kit::Interaction::findViews<KDPointButton>(screen_->lineGraph).size(), 24u);
}

TEST_F(ViewController1Test, BackButtonPopsTheScreen) {
    startServer();
    auto root = std::make_shared<kit::ViewController>();
    navigation_ = std::make_shared<kit::NavigationController>(root);
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    navigation_->pushViewController(screen_, kit::Animated::No);
    env_.runFor(0);
    waitForAnswer();
    auto item = screen_->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(item && item->customView());
    // The custom view is 88 by 44 and the back button fills its left 40 points.
    EXPECT_EQ(item->customView()->frame(), (kit::Rect{0, 0, 88, 44}));
    auto back = kit::Interaction::findButton(item->customView(), "返回");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), (kit::Rect{0, 0, 40, 44}));
    ASSERT_TRUE(kit::Interaction::tap(back));
    env_.runFor(1);
    EXPECT_EQ(navigation_->topViewController(), root);
    // The tap pops the screen with animation, back to the root.
    EXPECT_EQ(navigation_->lastChangeAnimated(), kit::Animated::Yes);
}

}  // namespace

namespace {

TEST(ViewController1Font, CountsAreDrawnWithThePackagedLcdFace) {
    // Digits come out as a single LCD run whose face and width differ from the system font's.
    const kit::Font lcd = kit::Font::named(ViewController1::kLcdFontName, 20);
    const kit::Font plain = kit::Font::systemFont(20);
    const auto digits = lcd.runsOf("871222");
    ASSERT_EQ(digits.size(), 1u);
    EXPECT_NE(digits[0].face, plain.runsOf("871222")[0].face);
    EXPECT_NE(lcd.widthOf("871222"), plain.widthOf("871222"));
    // What the LCD face lacks is drawn as any other text; line metrics stay the pinned face's.
    const auto mixed = lcd.runsOf("PM0.3个");
    // The Chinese character the LCD face lacks gets its own run in the system face, and the line
    // height equals the system font's at the same size.
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[1].face, plain.runsOf("个")[0].face);
    EXPECT_EQ(lcd.lineHeight(), plain.lineHeight());
}

}  // namespace
