/*
 * Draws plots as a line graph on a scroll view whose content is three frame widths wide.
 * setupTheView replaces the scroll view and calls drawPlotWithPlot for each added plot. That call
 * first runs drawXLabels, which resets the plot's xPoints and lays out the slot labels. It then
 * runs drawPlot, which places the values into those points, strokes the line, circles and axes,
 * and adds one tap button per slot. Each button reaches clicked through a weak pointer.
 * xAxisValues and yAxisRange are read when drawing happens, so they must be set before
 * setupTheView.
 */
#include "device/history/KDLineGraphView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/core/Log.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Label.h"
#include "kit/ui/Popover.h"

namespace {

// The value as it is drawn: held inside 0...range so that no count leaves the graph, and 0 for
// every value when there is no usable range.
double drawnValue(const kit::Value& value, double range) {
    // E.g. with range 24, a value of 30 draws at 24 and -2 draws at 0; a range of 0, below 0, NaN
    // or infinite draws everything at 0.
    if (!(range > 0) || !std::isfinite(range)) return 0;
    const double number = kit::doubleValue(value);
    // A NaN would come back unchanged from clamp, so it is drawn at 0 here instead.
    if (std::isnan(number)) return 0;
    return std::clamp(number, 0.0, range);
}

std::shared_ptr<kit::ShapeLayer> axisLayer(kit::Path path) {
    auto layer = kit::ShapeLayer::create();
    layer->setPath(std::move(path));
    layer->setLineWidth(2);
    layer->setLineCap(kit::LineCap::Round);
    layer->setStrokeColor(kit::Color::whiteColor());
    layer->setFillColor(kit::Color::clear());
    return layer;
}

// A clear shape layer of the plot over the scroll view's bounds.
std::shared_ptr<kit::ShapeLayer> plotLayer(const kit::Rect& frame, kit::Path path, double z,
                                           double lineWidth) {
    auto layer = kit::ShapeLayer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(kit::Color::clear());
    layer->setPath(std::move(path));
    layer->setLineWidth(lineWidth);
    layer->setZPosition(z);
    return layer;
}

// Growing strokeEnd from 0 to 1 makes the path appear drawn from its start over `duration`
// seconds.
void animateStroke(kit::Layer& layer, double duration) {
    kit::BasicAnimation animation("strokeEnd");
    animation.fromValue = 0.0;
    animation.toValue = 1.0;
    animation.duration = duration;
    layer.addAnimation(animation, "strokeEnd");
}

}  // namespace

// Keeps the plot so clicked can reach its point labels from the tapped button alone.
KDPointButton::KDPointButton(const kit::Rect& frame, std::shared_ptr<KDPlot> plot)
    : kit::Button(frame, kit::ButtonType::Custom), plot_(std::move(plot)) {}

KDLineGraphView::KDLineGraphView(const kit::Rect& frame) : kit::View(frame) { loadDefaultTheme(); }

void KDLineGraphView::loadDefaultTheme() {
    const kit::Color grey = kit::Color::rgba(0.48, 0.48, 0.49, 0.4);
    themeAttributes = {
        {std::string(kXAxisLabelColorKey), kit::Color::whiteColor()},
        {std::string(kXAxisLabelFontKey), kit::Font::named("TrebuchetMS", 10)},
        {std::string(kYAxisLabelColorKey), grey},
        {std::string(kYAxisLabelFontKey), kit::Font::named("TrebuchetMS", 10)},
        {std::string(kYAxisLabelSideMarginsKey), 10.0},
        {std::string(kPlotBackgroundLineColorKye), grey},
    };
}

void KDLineGraphView::addPlot(std::shared_ptr<KDPlot> plot) {
    if (plot) plots_.push_back(std::move(plot));
}

// E.g. a frame 200 high leaves 170 for the plot above the 30-point label row.
double KDLineGraphView::plotAreaHeight() const { return frame().height() - kXAxisLabelHeight; }

double KDLineGraphView::slotWidth() const {
    if (xAxisValues.empty()) return 0;
    // Slots share the whole scrolling content, three frame widths: width 320 with 24 values gives
    // 960 / 24 = 40 per slot.
    return (3 * frame().width() - leftMarginToLeave_) / static_cast<double>(xAxisValues.size());
}

void KDLineGraphView::setupTheView() {
    // Dropping the old scroll view takes its labels, buttons, x axis and plot layers with it.
    if (myScrollView) myScrollView->removeFromSuperview();
    const double width = frame().width();
    const double height = frame().height();
    myScrollView = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, width, height});
    myScrollView->setShowsHorizontalScrollIndicator(false);
    myScrollView->setBounces(false);
    myScrollView->setContentSize({3 * width, height});
    addSubview(myScrollView);
    for (const auto& plot : plots_) drawPlotWithPlot(plot);
}

