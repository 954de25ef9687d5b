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

// Resumes the layer clock from the time it was frozen at (its time offset), at normal speed:
// with the begin time moved to now less that time, the local time continues exactly where it
// stopped. A clock that is already running is left alone, so a second play does not jump.
void RotatingRoundView::startRotation() {
    const auto& viewLayer = layer();
    if (viewLayer->speed() == 0) {
        const double pausedTime = viewLayer->timeOffset();
        viewLayer->setSpeed(1);
        viewLayer->setTimeOffset(0);
        viewLayer->setBeginTime(0);
        const double sincePause =
            viewLayer->convertTime(kit::Layer::currentMediaTime()) - pausedTime;
        viewLayer->setBeginTime(sincePause);
    }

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
            // A play that came in during this second has already set the spin going again.
            if (!self->isPlay_) self->freezeSpin();
        });
}

// Freezes the layer clock at the current local time.
void RotatingRoundView::freezeSpin() {
    const auto& viewLayer = layer();
    const double pausedTime = viewLayer->convertTime(kit::Layer::currentMediaTime());
    viewLayer->setSpeed(0);
    viewLayer->setTimeOffset(pausedTime);
}
