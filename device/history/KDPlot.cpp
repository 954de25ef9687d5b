/*
 * Builds each plot with its default theme already loaded, so a graph can draw a fresh KDPlot
 * without setting any key. loadDefaultTheme replaces the whole theme map, which drops any custom
 * keys.
 */
#include "device/history/KDPlot.h"

KDPlot::KDPlot() { loadDefaultTheme(); }

void KDPlot::loadDefaultTheme() {
    plotThemeAttributes = {
        {std::string(kPlotFillColorKey), kit::Color::rgba(0.47, 0.75, 0.78, 0.5)},
        {std::string(kPlotStrokeWidthKey), 2.0},
        {std::string(kPlotStrokeColorKey), kit::Color::whiteColor()},
        {std::string(kPlotPointFillColorKey), kit::Color::whiteColor()},
        {std::string(kPlotPointFillBorderColorKey), kit::Color::rgba(1, 1, 1, 0.4)},
        {std::string(kPlotPointValueFontKey), kit::Font::named("TrebuchetMS", 18)},
    };
}