void KDLineGraphView::drawPlotWithPlot(const std::shared_ptr<KDPlot>& plot) {
    if (!plot || !myScrollView) return;
    myScrollView->setContentOffset({0, 0});
    drawXLabels(*plot);
    drawPlot(plot);
    // The newest slots are at the end: the last third of the content ends up in view.
    auto scrollView = myScrollView;
    // E.g. a width of 320 scrolls to 640, showing content from 640 to 960.
    const double offset = 2 * frame().width();
    // Captures the scroll view itself, so the animation moves this drawing's scroll view even if
    // myScrollView is replaced meanwhile.
    kit::View::animate(kScrollAnimationDuration, [scrollView, offset] {
        scrollView->setContentOffset({offset, 0});
    });
}

void KDLineGraphView::drawXLabels(KDPlot& plot) {
    const std::size_t count = xAxisValues.size();
    // Resets to one zero point per slot before any early return, so a redraw never keeps the
    // positions of an earlier drawing; drawPlot indexes slots in this vector.
    plot.xPoints.assign(count, KDPoint{});
    if (!myScrollView || count == 0) return;
    const double step = slotWidth();
    const double top = plotAreaHeight();
    const kit::Font font =
        themeValue(themeAttributes, kXAxisLabelFontKey, kit::Font::named("TrebuchetMS", 10));
    const kit::Color color =
        themeValue(themeAttributes, kXAxisLabelColorKey, kit::Color::whiteColor());
    for (std::size_t i = 0; i < count; ++i) {
        const auto start = static_cast<float>(leftMarginToLeave_ + static_cast<double>(i) * step);
        // With step 40, slot 2 starts at 80 and its point sits at 100; y stays 0 until drawPlot
        // places a value there.
        plot.xPoints[i] = {static_cast<float>(std::trunc(start) + step / 2), 0};
        auto label = std::make_shared<kit::Label>(kit::Rect{start, top, step, kXAxisLabelHeight});
        label->setBackgroundColor(kit::Color::clear());
        label->setFont(font);
        label->setTextColor(color);
        label->setTextAlignment(kit::TextAlignment::Center);
        // The label shows the second half of the pair; the first half is the key that plotting
        // values are matched against.
        label->setText(kit::describe(xAxisValues[i].second));
        myScrollView->addSubview(label);
    }
}

