/*
 * Creates a controller's view on first request and drives a four-state appearance cycle,
 * forwarding each step to the controllers appearanceChildren returns. view() loads through
 * loadView, falls back to a screen-sized view, then calls viewDidLoad. beginAppearanceTransition
 * and endAppearanceTransition are paired: begin loads the view and records whether the change is
 * animated, and the matching end passes that flag to the did hook.
 */
#include "kit/ui/ViewController.h"

#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

namespace kit {

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

const std::shared_ptr<View>& ViewController::view() {
    // loading_ stops a view() call made inside loadView from loading again; such a call returns
    // the still-empty view_.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // A loadView override that sets no view still gets a screen-sized one.
        if (!view_) view_ = std::make_shared<View>(Screen::bounds());
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) { view_ = std::move(view); }

void ViewController::loadView() {
    // Screens come from storyboards and layout files with a white background.
    auto view = std::make_shared<View>(Screen::bounds());
    view->setBackgroundColor(Color::whiteColor());
    setView(std::move(view));
}

void ViewController::setTitle(std::string title) {
    // Copied before the string is moved into the navigation item.
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Climbs the parent chain through weak pointers to the nearest NavigationController; this
    // controller itself is not checked.
    for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(parent))
            return navigation;
    }
    return nullptr;
}

void ViewController::beginAppearanceTransition(bool appearing, Animated animated) {
    // Keeps the controller alive through the hooks.
    auto self = shared_from_this();
    if (appearing) {
        // A repeated begin in the same direction is ignored, so each will hook fires once per
        // change.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        view();
        willBeginAppearing();
        appearance_ = Appearance::Appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared)
            return;
        appearance_ = Appearance::Disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto self = shared_from_this();
    // An end without a matching begin does nothing and is not forwarded.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

}  // namespace kit
