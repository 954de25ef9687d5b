/*
 * Places a bubble holding a content view over the whole root view of a given view. showAtPoint
 * positions it, popoversIn finds it again, and a tap outside the bubble or dismiss removes it. The
 * popover's frame equals the root's bounds, so bubble frames, the arrow point and touch points all
 * share root coordinates.
 */
#include "kit/ui/Popover.h"

#include <algorithm>

namespace kit {

Popover::Popover(std::shared_ptr<View> contentView)
    : contentView_(std::move(contentView)), bubble_(std::make_shared<View>()) {
    bubble_->setBackgroundColor(Color::black().withAlpha(0.85));
    bubble_->layer()->setCornerRadius(6);
    if (contentView_) bubble_->addSubview(contentView_);
    addSubview(bubble_);
}

std::shared_ptr<Popover> Popover::showAtPoint(Point point, const std::shared_ptr<View>& inView,
                                              std::shared_ptr<View> contentView) {
    if (!inView || !contentView) return nullptr;
    auto root = inView->rootView();
    auto popover = std::make_shared<Popover>(std::move(contentView));
    popover->setFrame(root->bounds());
    popover->arrowPoint_ = inView->convertPointTo(point, nullptr);
    const Size content = popover->contentView_->frame().size;
    const Size size{content.width + 2 * kInset, content.height + 2 * kInset};
    const Rect area = root->bounds();
    const Point spot = popover->arrowPoint_;
    // The bubble is centred on the spot, then kept kInset inside the root's sides. The std::max
    // keeps the upper bound no lower than the lower one, as std::clamp needs, so a bubble wider
    // than the root starts at the left inset. Example: a root 320 wide and content 100 wide give a
    // width of 108, and a spot at x 300 wants 246 but is pulled back to 208.
    double x = std::clamp(spot.x - size.width / 2, area.minX() + kInset,
                          std::max(area.minX() + kInset, area.maxX() - kInset - size.width));
    double y = spot.y - kArrowHeight - size.height;
    // Above the spot is tried first; when that would cross the root's top it goes below instead,
    // with no check against the bottom.
    if (y < area.minY()) {
        y = spot.y + kArrowHeight;
        popover->pointsUp_ = true;
    }
    popover->bubble_->setFrame({x, y, size.width, size.height});
    popover->contentView_->setFrame({kInset, kInset, content.width, content.height});
    root->addSubview(popover);
    return popover;
}

std::vector<std::shared_ptr<Popover>> Popover::popoversIn(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<Popover>> found;
    if (!root) return found;
    // Only direct subviews of root are searched, in their subview order.
    for (const auto& subview : root->subviews()) {
        if (auto popover = std::dynamic_pointer_cast<Popover>(subview)) found.push_back(popover);
    }
    return found;
}

void Popover::dismiss() { removeFromSuperview(); }

void Popover::touchesEnded(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    // The touch is taken in the popover's coordinates, the same ones the bubble frame uses.
    const Point p = touches.front().locationIn(*this);
    if (!bubble_->frame().contains(p)) dismiss();
}

}  // namespace kit
