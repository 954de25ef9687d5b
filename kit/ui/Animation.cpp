/*
 * Computes an animation's value at a layer time and interpolates the value types it can animate.
 * valueAt turns layer time into animation time, applies the fill mode outside the active span,
 * splits active time into a pass number and a fraction, eases the fraction through TimingFunction,
 * and hands it to the subclass's valueForProgress. BasicAnimation interpolates between from and
 * to; KeyframeAnimation picks between keyframe values by key times, even spacing or pacing, or
 * follows a Path flattened into a Polyline on each call. For cumulative animations, accumulate
 * shifts each pass by the distance covered in the passes before it.
 */
#include "kit/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

namespace {

// f = 0 gives a and f = 1 gives b; values outside [0, 1], which a timing curve can produce,
// extrapolate.
double lerp(double a, double b, double f) { return a + (b - a) * f; }

Point lerp(Point a, Point b, double f) { return {lerp(a.x, b.x, f), lerp(a.y, b.y, f)}; }

Size lerp(Size a, Size b, double f) {
    return {lerp(a.width, b.width, f), lerp(a.height, b.height, f)};
}

Transform lerp(const Transform& a, const Transform& b, double f) {
    // Interpolate the components, so a half-way rotation is a rotation and not a squashed matrix.
    double ra = a.rotationAngle(), rb = b.rotationAngle();
    // Takes the shorter way round: with ra = 0.1 and rb = 6.0, rb becomes 6.0 - 2π ≈ -0.28, so the
    // turn is about 0.38 back instead of 5.9 forward.
    if (rb - ra > std::numbers::pi) rb -= 2 * std::numbers::pi;
    if (ra - rb > std::numbers::pi) rb += 2 * std::numbers::pi;
    return Transform::fromComponents(lerp(a.scaleX(), b.scaleX(), f),
                                     lerp(a.scaleY(), b.scaleY(), f), lerp(ra, rb, f),
                                     lerp(a.tx, b.tx, f), lerp(a.ty, b.ty, f));
}

// a + k * (b - c), for the cumulative passes; transforms do not accumulate.
AnimationValue accumulate(const AnimationValue& value, const AnimationValue& to,
                          const AnimationValue& from, double k) {
    // Pass 0 (k = 0) and values whose types differ come back unchanged.
    if (k == 0 || value.index() != to.index() || to.index() != from.index()) return value;
    return std::visit(
        [&](const auto& v) -> AnimationValue {
            using T = std::decay_t<decltype(v)>;
            const T& t = std::get<T>(to);
            const T& s = std::get<T>(from);
            if constexpr (std::is_same_v<T, double>) {
                // Example: from 0 to 10 in pass 2 with value 5 gives 5 + 2 × 10 = 25.
                return v + k * (t - s);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{v.x + k * (t.x - s.x), v.y + k * (t.y - s.y)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{v.width + k * (t.width - s.width),
                            v.height + k * (t.height - s.height)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{v.x() + k * (t.x() - s.x()), v.y() + k * (t.y() - s.y()),
                            v.width() + k * (t.width() - s.width()),
                            v.height() + k * (t.height() - s.height())};
            } else if constexpr (std::is_same_v<T, Color>) {
                return Color{v.red + k * (t.red - s.red), v.green + k * (t.green - s.green),
                             v.blue + k * (t.blue - s.blue), v.alpha + k * (t.alpha - s.alpha)};
            } else {
                return v;
            }
        },
        value);
}

double distance(const AnimationValue& a, const AnimationValue& b) {
    // Values of different types add no distance, so they share a key time under Paced.
    if (a.index() != b.index()) return 0;
    if (auto* x = std::get_if<double>(&a)) return std::abs(std::get<double>(b) - *x);
    if (auto* p = std::get_if<Point>(&a)) {
        const Point& q = std::get<Point>(b);
        return std::hypot(q.x - p->x, q.y - p->y);
    }
    return 1;  // other types are paced evenly
}

// A path flattened into points, with the running length at each point and the index of the
// point where each drawn segment (every element but a move) ends.
struct Polyline {
    std::vector<Point> points;
    std::vector<double> lengths;
    std::vector<std::size_t> segmentEnds;

    void add(Point p, bool jump) {
        // A jump carries the running length over unchanged, so a move adds no length.
        double length = lengths.empty() ? 0 : lengths.back();
        if (!points.empty() && !jump)
            length += std::hypot(p.x - points.back().x, p.y - points.back().y);
        points.push_back(p);
        lengths.push_back(length);
    }

    // Point at running length `target` between point indices [from, to].
    Point atLength(double target, std::size_t from, std::size_t to) const {
        for (std::size_t i = from + 1; i <= to; ++i) {
            if (lengths[i] >= target) {
                const double span = lengths[i] - lengths[i - 1];
                // A zero-length span, as after a jump, gives f = 1, the later point.
                const double f = span > 0 ? (target - lengths[i - 1]) / span : 1;
                return lerp(points[i - 1], points[i], f);
            }
        }
        // A target past the range, which floating-point error can cause, yields its last point.
        return points[to];
    }
};

Polyline flatten(const Path& path) {
    Polyline line;
    std::optional<Point> subpathStart;
    for (const Path::Element& e : path.elements()) {
        switch (e.kind) {
            case Path::Kind::MoveTo:
                // A move is added as a jump and, through continue, ends no segment.
                line.add(e.points[0], true);
                subpathStart = e.points[0];
                continue;
            case Path::Kind::LineTo:
                if (line.points.empty()) subpathStart = e.points[0];
                // A LineTo with no current point becomes the starting point: a jump of zero length
                // that still counts as a segment.
                line.add(e.points[0], line.points.empty());
                break;
            case Path::Kind::QuadCurveTo:
            case Path::Kind::CurveTo: {
                // A curve with no current point starts at its own end point.
                if (line.points.empty()) line.add(e.points.back(), true);
                const Point p0 = line.points.back();
                const bool quad = e.kind == Path::Kind::QuadCurveTo;
                // Samples the Bézier at t = 1/32 through 1; t = 0 is the point already in the
                // line.
                for (int i = 1; i <= 32; ++i) {
                    const double t = i / 32.0, u = 1 - t;
                    Point p;
                    if (quad) {
                        p = {u * u * p0.x + 2 * u * t * e.points[0].x + t * t * e.points[1].x,
                             u * u * p0.y + 2 * u * t * e.points[0].y + t * t * e.points[1].y};
                    } else {
                        p = {u * u * u * p0.x + 3 * u * u * t * e.points[0].x +
                                 3 * u * t * t * e.points[1].x + t * t * t * e.points[2].x,
                             u * u * u * p0.y + 3 * u * u * t * e.points[0].y +
                                 3 * u * t * t * e.points[1].y + t * t * t * e.points[2].y};
                    }
                    line.add(p, false);
                }
                break;
            }
            case Path::Kind::Arc: {
                const Point c = e.points[0];
                const double twoPi = 2 * std::numbers::pi;
                const bool clockwise = e.direction == ArcDirection::Clockwise;
                // Clockwise runs toward growing angles. From 0 to 3π/2 the clockwise sweep is
                // 3π/2; counter-clockwise, fmod gives -3π/2, and adding 2π makes it π/2.
                double sweep = std::fmod(
                    clockwise ? e.endAngle - e.startAngle : e.startAngle - e.endAngle, twoPi);
                if (sweep < 0) sweep += twoPi;
                // Angles a full turn apart or more draw exactly one full circle.
                if (std::abs(e.endAngle - e.startAngle) >= twoPi) sweep = twoPi;
                // One step per degree, at least one: a quarter turn takes 90 steps.
                const int steps =
                    std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 180))));
                auto at = [&](double angle) {
                    return Point{c.x + e.radius * std::cos(angle),
                                 c.y + e.radius * std::sin(angle)};
                };
                const Point start = at(e.startAngle);
                // When there is a current point, no line runs to the arc's start; the first sample
                // is measured from that point.
                if (line.points.empty()) {
                    line.add(start, true);
                    subpathStart = start;
                }
                for (int i = 1; i <= steps; ++i) {
                    const double f = static_cast<double>(i) / steps;
                    line.add(at(e.startAngle + (clockwise ? 1 : -1) * sweep * f), false);
                }
                break;
            }
            case Path::Kind::Close:
                // A Close with no subpath adds no point and ends no segment.
                if (!subpathStart) continue;
                line.add(*subpathStart, false);
                break;
        }
        // Each drawn element records the index of its last point, and segment s runs from
        // segmentEnds[s - 1] (or 0) to segmentEnds[s].
        line.segmentEnds.push_back(line.points.size() - 1);
    }
    return line;
}

