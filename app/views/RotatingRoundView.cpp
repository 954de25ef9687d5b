#include "app/views/RotatingRoundView.h"

#include <limits>
#include <numbers>

#include "kit/ui/Animation.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Target.h"

RotatingRoundView::RotatingRoundView(PassKey, const kit::Rect& frame) : kit::View(frame) {}

std::shared_ptr<RotatingRoundView> RotatingRoundView::initWithFrame(const kit::Rect& frame) {
    auto view = std::make_shared<RotatingRoundView>(PassKey{}, frame);
    view->initRotatingRound();
    return view;
}

std::shared_ptr<RotatingRoundView> RotatingRoundView::initWithCoder(const Layout& layout) {
    auto view = std::make_shared<RotatingRoundView>(PassKey{}, layout.frame);
    view->rotationDuration_ = layout.rotationDuration;
    view->roundImage_ = layout.roundImage;
    view->playStateView_ = layout.playStateView;
    view->initRotatingRound();
    return view;
}

void RotatingRoundView::initRotatingRound() {
    const double cx = bounds().width() / 2;
    const double cy = bounds().height() / 2;
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
    const auto& viewLayer = layer();
    viewLayer->setCornerRadius(cx);
    viewLayer->setShadowColor(kit::Color::black());
    viewLayer->setShadowRadius(2);
    viewLayer->setShadowOpacity(0.6);
    viewLayer->setShadowOffset({0, 1});

    roundImageView_ =
        std::make_shared<kit::ImageView>(kit::Rect{0, 0, bounds().width(), bounds().height()});
    roundImageView_->setCenter({cx, cy});
    roundImageView_->setImage(roundImage_);
    addSubview(roundImageView_);

    // A paused view freezes its clock before the spin is added, so the spin's first turn starts
    // at clock 0 and a later resume begins it from the start.
    if (!isPlay_) viewLayer->setSpeed(0);

    if (rotationDuration_ == 0) rotationDuration_ = kDefaultRotationDuration;
    kit::BasicAnimation spin("transform.rotation.z");
    spin.toValue = 2 * std::numbers::pi;
    spin.duration = rotationDuration_;
    spin.repeatCount = kit::Animation::kRepeatForever;
    spin.cumulative = false;
    spin.removedOnCompletion = false;
    roundImageView_->layer()->addAnimation(spin, "rotation");
}

void RotatingRoundView::setRoundImage(std::shared_ptr<kit::Image> image) {
    roundImage_ = std::move(image);
    if (roundImageView_) roundImageView_->setImage(roundImage_);
}

void RotatingRoundView::setIsPlay(bool isPlay) {
    isPlay_ = isPlay;
    if (isPlay_) {
        startRotation();
    } else {
        pauseRotation();
    }
}

void RotatingRoundView::touchesBegan(const std::vector<kit::Touch>&) {
    setIsPlay(!isPlay_);
    if (auto delegate = delegate_.lock()) delegate->playStatuUpdate(isPlay_);
}

// Runs the layer clock at kSpinSpeed from where it stands: frozen at its time offset after a
// pause, or wherever it has got to when the spin is already running (a second play re-times it
// without a jump). With the begin time at 0 the clock would read `running`; moving the begin time
// to (running - standing) / speed brings it back to `standing` now.
void RotatingRoundView::startRotation() {
    const auto& viewLayer = layer();
    const double standing = viewLayer->localTime();
    viewLayer->setSpeed(kSpinSpeed);
    viewLayer->setBeginTime(0);
    const double running = viewLayer->localTime();
    viewLayer->setBeginTime((running - standing) / kSpinSpeed);

    if (!playStateView_) return;
    playStateView_->setImage(kit::Image::named("start"));
    auto badge = playStateView_;
    kit::View::animate(
        1, [badge] { badge->setAlpha(0); },
        [weakBadge = std::weak_ptr<kit::ImageView>(badge)](bool) {
            kit::View::animate(1, [weakBadge] {
                if (auto badge = weakBadge.lock()) badge->setAlpha(0);
            });
        });
}

void RotatingRoundView::pauseRotation() {
    if (playStateView_) playStateView_->setImage(kit::Image::named("pause"));
    setUserInteractionEnabled(false);
    auto badge = playStateView_;
    kit::View::animate(
        1,
        [badge] {
            if (badge) badge->setAlpha(1);
        },
        [weak = kit::weakSelf(this)](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->setUserInteractionEnabled(true);
            if (auto badge = self->playStateView_) {
                kit::View::animate(1, [badge] { badge->setAlpha(0); });
            }
            // The spin stops at the end of the second whatever came in meanwhile: a play during
            // it leaves the view playing but still, and the next tap pauses it again.
            self->freezeSpin();
        });
}

// Freezes the layer clock at the current local time.
void RotatingRoundView::freezeSpin() {
    const auto& viewLayer = layer();
    const double pausedTime = viewLayer->convertTime(kit::Layer::currentMediaTime());
    viewLayer->setSpeed(0);
    viewLayer->setTimeOffset(pausedTime);
}
