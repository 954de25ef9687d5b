/*
 * Builds a Path as a list of elements while tracking the current point and the start of the open
 * subpath. Drawing calls made with no current point begin a subpath instead of failing: lines and
 * arcs start at their own first point, and curves start at their first control point. Tangent arcs
 * are worked out here into a centre, a radius and two angles, then stored as ordinary arc
 * elements. boundingBox reads the elements back, measuring arcs by their end points and by the
 * quadrant points they sweep through.
 */
#include "kit/core/Path.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace kit {

namespace {

// Angles grow from the +x axis; with y down, a growing angle turns clockwise on screen.
Point pointOnCircle(Point center, double radius, double angle) {
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

}  // namespace

void Path::moveTo(Point p) {
    elements_.push_back({Kind::MoveTo, {p}});
    current_ = p;
    subpathStart_ = p;
}

// With no current point, a line has nowhere to start, so it only opens a subpath at p.
void Path::lineTo(Point p) {
    if (!current_) {
        moveTo(p);
        return;
    }
    elements_.push_back({Kind::LineTo, {p}});
    current_ = p;
}

void Path::curveTo(Point control1, Point control2, Point end) {
    // With no current point, the curve starts at its first control point.
    if (!current_) moveTo(control1);
    elements_.push_back({Kind::CurveTo, {control1, control2, end}});
    current_ = end;
}

void Path::quadCurveTo(Point control, Point end) {
    if (!current_) moveTo(control);
    elements_.push_back({Kind::QuadCurveTo, {control, end}});
    current_ = end;
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle,
                  ArcDirection direction) {
    Point start = pointOnCircle(center, radius, startAngle);
    // Opens the subpath at the arc's start, exactly as moveTo would, so closeSubpath returns
    // there.
    if (!current_) {
        elements_.push_back({Kind::MoveTo, {start}});
        subpathStart_ = start;
    } else if (*current_ != start) {
        elements_.push_back({Kind::LineTo, {start}});
    }
    Element arc{Kind::Arc, {center}};
    arc.radius = radius;
    arc.startAngle = startAngle;
    arc.endAngle = endAngle;
    arc.direction = direction;
    elements_.push_back(arc);
    // The current point becomes the arc's end, so later elements continue from it.
    current_ = pointOnCircle(center, radius, endAngle);
}

void Path::addArcToPoint(Point t1, Point t2, double radius) {
    if (!current_) {
        moveTo(t1);
        return;
    }
    Point p0 = *current_;
    double ax = p0.x - t1.x, ay = p0.y - t1.y;
    double bx = t2.x - t1.x, by = t2.y - t1.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // A zero radius or an edge of zero length leaves no corner to round, so a plain line to the
    // corner is drawn.
    if (radius <= 0 || la == 0 || lb == 0) {
        lineTo(t1);
        return;
    }
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    double cross = ax * by - ay * bx;
    if (std::abs(cross) < 1e-12) {  // collinear: the corner is a straight line
        lineTo(t1);
        return;
    }
    double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double theta = std::acos(cosTheta);       // angle at the corner
    // For a right angle, theta is π/2 and tan(π/4) is 1, so with radius 10 each tangent point lies
    // 10 from the corner and the centre lies 10/sin(π/4) ≈ 14.14 from it.
    double d = radius / std::tan(theta / 2);  // distance from the corner to each tangent point
    Point tangentA{t1.x + ax * d, t1.y + ay * d};
    Point tangentB{t1.x + bx * d, t1.y + by * d};
    // The centre lies on the bisector, at radius / sin(theta / 2) from the corner.
    double mx = ax + bx, my = ay + by;
    // lm is nonzero here because the edges are not collinear.
    double lm = std::hypot(mx, my);
    double h = radius / std::sin(theta / 2);
    Point center{t1.x + mx / lm * h, t1.y + my / lm * h};
    double start = std::atan2(tangentA.y - center.y, tangentA.x - center.x);
    double end = std::atan2(tangentB.y - center.y, tangentB.x - center.x);
    // Turning from the first edge to the second: a positive cross product (y down) turns
    // counter-clockwise on screen, so the arc runs clockwise around its centre.
    ArcDirection direction = cross > 0 ? ArcDirection::CounterClockwise : ArcDirection::Clockwise;
    // The line is skipped when the path already stands on the first tangent point.
    if (*current_ != tangentA) lineTo(tangentA);
    addArc(center, radius, start, end, direction);
}

void Path::addRect(const Rect& rect) {
    moveTo(rect.origin);
    lineTo({rect.maxX(), rect.minY()});
    lineTo({rect.maxX(), rect.maxY()});
    lineTo({rect.minX(), rect.maxY()});
    closeSubpath();
}

void Path::closeSubpath() {
    // With no subpath there is nothing to close; otherwise the pen goes back to the subpath's
    // start.
    if (!current_) return;
    elements_.push_back({Kind::Close, {}});
    current_ = subpathStart_;
}

Rect Path::boundingBox() const {
    // Starts with an inverted range so the first point sets every bound; an empty path keeps it
    // inverted and yields an empty rect.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    auto add = [&](Point p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    };
    for (const Element& e : elements_) {
        if (e.kind != Kind::Arc) {
            for (Point p : e.points) add(p);
            continue;
        }
        Point c = e.points[0];
        add(pointOnCircle(c, e.radius, e.startAngle));
        add(pointOnCircle(c, e.radius, e.endAngle));
        // Quadrant points the arc passes through.
        double from = e.direction == ArcDirection::Clockwise ? e.startAngle : e.endAngle;
        double to = e.direction == ArcDirection::Clockwise ? e.endAngle : e.startAngle;
        const double twoPi = 2 * std::numbers::pi;
        double sweep = std::fmod(to - from, twoPi);
        if (sweep < 0) sweep += twoPi;
        // A span of a full turn or more covers every quadrant point.
        if (std::abs(e.endAngle - e.startAngle) >= twoPi) sweep = twoPi;
        // Tests 0, π/2, …, 7π/2; each is reduced against from, so repeats only add the same points
        // again.
        for (int q = 0; q < 8; ++q) {
            double a = q * std::numbers::pi / 2;
            double offset = std::fmod(a - from, twoPi);
            if (offset < 0) offset += twoPi;
            if (offset <= sweep) add(pointOnCircle(c, e.radius, a));
        }
    }
    if (minX > maxX) return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace kit