std::optional<Point> pointAlong(const Path& path, double progress, CalculationMode mode) {
    const Polyline line = flatten(path);
    if (line.points.empty()) return std::nullopt;
    // A path of moves only has no drawn segment and rests at its first point.
    if (line.segmentEnds.empty()) return line.points.front();
    progress = std::clamp(progress, 0.0, 1.0);
    if (mode == CalculationMode::Paced) {
        return line.atLength(progress * line.lengths.back(), 0, line.points.size() - 1);
    }
    const std::size_t count = line.segmentEnds.size();
    const double scaled = progress * static_cast<double>(count);
    // Example: with 4 segments, progress 0.6 scales to 2.4, giving segment 2 with f = 0.4;
    // progress 1 scales to 4 and is held at segment 3 with f = 1.
    const std::size_t segment = std::min(count - 1, static_cast<std::size_t>(scaled));
    const std::size_t to = line.segmentEnds[segment];
    const std::size_t from = segment == 0 ? 0 : line.segmentEnds[segment - 1];
    if (mode == CalculationMode::Discrete)
        return progress >= 1 ? line.points[to] : line.points[from];
    const double f = scaled - static_cast<double>(segment);
    // A move that opens the segment adds no length, so atLength steps over it.
    return line.atLength(line.lengths[from] + f * (line.lengths[to] - line.lengths[from]), from,
                         to);
}

}  // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double f) {
    if (from.index() != to.index()) return f < 0.5 ? from : to;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, f);
            } else if constexpr (std::is_same_v<T, Point> || std::is_same_v<T, Size>) {
                return lerp(a, b, f);
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect(lerp(a.origin, b.origin, f), lerp(a.size, b.size, f));
            } else if constexpr (std::is_same_v<T, Color>) {
                return Color{lerp(a.red, b.red, f), lerp(a.green, b.green, f),
                             lerp(a.blue, b.blue, f), lerp(a.alpha, b.alpha, f)};
            } else {
                // The remaining type is Transform, which goes through the component lerp.
                return lerp(a, b, f);
            }
        },
        from);
}

