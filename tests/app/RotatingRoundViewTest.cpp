/*
 * Drives the rotating round view through its tap, play and pause paths on test time. It reads the
 * picture's spin angle from its layer's presentation value. The fixture builds a 100 x 100 view
 * through the coder path, with a hidden badge image view beside it and a recording delegate. Each
 * test can then check layer speed, badge image and alpha, play state and the delegate's notices
 * together. Angles follow from an 8 s turn by default at layer speed 2, so one second of play is a
 * quarter turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/views/RotatingRoundView.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/ui/Interaction.h"
#include "kit/ui/Layer.h"

namespace {

constexpr double pi = std::numbers::pi;

class RecordingDelegate : public RotatingRoundViewDelegate {
public:
    // Records each reported play state in order, so tests can compare the whole sequence.
    void playStatuUpdate(bool isPlay) override { updates.push_back(isPlay); }
    std::vector<bool> updates;
};

class RotatingRoundViewTest : public testing::Test {
protected:
    // A 100 x 100 view from the layout path, in a root view, with a badge beside it.
    void SetUp() override { makeView(0); }

    // Rebuilds the root, badge and view each time it is called, so a test can replace the set-up
    // view with one of another duration. The same delegate object is reused.
    void makeView(double rotationDuration) {
        root_ = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 200});
        badge_ = std::make_shared<kit::ImageView>(kit::Rect{200, 0, 40, 40});
        // The badge starts hidden. A pause tap shows it at alpha 1 with the pause image, and it is
        // back at 0 a second later.
        badge_->setAlpha(0);
        view_ = RotatingRoundView::initWithCoder({.frame = {10, 10, 100, 100},
                                                  .rotationDuration = rotationDuration,
                                                  .roundImage = kit::Image::named("start"),
                                                  .playStateView = badge_});
        root_->addSubview(view_);
        root_->addSubview(badge_);
        view_->setDelegate(delegate_);
    }

    // The picture's angle now, in [0, 2 pi).
    double angle() const {
        // The presentation value is the running animation's value at the current time. When it is
        // missing the angle becomes NaN, and every nearness check fails.
        auto value = view_->roundImageView()->layer()->presentationValue("transform.rotation.z");
        double a = value ? std::get<double>(*value) : NAN;
        // fmod keeps the sign, so a negative remainder is shifted up. For example, -pi/2 becomes
        // 3pi/2.
        a = std::fmod(a, 2 * pi);
        return a < 0 ? a + 2 * pi : a;
    }

    kit::TaskEnvironment env_;
    std::shared_ptr<kit::View> root_;
    std::shared_ptr<kit::ImageView> badge_;
    std::shared_ptr<RotatingRoundView> view_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(RotatingRoundViewTest, SetUpMakesARoundPausedSpinner) {
    EXPECT_TRUE(view_->clipsToBounds());
    EXPECT_TRUE(view_->isUserInteractionEnabled());
    const auto& layer = *view_->layer();
    // The corner radius is half the width, which makes the 100-point view round. The 60 x 40 view
    // later gets 30.
    EXPECT_EQ(layer.cornerRadius(), 50);
    EXPECT_EQ(layer.shadowColor(), kit::Color::black());
    EXPECT_EQ(layer.shadowRadius(), 2);
    EXPECT_EQ(layer.shadowOpacity(), 0.6);
    EXPECT_EQ(layer.shadowOffset(), (kit::Size{0, 1}));

    ASSERT_TRUE(view_->roundImageView());
    EXPECT_EQ(view_->roundImageView()->superview(), view_);
    EXPECT_EQ(view_->roundImageView()->frame(), (kit::Rect{0, 0, 100, 100}));
    EXPECT_EQ(view_->roundImageView()->image(), view_->roundImage());
    auto spin = view_->roundImageView()->layer()->animation("rotation");
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->keyPath(), "transform.rotation.z");
    EXPECT_EQ(spin->duration, 8) << "no duration given stands for 8 s";
    EXPECT_EQ(view_->rotationDuration(), 8);
    // With infinite repeats, and the animation kept after completion, the spin is never removed.
    // The paused state shows up as layer speed 0 instead.
    EXPECT_TRUE(std::isinf(spin->repeatCount));
    EXPECT_FALSE(spin->removedOnCompletion);

    EXPECT_FALSE(view_->isPlay());
    EXPECT_EQ(layer.speed(), 0);
    // At layer speed 0, five seconds of test time leave the angle at 0.
    env_.runFor(5);
    EXPECT_NEAR(angle(), 0, 1e-9) << "paused from the start";

    view_->setRoundImage(kit::Image::named("pause"));
    EXPECT_EQ(view_->roundImageView()->image(), kit::Image::named("pause"));
}

TEST_F(RotatingRoundViewTest, TheFirstTapStartsTheSpinAtLayerSpeedTwo) {
    // Advancing the clock first shows that the spin starts from angle 0, not from where ten
    // elapsed seconds would put it.
    env_.runFor(10);  // the clock has moved on since set-up
    ASSERT_TRUE(kit::Interaction::tap(view_));
    EXPECT_TRUE(view_->isPlay());
    EXPECT_EQ(delegate_->updates, std::vector<bool>{true});
    EXPECT_EQ(view_->layer()->speed(), 2);
    EXPECT_NEAR(angle(), 0, 1e-9) << "starts where it stood";
    EXPECT_EQ(badge_->image(), kit::Image::named("start"));
    EXPECT_EQ(badge_->alpha(), 0);

    env_.runFor(1);
    EXPECT_NEAR(angle(), pi / 2, 1e-6) << "a quarter turn in 1 s: 8 s a turn, twice as fast";
    env_.runFor(2);
    // Three seconds in all make three quarter turns, which is 3pi/2.
    EXPECT_NEAR(angle(), 3 * pi / 2, 1e-6);
    EXPECT_EQ(badge_->alpha(), 0);
}

TEST_F(RotatingRoundViewTest, PauseHoldsTheAngleAndResumeContinuesFromItAtSpeedTwo) {
    ASSERT_TRUE(kit::Interaction::tap(view_));
    env_.runFor(1);
    // This tap comes at pi/2. It reports false to the delegate and shows the pause image on the
    // badge at alpha 1.
    ASSERT_TRUE(kit::Interaction::tap(view_));  // pause
    EXPECT_FALSE(view_->isPlay());
    EXPECT_EQ(delegate_->updates, (std::vector<bool>{true, false}));
    EXPECT_EQ(badge_->image(), kit::Image::named("pause"));
    EXPECT_EQ(badge_->alpha(), 1);

    // For a second the view takes no taps, and the spin goes on.
    EXPECT_FALSE(kit::Interaction::tap(view_));
    EXPECT_EQ(delegate_->updates.size(), 2u);
    EXPECT_FALSE(view_->isPlay());
    env_.runFor(0.5);
    EXPECT_NEAR(angle(), 3 * pi / 4, 1e-6);
    env_.runFor(0.5);
    // At the end of the second the angle is pi. The layer speed drops to 0, taps are taken again
    // and the badge is hidden.
    const double paused = angle();
    EXPECT_NEAR(paused, pi, 1e-6);
    EXPECT_EQ(view_->layer()->speed(), 0);
    EXPECT_TRUE(view_->isUserInteractionEnabled());
    EXPECT_EQ(badge_->alpha(), 0);

    env_.runFor(30);
    EXPECT_NEAR(angle(), paused, 1e-6) << "stopped where the pause took hold";

    ASSERT_TRUE(kit::Interaction::tap(view_));  // resume
    EXPECT_EQ(delegate_->updates, (std::vector<bool>{true, false, true}));
    // Resume restarts at speed 2 from the held angle, so the next second adds pi/2.
    EXPECT_NEAR(angle(), paused, 1e-6) << "no jump on resume";
    EXPECT_EQ(view_->layer()->speed(), 2);
    env_.runFor(1);
    EXPECT_NEAR(angle(), paused + pi / 2, 1e-6) << "at layer speed 2";
}

TEST_F(RotatingRoundViewTest, GivenDurationSetsTheTurn) {
    makeView(4);
    // Calling play directly with a 4 s turn at speed 2 gives a turn every 2 s. Half a second is
    // then pi/2.
    view_->play();
    env_.runFor(0.5);
    EXPECT_NEAR(angle(), pi / 2, 1e-6) << "4 s a turn at layer speed 2";
    EXPECT_TRUE(delegate_->updates.empty()) << "the delegate hears of taps only";
}

TEST_F(RotatingRoundViewTest, ASecondPlayRetimesTheSpinWhereItStands) {
    // After 1.5 s the spin stands at 3pi/4. A second play keeps speed 2 and the angle, and the
    // next second adds pi/2.
    view_->play();
    env_.runFor(1.5);
    const double before = angle();
    view_->play();
    EXPECT_EQ(view_->layer()->speed(), 2);
    EXPECT_NEAR(angle(), before, 1e-6) << "a second play does not jump";
    env_.runFor(1);
    EXPECT_NEAR(angle(), before + pi / 2, 1e-6);
}

TEST_F(RotatingRoundViewTest, TheEndOfAPauseFreezesTheSpinEvenAfterAPlayMeanwhile) {
    view_->play();
    env_.runFor(1);
    // Pausing at pi/2 schedules a freeze one second later. The play half a second in sets isPlay
    // but does not cancel that freeze, so the spin stops at pi.
    view_->pause();
    env_.runFor(0.5);
    view_->play();  // in code: the view itself takes no taps during this second
    EXPECT_TRUE(view_->isPlay());
    env_.runFor(0.5);
    EXPECT_EQ(view_->layer()->speed(), 0) << "the pause froze the spin at its end";
    const double frozen = angle();
    EXPECT_NEAR(frozen, pi, 1e-6);
    env_.runFor(5);
    EXPECT_NEAR(angle(), frozen, 1e-6);
    EXPECT_TRUE(view_->isPlay()) << "the state stays as the play left it";
    EXPECT_EQ(badge_->alpha(), 0);

    // The next tap toggles the state to paused; the one after spins again from where it stood.
    ASSERT_TRUE(kit::Interaction::tap(view_));
    EXPECT_FALSE(view_->isPlay());
    env_.runFor(1);
    ASSERT_TRUE(kit::Interaction::tap(view_));
    EXPECT_TRUE(view_->isPlay());
    EXPECT_NEAR(angle(), frozen, 1e-6);
    env_.runFor(1);
    EXPECT_NEAR(angle(), frozen + pi / 2, 1e-6);
    // Only these two taps reach the delegate. The direct play and pause calls above do not.
    EXPECT_EQ(delegate_->updates, (std::vector<bool>{false, true}));
}

TEST_F(RotatingRoundViewTest, ViewWithoutBadgeOrDelegateStillToggles) {
    // Built by frame alone, with no badge and no delegate. Its corner radius is 30, half the
    // 60-point width.
    auto bare = RotatingRoundView::initWithFrame({0, 0, 60, 40});
    root_->addSubview(bare);
    EXPECT_EQ(bare->layer()->cornerRadius(), 30);
    ASSERT_TRUE(kit::Interaction::tap(bare));
    EXPECT_TRUE(bare->isPlay());
    ASSERT_TRUE(kit::Interaction::tap(bare));
    // The second tap pauses. One second later the pause's freeze takes hold, and the layer speed
    // reads 0.
    env_.runFor(1);
    EXPECT_FALSE(bare->isPlay());
    EXPECT_EQ(bare->layer()->speed(), 0);

    delegate_.reset();  // a delegate that is gone is not called
    ASSERT_TRUE(kit::Interaction::tap(view_));
    EXPECT_TRUE(view_->isPlay());
}

}  // namespace
