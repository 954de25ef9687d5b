/*
 * Draws a row of dots for numberOfPages_ pages centred in its bounds, keeping currentPage_ within
 * range. A tap inside the bounds moves one page toward the tapped side and sends ValueChanged.
 */
#include "kit/ui/PageControl.h"

#include <algorithm>

namespace kit {

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int pages) {
    // Negative counts become 0, and the current page is clamped again to the new count.
    numberOfPages_ = std::max(0, pages);
    setCurrentPage(currentPage_);
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    // With 5 pages, page 7 becomes 4 and −1 becomes 0; with no pages the page is 0.
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) const {
    if (pages <= 0) return {0, 0};
    // The width covers every dot plus one gap fewer than dots, so 3 pages give 3 diameters and 2
    // spacings.
    return {pages * kDotDiameter + (pages - 1) * kDotSpacing, 37};
}

std::vector<Rect> PageControl::dotRects() const {
    std::vector<Rect> dots;
    // No dots are drawn for zero pages, or for a single page when hidesForSinglePage_ is set.
    if (numberOfPages_ == 0 || (numberOfPages_ == 1 && hidesForSinglePage_)) return dots;
    const Rect b = bounds();
    const double width = sizeForNumberOfPages(numberOfPages_).width;
    double x = b.midX() - width / 2;
    for (int i = 0; i < numberOfPages_; ++i) {
        dots.push_back({x, b.midY() - kDotDiameter / 2, kDotDiameter, kDotDiameter});
        x += kDotDiameter + kDotSpacing;
    }
    return dots;
}

void PageControl::touchesEnded(const std::vector<Touch>& touches) {
    // Tracking is read before Control::touchesEnded runs, and the strong reference keeps the
    // control alive through that call.
    const bool tracking = isTracking();
    auto self = shared_from_this();
    Control::touchesEnded(touches);
    if (!tracking || touches.empty() || !isEnabled()) return;
    const Point p = touches.front().locationIn(*this);
    if (!bounds().contains(p)) return;
    const int before = currentPage_;
    // A tap left of centre goes back one page, a tap right of it goes forward. On the first page,
    // a left tap clamps back to page 0, so no event is sent.
    setCurrentPage(p.x < bounds().midX() ? currentPage_ - 1 : currentPage_ + 1);
    if (currentPage_ != before) sendActions(ControlEvent::ValueChanged);
}

}  // namespace kit
