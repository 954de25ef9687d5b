#pragma once
// A line graph over a fixed set of x-axis slots, drawn inside a horizontal scroll view whose
// content is three times as wide as the graph. Each drawing lays the slot labels along the
// bottom 30 points, animates the axes and the lines in, scrolls to the last third of the
// content, and puts a tap target on every point that shows the point's label in a popover.
//
// Geometry: W is the graph's width, H its height, A = H - 30 the plot area's height, n the
// number of x-axis values and step = 3W / n. Slot i's label spans (i * step, A, step, 30); its
// point sits at x = whole part of (i * step) + step / 2, rounded up once a value is placed
// there, and y = ceil(A - A * value / yAxisRange) - 10. Slots without a value keep y = 0.
//
// Values below 0 are drawn at 0 and values above the range (or not finite) at the range, so
// every point stays in the graph; without a positive range every value is drawn at 0.
//
// Callers set the x-axis values, the range and the plots, then call setupTheView. Main thread
// only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/history/KDPlot.h"
#include "kit/core/Value.h"
#include "kit/ui/Button.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

// A point's tap target: tagged with its slot and tied to its plot ("kAssociatedPlotObject").
class KDPointButton : public kit::Button {
public:
    KDPointButton(const kit::Rect& frame, std::shared_ptr<KDPlot> plot);
    const std::shared_ptr<KDPlot>& associatedPlot() const { return plot_; }

private:
    std::shared_ptr<KDPlot> plot_;
};

class KDLineGraphView : public kit::View {
public:
    static constexpr double kXAxisLabelHeight = 30;
    static constexpr double kPointLift = 10;
    static constexpr double kPointDiameter = 10;
    static constexpr double kTapTargetSize = 40;
    static constexpr double kLineAnimationDuration = 2;
    static constexpr double kAxisAnimationDuration = 0.5;
    static constexpr double kScrollAnimationDuration = 2;

    // Loads the default graph theme.
    explicit KDLineGraphView(const kit::Rect& frame = {});

    // Sets the default graph theme: white x-axis labels in TrebuchetMS 10.
    void loadDefaultTheme();

    // One entry per slot, in slot order: the slot's key (its number as text) and its label.
    std::vector<std::pair<kit::Value, kit::Value>> xAxisValues;
    // The value drawn at the top of the plot area (before the lift of every point).
    double yAxisRange = 0;
    // Suffix of y-axis label texts; this graph draws none.
    std::string yAxisSuffix;
    KDTheme themeAttributes;
    // The scroll view of the latest drawing; replaced by every setupTheView.
    std::shared_ptr<kit::ScrollView> myScrollView;

    const std::vector<std::shared_ptr<KDPlot>>& plots() const { return plots_; }
    // Appends the plot (none is ignored; no duplicate check).
    void addPlot(std::shared_ptr<KDPlot> plot);

    // Replaces the scroll view with a new one and draws every plot on it.
    void setupTheView();
    // Draws one plot: labels, line, points and tap targets, then scrolls to the last third.
    void drawPlotWithPlot(const std::shared_ptr<KDPlot>& plot);
    // Gives the plot a fresh point per slot and lays the slot labels out.
    void drawXLabels(KDPlot& plot);
    // Places the plot's values, then draws the axes, the line, the points and the tap targets.
    void drawPlot(const std::shared_ptr<KDPlot>& plot);

    // The index of the first x-axis entry whose key has the numeric value of `key` (both read as
    // numbers, so 5 matches "5"); -1 when none does.
    int getIndexForValue_forPlot(const kit::Value& key, const KDPlot& plot) const;

    // A tap target's action: shows the label of its slot in a popover above its point.
    void clicked(kit::Control& button);

    // The axis layers of the latest drawing (the y axis stays on the graph's own layer while the
    // content scrolls); none before the first drawing.
    const std::shared_ptr<kit::ShapeLayer>& yAxisLayer() const { return yAxisLayer_; }
    const std::shared_ptr<kit::ShapeLayer>& xAxisLayer() const { return xAxisLayer_; }

    // The plot area's height and the width of one slot for the current frame and x-axis values.
    double plotAreaHeight() const;
    double slotWidth() const;

private:
    std::vector<std::shared_ptr<KDPlot>> plots_;
    // Left margin of the plot area in content coordinates; no y-axis labels are drawn, so 0.
    double leftMarginToLeave_ = 0;
    std::shared_ptr<kit::ShapeLayer> yAxisLayer_;
    std::shared_ptr<kit::ShapeLayer> xAxisLayer_;
};
