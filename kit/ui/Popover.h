#pragma once
// A popover: a content view in a bubble that points at a spot of a view. It is shown over the
// whole of that view's root view (the window); a tap outside the bubble, or dismiss(), removes
// it. The bubble sits above the spot when there is room, else below it, kept inside the root.
#include <memory>

#include "kit/ui/View.h"

namespace kit {

class Popover : public View {
public:
    static constexpr double kArrowHeight = 10;
    static constexpr double kInset = 4;

    // Null when there is no view to show in or no content.
    static std::shared_ptr<Popover> showAtPoint(Point point, const std::shared_ptr<View>& inView,
                                                std::shared_ptr<View> contentView);
    // The popovers shown inside `root`, oldest first.
    static std::vector<std::shared_ptr<Popover>> popoversIn(const std::shared_ptr<View>& root);

    explicit Popover(std::shared_ptr<View> contentView);

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // The bubble holding the content, in the popover's (the root's) coordinates.
    const std::shared_ptr<View>& bubble() const { return bubble_; }
    // The spot pointed at, in root coordinates.
    Point arrowPoint() const { return arrowPoint_; }
    bool pointsUp() const { return pointsUp_; }
    bool isVisible() const { return superview() != nullptr; }
    void dismiss();

    void touchesEnded(const std::vector<Touch>& touches) override;

private:
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> bubble_;
    Point arrowPoint_;
    bool pointsUp_ = false;
};

}  // namespace kit
