// The scrolling line graph: slot geometry, the placing of values, the axes, the animations and
// the tap labels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "device/history/KDLineGraphView.h"
#include "kit/core/Log.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Label.h"
#include "kit/ui/Popover.h"

namespace {

// The graph's frame size in points; the scroll view is expected to take this frame and to hold
// three times this width of content.
constexpr double kWidth = 320;
constexpr double kHeight = 200;
// The plot area's height: the graph's height less the 30 points of x-axis labels.
constexpr double kArea = kHeight - 30;

// Fixture: a graph with 24 x-axis slots on a 320 by 568 root view, a y range of 1150 and one plot
// attached; each test fills the plot and then calls setupTheView.
class KDLineGraphViewTest : public testing::Test {
protected:
    KDLineGraphViewTest() {
        // The graph sits under root so that a tap's popover can be found with
        // Popover::popoversIn(root).
        root->addSubview(graph);
        for (int k = 1; k <= 24; ++k) {
            // Slot k-1 has the key "k" and shows k followed by the suffix, so the keys run "1" to
            // "24".
            graph->xAxisValues.emplace_back(std::to_string(k), std::to_string(k) + "时");
        }
        // Values are scaled against this range: 1150 lands at the top of the plot area and 0 at
        // its bottom.
        graph->yAxisRange = 1150;
        graph->addPlot(plot);
    }

    // 24 values: slot k gets `value(k)`, labels "v<k>".
    template <typename F>
    void fill(F value) {
        // Clearing first lets a test call fill again, as the scale test does once per range,
        // without stacking 24 more values each time.
        plot->plottingValues.clear();
        plot->plottingPointsLabels.clear();
        for (int k = 1; k <= 24; ++k) {
            // Integer keys 1 to 24 match the axis keys, so value k lands in slot k-1.
            plot->plottingValues.emplace_back(k, value(k));
            plot->plottingPointsLabels.push_back("v" + std::to_string(k));
        }
    }

    // The x-axis labels: the labels right on the scroll view (buttons hold labels of their own).
    std::vector<std::shared_ptr<kit::Label>> axisLabels() const {
        std::vector<std::shared_ptr<kit::Label>> labels;
        // Only direct subviews are scanned, so the labels inside the KDPointButtons are not
        // counted.
        for (const auto& view : graph->myScrollView->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kit::Label>(view)) labels.push_back(label);
        }
        return labels;
    }
    std::vector<std::shared_ptr<KDPointButton>> targets() const {
        // The tests index the result by slot, so button i is expected to be slot i.
        return kit::Interaction::findViews<KDPointButton>(graph->myScrollView);
    }
    // The shape layers of a layer, in order.
    static std::vector<std::shared_ptr<kit::ShapeLayer>> shapes(const kit::Layer& layer) {
        std::vector<std::shared_ptr<kit::ShapeLayer>> found;
        for (const auto& sublayer : layer.sublayers()) {
            if (auto shape = std::dynamic_pointer_cast<kit::ShapeLayer>(sublayer)) {
                found.push_back(shape);
            }
        }
        return found;
    }

    // Drives the timers and animations; runFor advances its time.
    kit::TaskEnvironment env;
    std::shared_ptr<kit::View> root = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 568});
    std::shared_ptr<KDLineGraphView> graph =
        std::make_shared<KDLineGraphView>(kit::Rect{0, 100, kWidth, kHeight});
    std::shared_ptr<KDPlot> plot = std::make_shared<KDPlot>();
};

