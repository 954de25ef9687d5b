#pragma once
// A screen. Its view is built lazily, on first use of view(): loadView (a plain view of the
// screen's size unless overridden) and then viewDidLoad, once. Appearance callbacks come in the
// platform's order (will-appear / will-disappear, then did-appear / did-disappear) whenever the
// screen comes on or goes off screen; changes made inside a handler (a push, a pop, a new root)
// take effect on the screens' views and callbacks from the run loop, after the handler returns,
// as on the phone. Screens are held by std::shared_ptr; a child refers to its container weakly.
//
// The side-menu questions: a screen answers whether the side-menu container may open its left
// or right menu over it; a screen that does not answer refuses.
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/NavigationItem.h"
#include "kit/ui/View.h"

namespace kit {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // For loadView overrides.
    void setView(std::shared_ptr<View> view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(Animated animated) { (void)animated; }
    virtual void viewDidAppear(Animated animated) { (void)animated; }
    virtual void viewWillDisappear(Animated animated) { (void)animated; }
    virtual void viewDidDisappear(Animated animated) { (void)animated; }

    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }

    // The navigation controller this screen is in (itself not counted), or null.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }

    // The side-menu questions; no answer means refuse.
    virtual bool shouldDisplayLeftMenu() { return false; }
    virtual bool shouldDisplayRightMenu() { return false; }

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isOnScreen() const {
        return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
    }

    // For containers: moves this screen (and the children it shows) towards appearing or
    // disappearing, then finishes the move. Calls that would not change anything are ignored.
    void beginAppearanceTransition(bool appearing, Animated animated);
    void endAppearanceTransition();

protected:
    // The children that appear and disappear with this screen.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() { return {}; }
    // Called by beginAppearanceTransition before the children are told.
    virtual void willBeginAppearing() {}
    void setParent(const std::shared_ptr<ViewController>& parent) { parent_ = parent; }
    void clearParent() { parent_.reset(); }

private:
    friend class NavigationController;
    friend class SideMenuController;

    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    std::weak_ptr<ViewController> parent_;
    Appearance appearance_ = Appearance::Disappeared;
    Animated transitionAnimated_ = Animated::No;
};

}  // namespace kit