// Each name delegates to the control-point constructor through assignment.
TimingFunction::TimingFunction(Name name) {
    switch (name) {
        case Name::Linear:
            *this = TimingFunction(0, 0, 1, 1);
            break;
        case Name::EaseIn:
            *this = TimingFunction(0.42, 0, 1, 1);
            break;
        case Name::EaseOut:
            *this = TimingFunction(0, 0, 0.58, 1);
            break;
        case Name::EaseInEaseOut:
            *this = TimingFunction(0.42, 0, 0.58, 1);
            break;
        case Name::Default:
            *this = TimingFunction(0.25, 0.1, 0.25, 1);
            break;
    }
}

// Only the x coordinates are clamped, which keeps x(t) rising; y may leave [0, 1] to overshoot.
TimingFunction::TimingFunction(double x1, double y1, double x2, double y2)
    : x1_(std::clamp(x1, 0.0, 1.0)), y1_(y1), x2_(std::clamp(x2, 0.0, 1.0)), y2_(y2) {}

double TimingFunction::apply(double x) const {
    // NaN fails x > 0 and so gives 0 as well.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    // Control points on the diagonal make y(t) equal x(t), so the curve is the identity and x is
    // returned as is.
    if (x1_ == y1_ && x2_ == y2_) return x;
    auto bezier = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // x(t) rises monotonically on [0, 1]: bisect for the t that gives x.
    double lo = 0, hi = 1, t = x;
    // Sixty halvings narrow t far below double precision.
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (bezier(x1_, x2_, t) < x)
            lo = t;
        else
            hi = t;
    }
    return bezier(y1_, y2_, t);
}

double Animation::activeDuration() const {
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    // A repeatCount of 0 or less counts as one pass.
    const double repeats = repeatCount > 0 ? repeatCount : 1;
    return effectiveDuration() * repeats;
}

