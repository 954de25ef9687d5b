/*
 * Keeps a fill sublayer sized to the share of the bounds given by progress_, recomputing its frame
 * from fillRect() on construction, on each progress change and on each bounds size change. An
 * animated change sets the final frame first, then animates bounds and position from their old
 * values.
 */
#include "kit/ui/MeterView.h"

#include <algorithm>
#include <cmath>

namespace kit {

MeterView::MeterView(const Rect& frame, MeterKind kind)
    : View(frame), kind_(kind), fillLayer_(Layer::create()) {
    fillLayer_->setBackgroundColor(Color::rgba(0, 1, 0));
    layer()->addSublayer(fillLayer_);
    fillLayer_->setFrame(fillRect());
}

Rect MeterView::fillRect() const {
    const Rect b = bounds();
    if (kind_ == MeterKind::Vertical) {
        // Vertical meters grow up from the bottom: with a height of 100 and progress 0.3, h is 30
        // and the fill starts at maxY − 30.
        const double h = b.height() * progress_;
        return {b.x(), b.maxY() - h, b.width(), h};
    }
    return {b.x(), b.y(), b.width() * progress_, b.height()};
}

void MeterView::setProgress(double progress, Animated animated) {
    // NaN becomes 0; any other value is clamped, so 1.7 becomes 1 and −2 becomes 0.
    progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    // The old geometry is read before setFrame, because afterwards the layer already reports the
    // new values.
    const Rect oldBounds = fillLayer_->bounds();
    const Point oldPosition = fillLayer_->position();
    progress_ = progress;
    fillLayer_->setFrame(fillRect());
    if (animated == Animated::No) {
        // Removing animations still running from an earlier animated change makes the fill jump
        // straight to the new frame.
        fillLayer_->removeAnimation("bounds");
        fillLayer_->removeAnimation("position");
        return;
    }
    BasicAnimation bounds("bounds");
    bounds.fromValue = oldBounds;
    bounds.duration = kAnimationDuration;
    fillLayer_->addAnimation(bounds, "bounds");
    BasicAnimation position("position");
    position.fromValue = oldPosition;
    position.duration = kAnimationDuration;
    fillLayer_->addAnimation(position, "position");
}

void MeterView::boundsSizeChanged(Size) { fillLayer_->setFrame(fillRect()); }

}  // namespace kit
