#pragma once
// A 2-D affine transform as views and layers use it, with the y axis pointing down: a positive
// rotation turns clockwise on screen. A point maps to (a*x + c*y + tx, b*x + d*y + ty).
#include "kit/core/Geometry.h"

namespace kit {

struct Transform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static Transform identity() { return {}; }
    static Transform rotation(double angle);
    static Transform scale(double sx, double sy);
    static Transform translation(double tx, double ty);
    // Scale, then rotation, then translation: the form the decomposition below answers.
    static Transform fromComponents(double sx, double sy, double angle, double tx, double ty);

    // `other` applied after this transform.
    Transform concatenating(const Transform& other) const;
    Transform rotated(double angle) const { return rotation(angle).concatenating(*this); }
    Transform scaled(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
    Transform translated(double dx, double dy) const {
        return translation(dx, dy).concatenating(*this);
    }
    // The identity when this transform cannot be inverted.
    Transform inverted() const;

    bool isIdentity() const { return *this == Transform{}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A vector: the translation does not apply.
    Point applyToVector(Point v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // The smallest rectangle holding the transformed rectangle.
    Rect applyToRect(const Rect& r) const;

    // Decomposition for transforms made of scale, rotation and translation (no skew).
    double rotationAngle() const;
    double scaleX() const;
    double scaleY() const;

    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace kit
