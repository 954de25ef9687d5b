// Layer media timing and animations on the manual clock: presentation values while running,
// ends and stops told from the run loop, and pausing / resuming through speed, time offset and
// begin time.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Layer.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Media time counts seconds since 1970, so a double resolves it to about a quarter of a
// microsecond; presentation values are compared with that in mind.
constexpr double kTolerance = 1e-4;

// Records the finished flag of each stop it is told about, in order.
struct StopRecorder : kit::AnimationDelegate {
    std::vector<bool> stops;
    void animationDidStop_finished(const kit::Animation&, bool finished) override {
        stops.push_back(finished);
    }
};

// Expects a presentation value for the rotation that holds a double; std::get throws if it holds
// any other type.
double rotationOf(const kit::Layer& layer) {
    return std::get<double>(*layer.presentationValue("transform.rotation.z"));
}

// env is declared first, so it is constructed before the layer and destroyed after it.
class LayerAnimationTest : public ::testing::Test {
protected:
    kit::TaskEnvironment env;
    std::shared_ptr<kit::Layer> layer = kit::Layer::create();
    std::shared_ptr<StopRecorder> recorder = std::make_shared<StopRecorder>();

    // Builds one full turn from 0 to 2π over the given duration, reported to the recorder; at 0.5
    // s of a 2 s turn the angle is π/2.
    kit::BasicAnimation spin(double duration, double repeatCount = 0) {
        kit::BasicAnimation animation("transform.rotation.z");
        animation.toValue = 2 * kPi;
        animation.duration = duration;
        animation.repeatCount = repeatCount;
        animation.delegate = recorder;
        return animation;
    }
};

// At 0.5 s of a 2 s linear fade from 1 to 0 the opacity is 0.75; at 1.99 s nothing has ended yet,
// and at 2 s the stop is told once, the animation is removed and the model value shows again.
TEST_F(LayerAnimationTest, BasicAnimationFollowsTheClockAndIsRemovedAtItsEnd) {
    kit::BasicAnimation fade("opacity");
    fade.fromValue = 1.0;
    fade.toValue = 0.0;
    fade.duration = 2;
    fade.delegate = recorder;
    int completions = 0;
    // A finished stop adds 1 and an unfinished one adds 100, so the total shows both how many
    // stops came and of which kind.
    fade.completion = [&](bool finished) { completions += finished ? 1 : 100; };
    layer->addAnimation(fade, "fade");

    env.runFor(0.5);
    EXPECT_NEAR(layer->presentationOpacity(), 0.75, kTolerance);
    EXPECT_EQ(layer->opacity(), 1.0) << "the model value is left alone";
    env.runFor(1.49);
    EXPECT_TRUE(recorder->stops.empty());
    EXPECT_NE(layer->animation("fade"), nullptr);
    env.runFor(0.01);
    EXPECT_EQ(recorder->stops, std::vector<bool>{true});
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(layer->animation("fade"), nullptr);
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
}

TEST_F(LayerAnimationTest, FillModeDecidesWhatShowsBeforeAndAfterTheActiveTime) {
    struct Case {
        kit::FillMode fill;
        double before;
        double after;
    };
    // Model value 0.5; the animation goes from 0.2 to 0.8, starts 1 s late and is kept.
    const Case cases[] = {{kit::FillMode::Removed, 0.5, 0.5},
                          {kit::FillMode::Forwards, 0.5, 0.8},
                          {kit::FillMode::Backwards, 0.2, 0.5},
                          {kit::FillMode::Both, 0.2, 0.8}};
    // Each case uses a new layer, and its begin time is taken from that layer's local time, so the
    // time earlier cases ran does not shift the checks.
    for (const Case& c : cases) {
        auto target = kit::Layer::create();
        target->setOpacity(0.5);
        kit::BasicAnimation animation("opacity");
        animation.fromValue = 0.2;
        animation.toValue = 0.8;
        animation.duration = 1;
        animation.beginTime = target->localTime() + 1;
        animation.fillMode = c.fill;
        animation.removedOnCompletion = false;
        target->addAnimation(animation, "a");
        EXPECT_NEAR(target->presentationOpacity(), c.before, kTolerance)
            << static_cast<int>(c.fill);
        // Half a second into the active time the opacity is 0.2 + 0.5 × 0.6 = 0.5.
        env.runFor(1.5);
        EXPECT_NEAR(target->presentationOpacity(), 0.5, kTolerance) << "half way";
        env.runFor(1);
        EXPECT_NEAR(target->presentationOpacity(), c.after, kTolerance) << static_cast<int>(c.fill);
    }
}

