#pragma once
// Layer animations, following the platform's media-timing model.
//
// An animation is added to a layer under a key (Layer::addAnimation copies it). Its own timing is
// a child of the layer's: with t the layer's local time (Layer::convertTime),
//     animation time = (t - beginTime) * speed + timeOffset
// and a beginTime of 0 at the moment of adding becomes the layer's local time then, so the
// animation starts at once. It is active for duration * repeatCount (repeatCount 0 counts as 1;
// infinity repeats for ever). While active it gives the animated key path a value; before it
// starts and after it ends it gives one only as its fill mode says. When it ends (on the run
// loop's clock, following every speed and offset of the layers above it) it is removed if
// removedOnCompletion, and its delegate and completion are told, finished = true. An animation
// removed or replaced before its end tells them finished = false. Both run from the run loop.
//
// Key paths understood: "position", "position.x", "position.y", "bounds", "bounds.size",
// "bounds.origin", "anchorPoint", "opacity", "zPosition", "transform", "transform.rotation",
// "transform.rotation.z", "transform.scale", "transform.scale.x", "transform.scale.y",
// "transform.translation.x", "transform.translation.y", "backgroundColor", "borderColor",
// "borderWidth", "cornerRadius", "shadowColor", "shadowOpacity", "shadowRadius", "shadowOffset",
// and for shape layers "fillColor", "strokeColor", "lineWidth", "strokeStart", "strokeEnd".
// A value of the wrong type for its key path is ignored.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/core/Color.h"
#include "kit/core/Geometry.h"
#include "kit/core/Path.h"
#include "kit/ui/Transform.h"

namespace kit {

using AnimationValue = std::variant<double, Point, Size, Rect, Color, Transform>;

// Linear interpolation between two values of the same type; with different types `to` from the
// half-way point on.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction);

class TimingFunction {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

    TimingFunction() = default;  // linear
    explicit TimingFunction(Name name);
    // A cubic Bézier from (0, 0) to (1, 1) with the two control points.
    TimingFunction(double x1, double y1, double x2, double y2);

    // Eased progress for a time fraction in [0, 1].
    double apply(double fraction) const;

private:
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;

// Told when an animation ends or is removed. Held weakly: a delegate that is gone is not told.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const Animation&) {}
    virtual void animationDidStop_finished(const Animation& animation, bool finished) = 0;
};

class Animation {
public:
    static constexpr double kDefaultDuration = 0.25;
    static constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> clone() const = 0;

    // Duration of one pass; 0 or less means the default of 0.25 s.
    double duration = 0;
    double beginTime = 0;
    double speed = 1;
    double timeOffset = 0;
    double repeatCount = 0;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    TimingFunction timingFunction;
    std::weak_ptr<AnimationDelegate> delegate;
    // Runs after the delegate, with the same `finished`.
    std::function<void(bool finished)> completion;

    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    // Each pass adds the distance of the passes before it (to - from for basic animations).
    bool cumulative = false;

    double effectiveDuration() const { return duration > 0 ? duration : kDefaultDuration; }
    // Length of all passes in the animation's own time; infinity for endless repetition.
    double activeDuration() const;

    // The animated value at the layer's local time `layerTime`, or none when the animation does
    // not apply then. `modelValue` is the key path's value without this animation, used for a
    // missing from or to value.
    std::optional<AnimationValue> valueAt(double layerTime, const AnimationValue& modelValue) const;

protected:
    Animation() = default;
    explicit Animation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    Animation(const Animation&) = default;
    Animation& operator=(const Animation&) = default;

    // Value for eased progress `progress` in [0, 1] of pass `iteration`.
    virtual std::optional<AnimationValue> valueForProgress(
        double progress, double iteration, const AnimationValue& modelValue) const = 0;

private:
    std::string keyPath_;
};

class BasicAnimation : public Animation {
public:
    BasicAnimation() = default;
    explicit BasicAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}
    std::shared_ptr<Animation> clone() const override {
        return std::make_shared<BasicAnimation>(*this);
    }

    // A missing from value starts at the key path's current value, a missing to value ends there.
    std::optional<AnimationValue> fromValue;
    std::optional<AnimationValue> toValue;

protected:
    std::optional<AnimationValue> valueForProgress(double progress, double iteration,
                                                   const AnimationValue& modelValue) const override;
};

enum class CalculationMode { Linear, Discrete, Paced };

class KeyframeAnimation : public Animation {
public:
    KeyframeAnimation() = default;
    explicit KeyframeAnimation(std::string keyPath) : Animation(std::move(keyPath)) {}
    std::shared_ptr<Animation> clone() const override {
        return std::make_shared<KeyframeAnimation>(*this);
    }

    std::vector<AnimationValue> values;
    // One time fraction per value, rising from 0 to 1; empty (or of the wrong length) spaces the
    // values evenly.
    std::vector<double> keyTimes;
    // When set, a point key path ("position") follows the path instead of `values`: Paced moves
    // at constant speed along the whole path, Linear gives each segment an equal share of time,
    // Discrete jumps from segment end to segment end.
    std::optional<Path> path;
    CalculationMode calculationMode = CalculationMode::Linear;

protected:
    std::optional<AnimationValue> valueForProgress(double progress, double iteration,
                                                   const AnimationValue& modelValue) const override;
};

}  // namespace kit
