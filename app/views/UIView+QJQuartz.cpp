/*
 * Each operation fetches the current graphics context and returns at once when there is none.
 * Otherwise it starts a fresh path, builds one shape and draws it with a single FillStroke or
 * Stroke call. Calling beginPath before each shape drops any leftover path, so consecutive shapes
 * never join. Point lists go through drawThrough, and the rounded rectangle is built as a
 * standalone kit::Path by pathwithFrame_withRadius and then added to the context.
 */
#include <numbers>

#include "app/views/UIView+QJQuartz.h"
#include "kit/render/GraphicsContext.h"

namespace {

using kit::DrawMode;
using kit::GraphicsContext;

// The context of the pass under way; nullptr outside one, where every operation is a no-op.
GraphicsContext* context() { return GraphicsContext::current(); }

// Moves to the first point and adds a line to each later point in order; the path is never closed
// here, so no segment back to the first point is added.
void drawThrough(const std::vector<kit::Point>& points, DrawMode mode) {
    GraphicsContext* cg = context();
    // A single point gives only a moveTo with no segments.
    if (!cg || points.empty()) return;
    cg->beginPath();
    cg->moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) cg->lineTo(points[i]);
    cg->drawPath(mode);
}

}  // namespace

void QJQuartz::drawRectangle(const kit::Rect& rect) {
    GraphicsContext* cg = context();
    if (!cg) return;
    cg->beginPath();
    cg->addRect(rect);
    cg->drawPath(DrawMode::FillStroke);
}

void QJQuartz::drawRectangle_withRadius(const kit::Rect& rect, double radius) {
    GraphicsContext* cg = context();
    if (!cg) return;
    cg->beginPath();
    cg->addPath(pathwithFrame_withRadius(rect, radius));
    cg->drawPath(DrawMode::FillStroke);
}

void QJQuartz::drawPolygon(const std::vector<kit::Point>& points) {
    drawThrough(points, DrawMode::FillStroke);
}

void QJQuartz::drawCircleWithCenter_radius(kit::Point center, double radius) {
    GraphicsContext* cg = context();
    if (!cg) return;
    // On a y-down screen, angle -π/2 points straight up, and sweeping a full 2π ends back at the
    // top.
    constexpr double top = -std::numbers::pi / 2;
    cg->beginPath();
    cg->addArc(center, radius, top, top + 2 * std::numbers::pi, kit::ArcDirection::Clockwise);
    // Joining the end to the start makes the outline one continuous closed loop.
    cg->closePath();
    cg->drawPath(DrawMode::FillStroke);
}

void QJQuartz::drawCurveFrom_to_controlPoint1_controlPoint2(kit::Point from, kit::Point to,
                                                            kit::Point controlPoint1,
                                                            kit::Point controlPoint2) {
    GraphicsContext* cg = context();
    if (!cg) return;
    cg->beginPath();
    cg->moveTo(from);
    cg->curveTo(controlPoint1, controlPoint2, to);
    cg->drawPath(DrawMode::Stroke);
}

void QJQuartz::drawArcFromCenter_radius_startAngle_endAngle_clockwise(kit::Point center,
                                                                      double radius,
                                                                      double startAngle,
                                                                      double endAngle,
                                                                      kit::ArcDirection direction) {
    GraphicsContext* cg = context();
    if (!cg) return;
    cg->beginPath();
    cg->addArc(center, radius, startAngle, endAngle, direction);
    cg->drawPath(DrawMode::Stroke);
}

void QJQuartz::drawSectorFromCenter_radius_startAngle_endAngle_clockwise(
    kit::Point center, double radius, double startAngle, double endAngle,
    kit::ArcDirection direction) {
    GraphicsContext* cg = context();
    if (!cg) return;
    cg->beginPath();
    // Starting at the centre adds a line out to the arc's start; closePath then adds the line back
    // from the arc's end.
    cg->moveTo(center);
    cg->addArc(center, radius, startAngle, endAngle, direction);
    cg->closePath();
    cg->drawPath(DrawMode::FillStroke);
}

void QJQuartz::drawLineFrom_to(kit::Point from, kit::Point to) {
    drawThrough({from, to}, DrawMode::Stroke);
}

void QJQuartz::drawLines(const std::vector<kit::Point>& points) {
    drawThrough(points, DrawMode::Stroke);
}

kit::Path QJQuartz::pathwithFrame_withRadius(const kit::Rect& frame, double radius) {
    const double x = frame.x(), y = frame.y();
    const double x2 = x + frame.width(), y2 = y + frame.height();
    const double r = radius;
    kit::Path path;
    // A zero or negative radius gives four straight edges with no arcs.
    if (r <= 0) {
        path.moveTo({x, y});
        path.lineTo({x2, y});
        path.lineTo({x2, y2});
        path.lineTo({x, y2});
        path.closeSubpath();
        return path;
    }
    // Each edge stops r short of its corner, and each addArcToPoint turns the corner with an arc
    // tangent to both edges; e.g. frame {0,0,100,50} with r 10 runs the top edge from (10,0) to
    // (90,0), then arcs to (100,10).
    path.moveTo({x + r, y});
    path.lineTo({x2 - r, y});
    path.addArcToPoint({x2, y}, {x2, y + r}, r);
    path.lineTo({x2, y2 - r});
    path.addArcToPoint({x2, y2}, {x2 - r, y2}, r);
    path.lineTo({x + r, y2});
    path.addArcToPoint({x, y2}, {x, y2 - r}, r);
    path.lineTo({x, y + r});
    // The last arc ends back at (x + r, y), where the path began.
    path.addArcToPoint({x, y}, {x + r, y}, r);
    path.closeSubpath();
    return path;
}