// Each repeated pass adds the 10 of the pass before it: 5 at 1 s, 10 + 5 at 3 s and 20 + 5 at 5 s;
// after 6 s it has ended, been removed and the model value 0 shows again.
TEST_F(LayerAnimationTest, RepeatedCumulativePassesAddUp) {
    kit::BasicAnimation slide("position.x");
    slide.fromValue = 0.0;
    slide.toValue = 10.0;
    slide.duration = 2;
    slide.repeatCount = 3;
    slide.cumulative = true;
    slide.delegate = recorder;
    layer->addAnimation(slide, "slide");
    const std::pair<double, double> samples[] = {{1, 5}, {2, 15}, {2, 25}};  // at 1 s, 3 s, 5 s
    for (auto [step, expected] : samples) {
        env.runFor(step);
        EXPECT_NEAR(layer->presentationPosition().x, expected, kTolerance);
    }
    env.runFor(1);
    EXPECT_EQ(recorder->stops, std::vector<bool>{true});
    EXPECT_EQ(layer->presentationPosition().x, 0);
}

TEST_F(LayerAnimationTest, EndlessRepetitionNeverStops) {
    layer->addAnimation(spin(8, kit::Animation::kRepeatForever), "rotation");
    env.runFor(1000);
    EXPECT_TRUE(recorder->stops.empty());
    EXPECT_NE(layer->animation("rotation"), nullptr);
    EXPECT_NEAR(rotationOf(*layer), 0, kTolerance) << "1000 s is 125 whole turns";
}

// Pausing freezes the layer's local time with speed 0 and a time offset of that time; resuming
// clears both and sets the begin time so that local time carries on from where it was frozen.
TEST_F(LayerAnimationTest, PausingAndResumingThroughTheLayerTimingKeepsTheAngle) {
    layer->addAnimation(spin(2, 1), "rotationAnimation");
    env.runFor(0.5);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance);

    // Pause: the layer's local time is frozen where it was.
    const double paused = layer->convertTime(kit::Layer::currentMediaTime());
    layer->setSpeed(0);
    layer->setTimeOffset(paused);
    env.runFor(10);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance);
    EXPECT_TRUE(recorder->stops.empty()) << "a paused animation does not end";

    // Resume: begin time shifted by the time spent paused.
    const double pausedOffset = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    // The begin time is reset to zero first, so that the convertTime on the next line does not
    // include the old begin time.
    layer->setBeginTime(0);
    layer->setBeginTime(layer->convertTime(kit::Layer::currentMediaTime()) - pausedOffset);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance) << "no jump on resume";
    env.runFor(0.5);
    EXPECT_NEAR(rotationOf(*layer), kPi, kTolerance);
    env.runFor(0.99);
    EXPECT_TRUE(recorder->stops.empty());
    env.runFor(0.01);
    // The turn takes 2 s of local time: 0.5 s before the pause and 1.5 s after the resume.
    EXPECT_EQ(recorder->stops, std::vector<bool>{true}) << "ends 1.5 s after the resume";
}

TEST_F(LayerAnimationTest, ASuperlayersSpeedAndOffsetGovernTheAnimationsBelowIt) {
    auto parent = kit::Layer::create();
    parent->addSublayer(layer);
    layer->addAnimation(spin(8, kit::Animation::kRepeatForever), "rotation");
    env.runFor(2);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance);

    // After 2 s of an 8 s turn the child stands at π/2; the parent's local time is frozen there.
    const double paused = parent->convertTime(kit::Layer::currentMediaTime());
    parent->setSpeed(0);
    parent->setTimeOffset(paused);
    env.runFor(3);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance);

    // Resumed at twice the speed: one second later the child has advanced two seconds of its turn.
    parent->setSpeed(2);
    parent->setTimeOffset(0);
    parent->setBeginTime(0);
    // At speed 2, local time is (now − begin) × 2; a begin time of now − paused / 2 makes it equal
    // paused at the moment of the resume, and one second later the child has advanced 2 s of its
    // turn, to π.
    parent->setBeginTime(kit::Layer::currentMediaTime() - paused / 2);
    EXPECT_NEAR(rotationOf(*layer), kPi / 2, kTolerance);
    env.runFor(1);
    EXPECT_NEAR(rotationOf(*layer), kPi, kTolerance);
}

