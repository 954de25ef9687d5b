#pragma once
// What a screen shows in the navigation bar while it is on top: a title or title view, and a
// left and a right bar button item. A bar button item is either a custom view (placed as it is)
// or a title or image, which the bar turns into a button that runs the item's action.
#include <functional>
#include <memory>
#include <string>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;

    explicit BarButtonItem(std::shared_ptr<View> customView);
    BarButtonItem(std::string title, Action action);
    BarButtonItem(std::shared_ptr<Image> image, Action action);

    const std::shared_ptr<View>& customView() const { return customView_; }
    const std::string& title() const { return title_; }
    const std::shared_ptr<Image>& image() const { return image_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // Runs the action (the bar's button does this on touch-up inside).
    void trigger();

private:
    std::shared_ptr<View> customView_;
    std::string title_;
    std::shared_ptr<Image> image_;
    Action action_;
    bool enabled_ = true;
};

class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // The item that screens pushed above this one show as their back button; none for the
    // usual back button.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);
    // The title of the back button that screens pushed above this one show.
    const std::string& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::string title);

    // The navigation bar that shows this item listens here; one listener at a time.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() {
        if (changed_) changed_();
    }

    std::string title_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    std::string backButtonTitle_;
    std::function<void()> changed_;
};

}  // namespace kit
