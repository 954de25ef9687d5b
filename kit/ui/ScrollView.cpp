/*
 * Moves the content by changing the bounds origin, and every offset change goes through
 * applyOffset so that subclasses (through didScroll) and the delegate hear of each move. A drag
 * runs as a begin, any number of steps and an end, and the end settles synchronously at the
 * resting offset.
 */
#include "kit/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "kit/core/RunLoop.h"

namespace kit {

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Content scrolled out of view is not drawn over what lies around the scroll view.
    setClipsToBounds(true);
}

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::applyOffset(Point offset) {
    // NaN or infinite offsets are ignored, and an unchanged offset returns early, so no scroll is
    // reported.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    if (offset == contentOffset()) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    setNeedsLayout();
    // Holds a strong reference so that the view outlives a delegate that drops its last owner
    // during the callback.
    auto self = shared_from_this();
    didScroll();
    if (auto delegate = delegate_.lock()) delegate->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, Animated animated) {
    // Compared before applyOffset, since afterwards the offset already equals the target and a
    // real move could not be told from a no-op.
    const bool moves = offset != contentOffset();
    applyOffset(offset);
    if (animated == Animated::Yes && moves) {
        RunLoop::postAfter(kScrollAnimationDuration,
                           [weak = std::weak_ptr<View>(shared_from_this())] {
                               auto self = std::static_pointer_cast<ScrollView>(weak.lock());
                               if (!self) return;
                               if (auto delegate = self->delegate_.lock())
                                   delegate->scrollViewDidEndScrollingAnimation(*self);
                           });
    }
}

Point ScrollView::clampedOffset(Point offset) const {
    const Size visible = bounds().size;
    const double minX = -contentInset_.left, minY = -contentInset_.top;
    // The max keeps the upper bound at least the lower one when the content is smaller than the
    // view. Example: content 1000 high, a view 568 high and no insets allow y from 0 to 432.
    const double maxX = std::max(minX, contentSize_.width + contentInset_.right - visible.width);
    const double maxY = std::max(minY, contentSize_.height + contentInset_.bottom - visible.height);
    return {std::clamp(offset.x, minX, maxX), std::clamp(offset.y, minY, maxY)};
}

Point ScrollView::restingOffset(Point offset) const {
    Point rest = clampedOffset(offset);
    if (pagingEnabled_) {
        const Size page = bounds().size;
        // Example: a page width of 320 and x 200 round to page 1, x 320. The result is clamped
        // again because a rounded page can lie past the content's end.
        if (page.width > 0) rest.x = std::round(rest.x / page.width) * page.width;
        if (page.height > 0) rest.y = std::round(rest.y / page.height) * page.height;
        rest = clampedOffset(rest);
    }
    return rest;
}

void ScrollView::scrollRectToVisible(const Rect& rect, Animated animated) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    // An axis moves only when the rect sticks out on that axis; when the rect is larger than the
    // view, its leading edge wins.
    if (rect.minX() < visible.minX())
        offset.x = rect.minX();
    else if (rect.maxX() > visible.maxX())
        offset.x = rect.maxX() - visible.width();
    if (rect.minY() < visible.minY())
        offset.y = rect.minY();
    else if (rect.maxY() > visible.maxY())
        offset.y = rect.maxY() - visible.height();
    setContentOffset(clampedOffset(offset), animated);
}

bool ScrollView::beginDragging() {
    if (!scrollEnabled_ || dragging_) return false;
    dragging_ = true;
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->scrollViewWillBeginDragging(*this);
    return true;
}

bool ScrollView::dragTo(Point offset) {
    if (!dragging_) return false;
    // Without bounce the finger cannot pull past the content edges.
    applyOffset(bounces_ ? offset : clampedOffset(offset));
    return true;
}

bool ScrollView::endDragging() {
    if (!dragging_) return false;
    // Cleared before the delegate hears the end, so isDragging answers false inside the callback.
    dragging_ = false;
    auto self = shared_from_this();
    const Point rest = restingOffset(contentOffset());
    const bool willDecelerate = rest != contentOffset();
    if (auto delegate = delegate_.lock())
        delegate->scrollViewDidEndDragging_willDecelerate(*this, willDecelerate);
    if (!willDecelerate) return true;
    // The deceleration is a single jump to the resting offset, with isDecelerating true only while
    // it is applied.
    decelerating_ = true;
    if (auto delegate = delegate_.lock()) delegate->scrollViewWillBeginDecelerating(*this);
    applyOffset(rest);
    decelerating_ = false;
    if (auto delegate = delegate_.lock()) delegate->scrollViewDidEndDecelerating(*this);
    return true;
}

}  // namespace kit