// Each layer maps its parent's time by (t − begin) × speed + offset: the root turns 20 into (20 −
// 10) × 2 + 3 = 23, and the child into (23 − 1) × 0.5 = 11.
TEST_F(LayerAnimationTest, ConvertTimeAppliesEachLayerOfTheChain) {
    auto root = kit::Layer::create();
    root->setBeginTime(10);
    root->setSpeed(2);
    root->setTimeOffset(3);
    root->addSublayer(layer);
    layer->setSpeed(0.5);
    layer->setBeginTime(1);
    EXPECT_DOUBLE_EQ(root->convertTime(20), (20 - 10) * 2 + 3.0);
    EXPECT_DOUBLE_EQ(layer->convertTime(20), ((20 - 10) * 2 + 3.0 - 1) * 0.5);
    layer->removeFromSuperlayer();
    EXPECT_DOUBLE_EQ(layer->convertTime(20), (20 - 1) * 0.5)
        << "a root layer starts from the media time";
}

// Adding under a key that is in use replaces the old animation, which is told as unfinished only
// on the next turn of the run loop; removing the second one is likewise told as unfinished.
TEST_F(LayerAnimationTest, AStopInTheMiddleIsToldAsUnfinishedFromTheRunLoop) {
    layer->addAnimation(spin(2), "spin");
    layer->addAnimation(spin(2), "spin");  // replaces the first
    EXPECT_TRUE(recorder->stops.empty()) << "never told inside the call";
    env.runFor(0);
    EXPECT_EQ(recorder->stops, std::vector<bool>{false});
    layer->removeAnimation("spin");
    env.runFor(5);
    EXPECT_EQ(recorder->stops, (std::vector<bool>{false, false}))
        << "a removed animation never finishes";
}

// The animation does not keep its delegate alive, so resetting the recorder frees it; a destroyed
// layer reports no stops for its animations.
TEST_F(LayerAnimationTest, AGoneDelegateIsNotToldAndAGoneLayerStopsNothing) {
    layer->addAnimation(spin(1), "spin");
    auto weak = std::weak_ptr<StopRecorder>(recorder);
    recorder.reset();
    env.runFor(2);
    EXPECT_TRUE(weak.expired());

    auto doomed = kit::Layer::create();
    recorder = std::make_shared<StopRecorder>();
    doomed->addAnimation(spin(1), "spin");
    doomed.reset();
    env.runFor(2);
    EXPECT_TRUE(recorder->stops.empty());
}

// Each finished turn adds the next one under the same key, from inside the callback, until three
// turns are done.
TEST_F(LayerAnimationTest, StartingANewTurnFromTheStopCallbackKeepsSpinning) {
    // The refresh button's pattern: each finished turn starts the next under the same key.
    struct Spinner : kit::AnimationDelegate {
        std::weak_ptr<kit::Layer> layer;
        // self is weak because a shared_ptr to itself would never let the spinner be freed.
        std::weak_ptr<kit::AnimationDelegate> self;
        int turns = 0;
        void animationDidStop_finished(const kit::Animation&, bool finished) override {
            // An unfinished stop, or the third finished one, ends the chain.
            if (!finished || ++turns == 3) return;
            kit::BasicAnimation next("transform.rotation.z");
            next.toValue = 2 * kPi;
            next.duration = 2;
            next.delegate = self;
            if (auto target = layer.lock()) target->addAnimation(next, "rotationAnimation");
        }
    };
    auto spinner = std::make_shared<Spinner>();
    spinner->layer = layer;
    spinner->self = spinner;
    kit::BasicAnimation first("transform.rotation.z");
    first.toValue = 2 * kPi;
    first.duration = 2;
    first.delegate = spinner;
    layer->addAnimation(first, "rotationAnimation");
    // At 3 s the first turn ended at 2 s and the second is half done, at π; by 13 s turns ended at
    // 2, 4 and 6 s and no animation is left.
    env.runFor(3);
    EXPECT_EQ(spinner->turns, 1);
    EXPECT_NEAR(rotationOf(*layer), kPi, kTolerance);
    env.runFor(10);
    EXPECT_EQ(spinner->turns, 3);
    EXPECT_FALSE(layer->hasAnimations());
}