std::optional<AnimationValue> Animation::valueAt(double layerTime,
                                                 const AnimationValue& modelValue) const {
    // Example: layerTime 5, beginTime 4, speed 2, timeOffset 0 give t = 2.
    const double t = (layerTime - beginTime) * speed + timeOffset;
    if (!std::isfinite(t)) return std::nullopt;
    const double d = effectiveDuration();
    const double active = activeDuration();
    if (t < 0) {
        if (fillMode != FillMode::Backwards && fillMode != FillMode::Both) return std::nullopt;
        // Backward fill holds the first value of pass 0.
        return valueForProgress(timingFunction.apply(0), 0, modelValue);
    }
    if (t >= active) {
        if (fillMode != FillMode::Forwards && fillMode != FillMode::Both) return std::nullopt;
        const double repeats = repeatCount > 0 ? repeatCount : 1;
        // Example: 2.5 repeats give lastIteration 2 and progress 0.5, holding the value where the
        // animation stopped; 2 repeats give pass 1 at progress 1.
        const double lastIteration = std::ceil(repeats) - 1;
        return valueForProgress(timingFunction.apply(repeats - lastIteration), lastIteration,
                                modelValue);
    }
    // Example: d = 0.25 and t = 0.6 give pass 2 and fraction 0.4.
    const double iteration = std::floor(t / d);
    const double fraction = (t - iteration * d) / d;
    return valueForProgress(timingFunction.apply(fraction), iteration, modelValue);
}

std::optional<AnimationValue> BasicAnimation::valueForProgress(
    double progress, double iteration, const AnimationValue& modelValue) const {
    // A missing end falls back to the model value, so an animation with neither end holds the
    // model value.
    const AnimationValue from = fromValue.value_or(modelValue);
    const AnimationValue to = toValue.value_or(modelValue);
    AnimationValue value = interpolate(from, to, progress);
    if (cumulative) value = accumulate(value, to, from, iteration);
    return value;
}

std::optional<AnimationValue> KeyframeAnimation::valueForProgress(double progress, double iteration,
                                                                  const AnimationValue&) const {
    if (path) {
        auto point = pointAlong(*path, progress, calculationMode);
        if (!point) return std::nullopt;
        // Each later pass is offset by the path's end point minus its start point, multiplied by
        // the pass number.
        if (cumulative && iteration > 0) {
            auto first = pointAlong(*path, 0, calculationMode),
                 last = pointAlong(*path, 1, calculationMode);
            return accumulate(*point, *last, *first, iteration);
        }
        return *point;
    }
    if (values.empty()) return std::nullopt;
    // One value is held for the whole animation.
    if (values.size() == 1) return values.front();

    const std::size_t n = values.size();
    std::vector<double> times;
    if (calculationMode == CalculationMode::Paced) {
        double total = 0;
        times.push_back(0);
        for (std::size_t i = 1; i < n; ++i)
            times.push_back(total += distance(values[i - 1], values[i]));
        // When the total distance is zero every time becomes 0.
        for (double& time : times) time = total > 0 ? time / total : 0;
    } else if (keyTimes.size() == n) {
        times = keyTimes;
    } else {
        // Even spacing: 3 values get times 0, 0.5 and 1.
        for (std::size_t i = 0; i < n; ++i)
            times.push_back(static_cast<double>(i) / static_cast<double>(n - 1));
    }
    // The last value covers progress past every key time.
    AnimationValue value = values.back();
    if (calculationMode == CalculationMode::Discrete) {
        // Searches from the end for the last key time at or below progress.
        for (std::size_t i = n; i-- > 0;) {
            if (progress >= times[i]) {
                value = values[i];
                break;
            }
        }
    } else if (progress <= times.front()) {
        value = values.front();
    } else {
        for (std::size_t i = 1; i < n; ++i) {
            if (progress <= times[i]) {
                const double span = times[i] - times[i - 1];
                value = interpolate(values[i - 1], values[i],
                                    span > 0 ? (progress - times[i - 1]) / span : 1);
                break;
            }
        }
    }
    // Each pass is offset by the last value minus the first, multiplied by the pass number.
    if (cumulative) value = accumulate(value, values.back(), values.front(), iteration);
    return value;
}

}  // namespace kit