void KDLineGraphView::drawPlot(const std::shared_ptr<KDPlot>& plot) {
    if (!plot || !myScrollView) return;
    const double top = plotAreaHeight();
    const double contentWidth = 3 * frame().width();
    auto& points = plot->xPoints;

    kit::logf("%f", yAxisRange / 24);
    for (const auto& [key, value] : plot->plottingValues) {
        // Keys matching no x-axis entry give -1 and are skipped; a later value for the same slot
        // overwrites an earlier one.
        const int slot = getIndexForValue_forPlot(key, *plot);
        if (slot < 0 || static_cast<std::size_t>(slot) >= points.size()) continue;
        KDPoint& point = points[static_cast<std::size_t>(slot)];
        // Only slots that get a value are rounded up: with step 40.5, slot 1's 60.25 becomes 61.
        point.x = std::ceil(point.x);
        const double drawn = drawnValue(value, yAxisRange);
        // E.g. a plot height of 170, range 24 and value 12 give 85, then 75 after the 10-point
        // lift; value 0 sits 10 above the x axis.
        const double y = yAxisRange > 0 ? top - top * drawn / yAxisRange : top;
        point.y = static_cast<float>(std::ceil(y) - kPointLift);
    }

    kit::Path line;
    kit::Path circles;
    if (!points.empty()) {
        // The line runs from the left margin to the content's right edge, at the heights of the
        // end points; slots without a value sit at y 0, the top.
        line.moveTo({leftMarginToLeave_, points.front().y});
        for (const KDPoint& point : points) {
            const kit::Point centre{point.x, point.y};
            kit::logf("%lf,%lf", centre.x, centre.y);
            line.lineTo(centre);
            // Moving to each circle's rightmost point before drawing its arc keeps the circles
            // separate, with no segment joining them.
            circles.moveTo({centre.x + kPointDiameter / 2, centre.y});
            circles.addArc(centre, kPointDiameter / 2, 0, 2 * std::numbers::pi,
                           kit::ArcDirection::Clockwise);
            circles.closeSubpath();
        }
        line.lineTo({contentWidth, points.back().y});
    }

    const kit::Rect area = myScrollView->bounds();
    // A stroke width that is not a double falls back to 2; a width of 2.7 is truncated to 2.
    const double strokeWidth =
        std::trunc(themeValue(plot->plotThemeAttributes, kPlotStrokeWidthKey, 2.0));

    // The layers take the scroll view's size at origin 0, so the paths stay in content
    // coordinates.
    const kit::Rect frame{0, 0, area.width(), area.height()};
    const KDTheme& theme = plot->plotThemeAttributes;
    auto lineLayer = plotLayer(frame, std::move(line), 1, strokeWidth);
    lineLayer->setStrokeColor(themeValue(theme, kPlotStrokeColorKey, kit::Color::whiteColor()));
    lineLayer->setFillColor(kit::Color::clear());
    auto pointLayer = plotLayer(frame, std::move(circles), 2, strokeWidth);
    pointLayer->setFillColor(themeValue(theme, kPlotPointFillColorKey, kit::Color::whiteColor()));
    pointLayer->setStrokeColor(
        themeValue(theme, kPlotPointFillBorderColorKey, kit::Color::rgba(1, 1, 1, 0.4)));

    // The axes of an earlier drawing give way to this one's: the y axis lives on the graph's own
    // layer, which outlives every scroll view.
    if (yAxisLayer_) yAxisLayer_->removeFromSuperlayer();
    if (xAxisLayer_) xAxisLayer_->removeFromSuperlayer();
    kit::Path yAxis;
    yAxis.moveTo({0, top});
    yAxis.lineTo({0, 0});
    yAxisLayer_ = axisLayer(std::move(yAxis));
    layer()->addSublayer(yAxisLayer_);
    kit::Path xAxis;
    xAxis.moveTo({0, top});
    xAxis.lineTo({contentWidth, top});
    xAxisLayer_ = axisLayer(std::move(xAxis));
    // The x axis spans all the content on the scroll view's layer, so it scrolls with the points.
    myScrollView->layer()->addSublayer(xAxisLayer_);

    myScrollView->layer()->addSublayer(lineLayer);
    myScrollView->layer()->addSublayer(pointLayer);

    animateStroke(*lineLayer, kLineAnimationDuration);
    animateStroke(*yAxisLayer_, kAxisAnimationDuration);
    animateStroke(*xAxisLayer_, kAxisAnimationDuration);

    myScrollView->setBackgroundColor(kit::Color::clear());
    // Buttons hold only a weak pointer to the graph, so they never keep it alive; if the graph is
    // not owned by a shared_ptr, the pointer is empty and taps do nothing.
    std::weak_ptr<kit::View> weakSelf = weak_from_this();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const KDPoint& point = points[i];
        auto button = std::make_shared<KDPointButton>(
            kit::Rect{point.x - kTapTargetSize / 2, point.y - kTapTargetSize / 2, kTapTargetSize,
                      kTapTargetSize},
            plot);
        button->setBackgroundColor(kit::Color::clear());
        // The tag is the slot index, which clicked uses to pick the point's label.
        button->setTag(static_cast<int>(i));
        button->addAction(
            [weakSelf](kit::Control& sender) {
                if (auto self = std::static_pointer_cast<KDLineGraphView>(weakSelf.lock())) {
                    self->clicked(sender);
                }
            },
            kit::ControlEvent::TouchUpInside);
        myScrollView->addSubview(button);
    }
}

// plot is unused. A key that reads as NaN never matches, since NaN compares unequal to everything.
int KDLineGraphView::getIndexForValue_forPlot(const kit::Value& key, const KDPlot& plot) const {
    (void)plot;
    const double wanted = kit::doubleValue(key);
    for (std::size_t i = 0; i < xAxisValues.size(); ++i) {
        if (kit::doubleValue(xAxisValues[i].first) == wanted) return static_cast<int>(i);
    }
    return -1;
}

void KDLineGraphView::clicked(kit::Control& button) {
    auto* target = dynamic_cast<KDPointButton*>(&button);
    const auto& plot = target ? target->associatedPlot() : nullptr;
    const int tag = button.tag();
    // There may be fewer labels than slots, so a tap on a slot without a label, or on a button
    // without a plot, only logs.
    if (!plot || !myScrollView || tag < 0 ||
        static_cast<std::size_t>(tag) >= plot->plottingPointsLabels.size()) {
        kit::log("plotting label is not available for this point");
        return;
    }
    auto label = std::make_shared<kit::Label>(kit::Rect{0, 0, 120, 30});
    label->setBackgroundColor(kit::Color::clear());
    label->setText(plot->plottingPointsLabels[static_cast<std::size_t>(tag)]);
    label->setTextColor(kit::Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setFont(themeValue(plot->plotThemeAttributes, kPlotPointValueFontKey,
                              kit::Font::named("TrebuchetMS", 18)));
    // The 120 x 30 frame only seeds sizeToFit; the fitted width then gets 5 points of slack.
    label->sizeToFit();
    kit::Rect frame = label->frame();
    frame.size.width += 5;
    label->setFrame(frame);
    const kit::Rect targetFrame = button.frame();
    // Anchored 15 points above the button's centre, in the scroll view's content coordinates where
    // the button lives.
    kit::Popover::showAtPoint({targetFrame.midX(), targetFrame.midY() - 15}, myScrollView, label);
}