// Paced timing moves along the arc at an even speed, so halfway through the time the layer sits at
// the middle angle; Forwards with removedOnCompletion false keeps it at the arc's end.
TEST_F(LayerAnimationTest, KeyframesFollowAnArcAtAnEvenPaceAndStayAtItsEnd) {
    const kit::Point centre{50, 50};
    const double radius = 48.5, start = 0.6 * kPi, end = 7.6026545;
    kit::Path arc;
    arc.addArc(centre, radius, start, end, kit::ArcDirection::Clockwise);
    kit::KeyframeAnimation along("position");
    along.path = arc;
    along.calculationMode = kit::CalculationMode::Paced;
    along.duration = 1;
    along.fillMode = kit::FillMode::Forwards;
    along.removedOnCompletion = false;
    layer->addAnimation(along, "");

    auto positionAt = [&](double angle) {
        return kit::Point{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    };
    env.runFor(0.5);
    kit::Point middle = layer->presentationPosition();
    EXPECT_NEAR(middle.x, positionAt((start + end) / 2).x, 0.05);
    EXPECT_NEAR(middle.y, positionAt((start + end) / 2).y, 0.05);
    env.runFor(5);
    kit::Point last = layer->presentationPosition();
    EXPECT_NEAR(last.x, positionAt(end).x, 1e-9);
    EXPECT_NEAR(last.y, positionAt(end).y, 1e-9);
    EXPECT_EQ(layer->position(), kit::Point{}) << "the model position is not moved";
}

// With the values 0, 10 and 20 and no key times, the keys sit at 0, 0.5 and 1; key times {0, 0.8,
// 1} give 5 at 0.4 and 15 at 0.9; Discrete holds each value until the next key time; key times of
// the wrong length fall back to even spacing.
TEST_F(LayerAnimationTest, KeyframeValuesHonourKeyTimesAndCalculationMode) {
    struct Case {
        kit::CalculationMode mode;
        std::vector<double> keyTimes;
        double at;
        double expected;
    };
    const Case cases[] = {
        {kit::CalculationMode::Linear, {}, 0.25, 5},
        {kit::CalculationMode::Linear, {0, 0.8, 1}, 0.4, 5},
        {kit::CalculationMode::Linear, {0, 0.8, 1}, 0.9, 15},
        {kit::CalculationMode::Discrete, {}, 0.49, 0},
        {kit::CalculationMode::Discrete, {}, 0.5, 10},
        {kit::CalculationMode::Linear, {0, 1}, 0.5, 10},  // wrong length: spaced evenly
    };
    for (const Case& c : cases) {
        auto target = kit::Layer::create();
        kit::KeyframeAnimation animation("opacity");
        animation.values = {0.0, 10.0, 20.0};
        animation.keyTimes = c.keyTimes;
        animation.calculationMode = c.mode;
        animation.duration = 1;
        target->addAnimation(animation, "k");
        env.runFor(c.at);
        EXPECT_NEAR(std::get<double>(*target->presentationValue("opacity")), c.expected, kTolerance)
            << c.at;
        // Two more seconds let the one-second animation end before the next case.
        env.runFor(2);
    }
}

// A Point given for opacity leaves the model value showing, and an unknown key path does not stop
// the presentation state from being built.
TEST_F(LayerAnimationTest, AValueOfTheWrongTypeIsIgnored) {
    kit::BasicAnimation wrong("opacity");
    wrong.toValue = kit::Point{1, 2};
    wrong.duration = 1;
    layer->addAnimation(wrong, "wrong");
    env.runFor(0.5);
    EXPECT_EQ(layer->presentationOpacity(), 1.0);
    kit::BasicAnimation unknown("no.such.path");
    unknown.toValue = 3.0;
    layer->addAnimation(unknown, "unknown");
    EXPECT_NO_FATAL_FAILURE(layer->presentationState());
}

// The curve passes through 0.5 at 0.5, its values at 0.25 and 0.75 add up to 1, it starts slower
// than linear, and inputs outside 0 to 1 are clamped.
TEST_F(LayerAnimationTest, EaseInEaseOutIsSymmetricAndSlowAtTheEnds) {
    const kit::TimingFunction ease(kit::TimingFunction::Name::EaseInEaseOut);
    EXPECT_NEAR(ease.apply(0.5), 0.5, 1e-9);
    EXPECT_NEAR(ease.apply(0.25) + ease.apply(0.75), 1, 1e-9);
    EXPECT_LT(ease.apply(0.1), 0.1);
    EXPECT_EQ(ease.apply(-1), 0);
    EXPECT_EQ(ease.apply(2), 1);
}

}  // namespace