// 24 slots share three widths of content: 3 * 320 / 24 = 40 points each, 960 in all.
TEST_F(KDLineGraphViewTest, TwentyFourSlotsAt320WideSpanThreeWidthsAndEndOnTheLastThird) {
    fill([](int) { return 0; });
    graph->setupTheView();

    auto& scroll = *graph->myScrollView;
    EXPECT_EQ(scroll.frame(), (kit::Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(scroll.contentSize(), (kit::Size{3 * kWidth, kHeight}));
    EXPECT_FALSE(scroll.showsHorizontalScrollIndicator());
    EXPECT_FALSE(scroll.bounces());
    EXPECT_EQ(graph->slotWidth(), 40);

    auto labels = axisLabels();
    ASSERT_EQ(labels.size(), 24u);
    ASSERT_EQ(plot->xPoints.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        // x = whole part of (i * 3W / 24) + 3W / 48.
        EXPECT_EQ(plot->xPoints[i].x, 40 * i + 20);
        // Every value is 0, and 0 sits 10 above the plot area's bottom: 170 - 10 = 160.
        EXPECT_EQ(plot->xPoints[i].y, kArea - 10);
        EXPECT_EQ(labels[i]->frame(), (kit::Rect{40.0 * i, kArea, 40, 30}));
        EXPECT_EQ(labels[i]->text(), std::to_string(i + 1) + "时");
        EXPECT_EQ(labels[i]->textAlignment(), kit::TextAlignment::Center);
        EXPECT_EQ(labels[i]->textColor(), kit::Color::whiteColor());
        EXPECT_EQ(labels[i]->font(), kit::Font::named("TrebuchetMS", 10));
    }

    // The 2 s scroll ends with the last eight slots in view.
    env.runFor(2);
    // After two seconds the offset is 640, the content width less the visible width, so the view
    // is scrolled to its right end.
    EXPECT_EQ(scroll.contentOffset(), (kit::Point{2 * kWidth, 0}));
    for (int i = 0; i < 24; ++i) {
        const bool inView = scroll.bounds().contains(labels[i]->frame().center());
        // The visible bounds run from x 640 to 960 and take in the slot centres from slot 16 (16 *
        // 40 + 20 = 660) to slot 23.
        EXPECT_EQ(inView, i >= 16) << i;
    }

    auto buttons = targets();
    ASSERT_EQ(buttons.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(buttons[i]->tag(), i);
        // Each button is one slot wide and 40 high, its top 30 above the plot area's bottom (170 -
        // 30 = 140).
        EXPECT_EQ(buttons[i]->frame(), (kit::Rect{40.0 * i, kArea - 30, 40, 40}));
        EXPECT_EQ(buttons[i]->associatedPlot(), plot);
    }
}

// The cases imply y = ceil(170 * (1 - v / 1150)) - 10, with v held to 0..1150 and taken as 0 when
// it is not a number; for example, 230 gives ceil(170 - 34) - 10 = 126.
TEST_F(KDLineGraphViewTest, PlacesEachValueInItsSlotHeldInsideTheGraph) {
    struct Case {
        const char* what;
        kit::Value key;
        kit::Value value;
        // -1 means getIndexForValue_forPlot matches no slot key, and then y is not checked.
        int slot;  // -1: placed nowhere
        float y;
    };
    // NaN is placed like zero, at the bottom of the plot area.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"the range itself", 1, 1150, 0, -10},
        {"zero", 2, 0, 1, static_cast<float>(std::ceil(kArea) - 10)},
        {"half the range", 3, 575, 2, static_cast<float>(std::ceil(kArea / 2) - 10)},
        {"a key given as text", "4", 230, 3, static_cast<float>(std::ceil(kArea - 34) - 10)},
        {"a text key with a fraction", "5.0", 1150, 4, -10},
        {"a negative count", 6, -5000, 5, static_cast<float>(std::ceil(kArea) - 10)},
        {"a count beyond the range", 7, 99999999, 6, -10},
        {"a count that is not a number", 8, "many", 7, static_cast<float>(std::ceil(kArea) - 10)},
        {"not a number at all", 9, nan, 8, static_cast<float>(std::ceil(kArea) - 10)},
        {"a key of no slot", 99, 100, -1, 0},
    };
    // All ten values go into one plot before a single setup, and each has its own key, so each
    // slot's y comes from its own case alone.
    for (const auto& c : cases) plot->plottingValues.emplace_back(c.key, c.value);
    graph->setupTheView();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(graph->getIndexForValue_forPlot(c.key, *plot), c.slot);
        if (c.slot >= 0) {
            EXPECT_EQ(plot->xPoints[c.slot].y, c.y);
        }
    }
    // Slots no value reaches keep y = 0.
    EXPECT_EQ(plot->xPoints[23].y, 0);
    // Every placed point lies within the graph's height.
    for (const auto& point : plot->xPoints) {
        // -10 is the top bound and kArea - 10 the bottom bound, so an untouched y of 0 also
        // passes.
        EXPECT_GE(point.y, -10);
        EXPECT_LE(point.y, kArea - 10);
    }
}

