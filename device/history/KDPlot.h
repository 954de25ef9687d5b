#pragma once
// One line plot of the scrolling line graph (KDLineGraphView): its values by x-axis slot, the
// label each slot's point shows when tapped, the point positions of its latest drawing and its
// drawing theme. Main thread only.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kit/core/Color.h"
#include "kit/core/Value.h"
#include "kit/ui/Font.h"

// A drawing theme: colours, fonts and numbers by key. The graph and its plots share the keys.
using KDThemeValue = std::variant<kit::Color, kit::Font, double>;
using KDTheme = std::map<std::string, KDThemeValue, std::less<>>;

// Graph theme keys (KDLineGraphView::loadDefaultTheme).
inline constexpr std::string_view kXAxisLabelColorKey = "kXAxisLabelColorKey";
inline constexpr std::string_view kXAxisLabelFontKey = "kXAxisLabelFontKey";
inline constexpr std::string_view kYAxisLabelColorKey = "kYAxisLabelColorKey";
inline constexpr std::string_view kYAxisLabelFontKey = "kYAxisLabelFontKey";
inline constexpr std::string_view kYAxisLabelSideMarginsKey = "kYAxisLabelSideMarginsKey";
inline constexpr std::string_view kPlotBackgroundLineColorKye = "kPlotBackgroundLineColorKye";

// Plot theme keys (KDPlot::loadDefaultTheme).
inline constexpr std::string_view kPlotFillColorKey = "kPlotFillColorKey";
inline constexpr std::string_view kPlotStrokeWidthKey = "kPlotStrokeWidthKey";
inline constexpr std::string_view kPlotStrokeColorKey = "kPlotStrokeColorKey";
inline constexpr std::string_view kPlotPointFillColorKey = "kPlotPointFillColorKey";
inline constexpr std::string_view kPlotPointFillBorderColorKey = "kPlotPointFillBorderColorKey";
inline constexpr std::string_view kPlotPointValueFontKey = "kPlotPointValueFontKey";

// The theme's value of `key` when it is there and of type T; `fallback` otherwise.
template <typename T>
T themeValue(const KDTheme& theme, std::string_view key, T fallback) {
    auto it = theme.find(key);
    if (it == theme.end()) return fallback;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return fallback;
}

// A point of a drawing, in the scroll view's content coordinates.
struct KDPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const KDPoint&, const KDPoint&) = default;
};

class KDPlot {
public:
    // One value: the x key naming its slot (a number or its text) and the y value (a number).
    using Entry = std::pair<kit::Value, kit::Value>;

    // A plot with the default plot theme.
    KDPlot();

    // Sets the default plot theme: white line and points, lines 2 wide, the tapped point's label
    // in TrebuchetMS 18.
    void loadDefaultTheme();

    std::vector<Entry> plottingValues;
    // One text per slot, in slot order, shown when the slot's point is tapped.
    std::vector<std::string> plottingPointsLabels;
    // One point per x-axis slot, replaced by the graph each time it draws the plot.
    std::vector<KDPoint> xPoints;
    KDTheme plotThemeAttributes;
};
