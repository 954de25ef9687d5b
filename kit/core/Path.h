#pragma once

#include <optional>
#include <vector>

#include "kit/core/Geometry.h"

// A vector path in view coordinates (y down), as views that draw themselves and shape
// layers use it. Arcs are kept as arcs so that a drawing backend can hand them on exactly.
namespace kit {

enum class ArcDirection { Clockwise, CounterClockwise };

class Path {
public:
    enum class Kind { MoveTo, LineTo, CurveTo, QuadCurveTo, Arc, Close };

    struct Element {
        Kind kind = Kind::MoveTo;
        // MoveTo/LineTo: points[0]; QuadCurveTo: control, end; CurveTo: control 1, control 2, end.
        std::vector<Point> points;
        // Arc only: centre in points[0]. Angles in radians; Clockwise means increasing angle
        // on screen (y down).
        double radius = 0;
        double startAngle = 0;
        double endAngle = 0;
        ArcDirection direction = ArcDirection::Clockwise;

        friend bool operator==(const Element&, const Element&) = default;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    // A circular arc; when the path already has a current point, a straight line joins it to
    // the arc's start first, as a graphics context does.
    void addArc(Point center, double radius, double startAngle, double endAngle,
                ArcDirection direction);
    // A tangent arc: the corner (current point, tangentPoint1, tangentPoint2) rounded with the
    // radius. Adds a line to the first tangent point and an arc element.
    void addArcToPoint(Point tangentPoint1, Point tangentPoint2, double radius);
    void addRect(const Rect& rect);
    void closeSubpath();

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    std::optional<Point> currentPoint() const { return current_; }
    // Smallest rectangle holding every point of the path, arcs included exactly enough for
    // layout (arc extremes at the quadrant points are taken into account).
    Rect boundingBox() const;

    friend bool operator==(const Path& a, const Path& b) { return a.elements_ == b.elements_; }

private:
    std::vector<Element> elements_;
    std::optional<Point> current_;
    std::optional<Point> subpathStart_;
};

}  // namespace kit
