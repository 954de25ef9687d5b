#pragma once
// Drawing operations for views that draw themselves. Each one draws into the current graphics
// context (the drawing pass under way) with that context's colours and line settings, and does
// nothing outside a drawing pass.
#include <vector>

#include "kit/core/Geometry.h"
#include "kit/core/Path.h"

struct QJQuartz {
    // Filled and outlined.
    static void drawRectangle(const kit::Rect& rect);
    // Filled and outlined; square corners when the radius is 0 or less.
    static void drawRectangle_withRadius(const kit::Rect& rect, double radius);
    // From the first point through the others, not closed; filled and outlined. An empty list
    // draws nothing.
    static void drawPolygon(const std::vector<kit::Point>& points);
    // A full circle from the top, closed; filled and outlined.
    static void drawCircleWithCenter_radius(kit::Point center, double radius);
    // A cubic curve, outlined.
    static void drawCurveFrom_to_controlPoint1_controlPoint2(kit::Point from, kit::Point to,
                                                             kit::Point controlPoint1,
                                                             kit::Point controlPoint2);
    // An arc, outlined; Clockwise runs as a clock's hands do on screen.
    static void drawArcFromCenter_radius_startAngle_endAngle_clockwise(kit::Point center,
                                                                       double radius,
                                                                       double startAngle,
                                                                       double endAngle,
                                                                       kit::ArcDirection direction);
    // A pie sector: centre, out to the arc, along it and back; filled and outlined.
    static void drawSectorFromCenter_radius_startAngle_endAngle_clockwise(
        kit::Point center, double radius, double startAngle, double endAngle,
        kit::ArcDirection direction);
    // A straight line, outlined.
    static void drawLineFrom_to(kit::Point from, kit::Point to);
    // A polyline through the points, outlined. An empty list draws nothing.
    static void drawLines(const std::vector<kit::Point>& points);

    // A closed rounded-rectangle path, each corner a tangent arc of the radius between its two
    // edges; a plain four-corner rectangle when the radius is 0 or less.
    static kit::Path pathwithFrame_withRadius(const kit::Rect& frame, double radius);
};
