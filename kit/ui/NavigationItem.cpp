/*
 * Holds what a screen shows in the bar. Each NavigationItem setter stores its value and then calls
 * the single change handler, if one is set, so the bar showing the item rebuilds itself. Each
 * BarButtonItem constructor fills in one kind of content, a custom view, a title or an image; only
 * the latter two carry an action.
 */
#include "kit/ui/NavigationItem.h"

namespace kit {

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView)
    : customView_(std::move(customView)) {}

BarButtonItem::BarButtonItem(std::string title, Action action)
    : title_(std::move(title)), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, Action action)
    : image_(std::move(image)), action_(std::move(action)) {}

void BarButtonItem::trigger() {
    // Does nothing when the item is disabled or has no action, such as one built around a custom
    // view.
    if (enabled_ && action_) action_(*this);
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

void NavigationItem::setBackButtonTitle(std::string title) {
    backButtonTitle_ = std::move(title);
    changed();
}

}  // namespace kit