TEST_F(KDLineGraphViewTest, LaterValueOfASlotReplacesTheEarlierOne) {
    // Both values have key 3 and so go to slot 2; the later 0 must win and put the point at 160.
    plot->plottingValues = {{3, 1150}, {3, 0}};
    graph->setupTheView();
    EXPECT_EQ(plot->xPoints[2].y, kArea - 10);
    EXPECT_EQ(graph->getIndexForValue_forPlot(kit::Value(3), *plot), 2);
}

TEST_F(KDLineGraphViewTest, ScaleOfZeroOrLessDrawsEveryValueOnTheAxis) {
    // A range of zero, a negative range and an infinite range all put every value at the bottom;
    // for the infinite range, v / infinity = 0.
    for (double range : {0.0, -1150.0, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(range);
        graph->yAxisRange = range;
        // fill clears the plot first, so each pass places exactly 24 values.
        fill([](int k) { return k * 100; });
        graph->setupTheView();
        for (const auto& point : plot->xPoints) EXPECT_EQ(point.y, kArea - 10);
    }
}

TEST_F(KDLineGraphViewTest, WithoutSlotsOnlyTheAxesAreDrawn) {
    // With no axis values there are no slots: no points, labels or buttons, yet the y axis is
    // still built.
    graph->xAxisValues.clear();
    fill([](int k) { return k; });
    graph->setupTheView();
    EXPECT_TRUE(plot->xPoints.empty());
    EXPECT_TRUE(axisLabels().empty());
    EXPECT_TRUE(targets().empty());
    // Key 1 has no slot to match once the axis values are gone.
    EXPECT_EQ(graph->getIndexForValue_forPlot(1, *plot), -1);
    ASSERT_TRUE(graph->yAxisLayer());
}

TEST_F(KDLineGraphViewTest, LineAxesAndPointsAreLayeredAndAnimatedIn) {
    fill([](int k) { return k * 40; });
    graph->setupTheView();

    auto yAxis = graph->yAxisLayer();
    auto xAxis = graph->xAxisLayer();
    ASSERT_TRUE(yAxis && xAxis);
    EXPECT_EQ(yAxis->superlayer(), graph->layer());
    // The y axis is on the graph's own layer, so it stays put while the x axis scrolls with the
    // content.
    EXPECT_EQ(xAxis->superlayer(), graph->myScrollView->layer());
    kit::Path yPath;
    // The y axis rises at x = 0 from the plot area's bottom (170) up to 0.
    yPath.moveTo({0, kArea});
    yPath.lineTo({0, 0});
    EXPECT_EQ(yAxis->path(), yPath);
    kit::Path xPath;
    xPath.moveTo({0, kArea});
    // The x axis spans the whole 960 points of content at y = 170.
    xPath.lineTo({3 * kWidth, kArea});
    EXPECT_EQ(xAxis->path(), xPath);
    for (const auto& axis : {yAxis, xAxis}) {
        EXPECT_EQ(axis->lineWidth(), 2);
        EXPECT_EQ(axis->lineCap(), kit::LineCap::Round);
        EXPECT_EQ(axis->strokeColor(), kit::Color::whiteColor());
        ASSERT_TRUE(axis->animation("strokeEnd"));
        // Both axes draw in through a strokeEnd animation of 0.5 s.
        EXPECT_EQ(axis->animation("strokeEnd")->duration, 0.5);
    }

    // After the x axis: the line (z 1), then the points (z 2).
    auto layers = shapes(*graph->myScrollView->layer());
    // Only shape layers are counted: the x axis, the line and the points, in sublayer order.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0], xAxis);
    auto line = layers[1];
    auto points = layers[2];
    EXPECT_EQ(line->zPosition(), 1);
    EXPECT_EQ(points->zPosition(), 2);
    // The scroll view's bounds as they were when drawn, before the scroll.
    EXPECT_EQ(line->frame(), (kit::Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(points->frame(), (kit::Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(line->lineWidth(), 2);
    EXPECT_TRUE(line->fillColor().isClear());
    EXPECT_EQ(points->fillColor(), kit::Color::whiteColor());
    EXPECT_EQ(points->strokeColor(), kit::Color::rgba(1, 1, 1, 0.4));
    ASSERT_TRUE(line->animation("strokeEnd"));
    // The line draws in over 2 s, as long as the scroll to the right end takes.
    EXPECT_EQ(line->animation("strokeEnd")->duration, 2);

    // The line runs from the left edge at the first point's height through every point to the
    // right end of the content at the last point's height.
    const auto& elements = line->path().elements();
    // 26 = one element at the left edge, 24 points, and one element at x = 960.
    ASSERT_EQ(elements.size(), 26u);
    EXPECT_EQ(elements.front().points[0], (kit::Point{0, plot->xPoints[0].y}));
    // Element 5 is point 4 because element 0 is the left-edge start.
    EXPECT_EQ(elements[5].points[0], (kit::Point{plot->xPoints[4].x, plot->xPoints[4].y}));
    EXPECT_EQ(elements.back().points[0], (kit::Point{3 * kWidth, plot->xPoints[23].y}));
    // One circle of diameter 10 per point.
    const kit::Rect lastCircle = [&] {
        kit::Path circle;
        const kit::Point centre{plot->xPoints[23].x, plot->xPoints[23].y};
        circle.moveTo({centre.x + 5, centre.y});
        circle.addArc(centre, 5, 0, 2 * 3.141592653589793, kit::ArcDirection::Clockwise);
        return circle.boundingBox();
    }();
    EXPECT_EQ(lastCircle.size, (kit::Size{10, 10}));
    // Only the centre is checked for containment, which shows that the points path reaches the
    // last point but not the circle's exact shape.
    EXPECT_TRUE(points->path().boundingBox().contains(lastCircle.center()));
}

TEST_F(KDLineGraphViewTest, RedrawingReplacesTheScrollViewAndTheAxes) {
    fill([](int k) { return k * 10; });
    graph->setupTheView();
    // The first scroll view is kept to check that later setups detach it.
    auto first = graph->myScrollView;
    graph->setupTheView();
    graph->setupTheView();

    EXPECT_FALSE(first->superview());
    int scrollViews = 0;
    // Three setups must leave exactly one scroll view, the newest.
    for (const auto& subview : graph->subviews()) {
        if (std::dynamic_pointer_cast<kit::ScrollView>(subview)) ++scrollViews;
    }
    EXPECT_EQ(scrollViews, 1);
    // One y axis on the graph's own layer, one x axis, one line and one point layer.
    EXPECT_EQ(shapes(*graph->layer()).size(), 1u);
    EXPECT_EQ(shapes(*graph->myScrollView->layer()).size(), 3u);
    EXPECT_EQ(axisLabels().size(), 24u);
    EXPECT_EQ(targets().size(), 24u);
}

TEST_F(KDLineGraphViewTest, TappingAPointShowsItsLabelAboveIt) {
    fill([](int k) { return k * 40; });
    graph->setupTheView();
    // Lets the scroll finish, so the popover's spot is taken at the final content offset.
    env.runFor(2);

    // Button 20 is slot 20, whose label is "v21" because fill numbers the labels from 1.
    auto button = targets()[20];
    ASSERT_TRUE(kit::Interaction::tap(button));
    auto popovers = kit::Popover::popoversIn(root);
    ASSERT_EQ(popovers.size(), 1u);
    auto label = std::dynamic_pointer_cast<kit::Label>(popovers[0]->contentView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "v21");
    EXPECT_EQ(label->textColor(), kit::Color::whiteColor());
    EXPECT_EQ(label->textAlignment(), kit::TextAlignment::Center);
    EXPECT_EQ(label->font(), kit::Font::named("TrebuchetMS", 18));
    // Sized to fit, then 5 wider.
    const kit::Size fitted = label->sizeThatFits({0, 0});
    EXPECT_EQ(label->frame().width(), fitted.width + 5);
    // The popover points 15 above the point's centre, in the scrolled content.
    const kit::Point spot = graph->myScrollView->convertPointTo(
        {button->frame().midX(), button->frame().midY() - 15}, nullptr);
    EXPECT_EQ(popovers[0]->arrowPoint(), spot);
}

TEST_F(KDLineGraphViewTest, TapOnAPointWithoutALabelShowsNothing) {
    fill([](int k) { return k * 40; });
    // Only 10 labels remain, so button 22 has none; the tap must log and show no popover.
    plot->plottingPointsLabels.resize(10);
    graph->setupTheView();
    env.runFor(2);

    // Collects log output while the object lives, so the message from the tap below can be
    // checked.
    kit::LogCapture log;
    ASSERT_TRUE(kit::Interaction::tap(targets()[22]));
    EXPECT_TRUE(log.contains("plotting label is not available for this point"));
    EXPECT_TRUE(kit::Popover::popoversIn(root).empty());
}

}  // namespace
