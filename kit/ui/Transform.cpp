/*
 * Builds and combines 2-D affine transforms stored as six numbers; concatenating applies this
 * transform first and the argument second, and the decomposition reads scale and angle back from
 * transforms built with fromComponents.
 */
#include "kit/ui/Transform.h"

#include <algorithm>
#include <cmath>

namespace kit {

Transform Transform::rotation(double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    return {cs, sn, -sn, cs, 0, 0};
}

Transform Transform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

Transform Transform::translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

Transform Transform::fromComponents(double sx, double sy, double angle, double tx, double ty) {
    // Scale comes first, then rotation; the translation is set directly because it applies last.
    // Example: scale(2, 3) and any angle give scaleX 2, determinant 6 and scaleY 3.
    Transform t = scale(sx, sy).concatenating(rotation(angle));
    t.tx = tx;
    t.ty = ty;
    return t;
}

Transform Transform::concatenating(const Transform& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

Transform Transform::inverted() const {
    const double det = a * d - b * c;
    // A zero or non-finite determinant returns the identity instead of dividing; scale(0, 1), for
    // instance, has determinant 0.
    if (det == 0 || !std::isfinite(det)) return {};
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect Transform::applyToRect(const Rect& r) const {
    const Point corners[] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}),
                             apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
    return boundingRect(corners);
}

double Transform::rotationAngle() const { return std::atan2(b, a); }

double Transform::scaleX() const { return std::hypot(a, b); }

double Transform::scaleY() const {
    // The sign of the determinant tells a mirrored y axis apart from a rotation.
    const double sx = scaleX();
    // A zero first column leaves nothing to divide by, so the second column's length is used and
    // its sign is lost.
    if (sx == 0) return std::hypot(c, d);
    return (a * d - b * c) / sx;
}

}  // namespace kit