namespace {

TEST_F(LayerAnimationTest, OnlyAnimationsThatStillRunCountAsInFlight) {
    auto root = kit::Layer::create();
    auto spinner = kit::Layer::create();
    root->addSublayer(spinner);
    // Both counts are global, so the test compares against their values at the start rather than
    // with absolute numbers.
    const auto changesBefore = kit::displayChangeCount();
    const std::size_t unfinishedBefore = kit::unfinishedAnimationCount();

    // A turn that ends and stays attached, holding its last value, as the dashboard's ring does.
    kit::BasicAnimation turn("transform.rotation");
    turn.toValue = std::numbers::pi;
    turn.duration = 1;
    turn.removedOnCompletion = false;
    turn.fillMode = kit::FillMode::Forwards;
    spinner->addAnimation(turn, "turn");
    EXPECT_GT(kit::displayChangeCount(), changesBefore);
    EXPECT_TRUE(spinner->hasAnimationsInFlight());
    EXPECT_EQ(kit::unfinishedAnimationCount(), unfinishedBefore + 1);
    // After 1.01 s the turn is over but kept attached, holding its last value, and it no longer
    // counts as in flight.
    env.runFor(1.01);
    ASSERT_TRUE(spinner->hasAnimations()) << "still attached";
    EXPECT_FALSE(spinner->hasAnimationsInFlight()) << "but over";
    EXPECT_EQ(kit::unfinishedAnimationCount(), unfinishedBefore);

    // An endless one runs until its layer's time is stopped (a pause), and runs again after.
    kit::BasicAnimation spin("transform.rotation");
    spin.toValue = 2 * std::numbers::pi;
    spin.repeatCount = kit::Animation::kRepeatForever;
    spinner->addAnimation(spin, "spin");
    EXPECT_TRUE(spinner->hasAnimationsInFlight());
    // A speed of 0 on the parent pauses the child's endless animation, so it is not in flight
    // until the speed is restored.
    root->setSpeed(0);
    EXPECT_FALSE(spinner->hasAnimationsInFlight()) << "paused from above";
    root->setSpeed(1);
    EXPECT_TRUE(spinner->hasAnimationsInFlight());
    spinner->removeAnimation("spin");
    EXPECT_FALSE(spinner->hasAnimationsInFlight());
    EXPECT_EQ(kit::unfinishedAnimationCount(), unfinishedBefore);

    // Setting a value a layer already has changes nothing on screen; a new value does.
    const auto settled = kit::displayChangeCount();
    // Setting the values the layer already has adds no display change; a new opacity does.
    spinner->setOpacity(spinner->opacity());
    spinner->setFrame(spinner->frame());
    spinner->setBackgroundColor(spinner->backgroundColor());
    EXPECT_EQ(kit::displayChangeCount(), settled);
    spinner->setOpacity(0.5);
    EXPECT_GT(kit::displayChangeCount(), settled);

    // A layer that goes with an endless animation leaves nothing running behind.
    spinner->addAnimation(spin, "spin");
    // Releasing both layers while the endless animation is still attached leaves the unfinished
    // count where it started.
    root.reset();
    spinner.reset();
    EXPECT_EQ(kit::unfinishedAnimationCount(), unfinishedBefore);
}

}  // namespace
