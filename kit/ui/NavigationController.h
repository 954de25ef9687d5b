#pragma once
// A navigation controller: a stack of screens with a navigation bar, as on the phone.
//
// push, pop, pop to root, pop to a given screen and setViewControllers change the stack at once
// (viewControllers() and topViewController() answer the new stack right away). The views and the
// appearance callbacks follow from the run loop, after the handler that made the change: the
// screen shown until then gets will-disappear, the new top will-appear, then did-disappear and
// did-appear. Several changes in one handler make one transition, from the screen that was shown
// to the final top; screens pushed and popped in between never appear. A screen's view fills the
// controller's view; the bar (44 points below the status bar) lies over it unless hidden.
//
// Make it with std::make_shared; the screens in the stack refer to it weakly.
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/ViewController.h"

namespace kit {

enum class BarStyle { Default, Black };

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(const Rect& frame);

    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color) { tintColor_ = color; }
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }

    // The views shown now (null when there is none): the left item's view (or the back button),
    // the title view (or a label with the title) and the right item's view.
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    // The back button, when the bar shows one.
    const std::shared_ptr<Button>& backButton() const { return backButton_; }

    void layoutSubviews() override;

private:
    friend class NavigationController;
    // Shows `item`; `backTitle` is the back button's title when there is a screen below (and the
    // item has no left item and does not hide the back button).
    void show(NavigationItem* item, std::optional<std::string> backTitle,
              std::function<void()> back);
    static std::shared_ptr<View> viewFor(const std::shared_ptr<BarButtonItem>& item);

    std::optional<Color> barTintColor_;
    Color tintColor_ = Color::rgba(0, 122.0 / 255, 1);
    BarStyle barStyle_ = BarStyle::Default;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<View> rightView_;
    std::shared_ptr<Button> backButton_;
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // The screen whose view is installed now (the top once the transition has run).
    std::shared_ptr<ViewController> shownViewController() const { return shown_; }

    // Pushing null or a screen that is already in the stack is refused (logged).
    void pushViewController(std::shared_ptr<ViewController> controller, Animated animated);
    // Null when only the root is left.
    std::shared_ptr<ViewController> popViewController(Animated animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(Animated animated);
    // Pops everything above `controller`; nothing when it is not in the stack.
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const ViewController* controller, Animated animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            Animated animated);
    // Whether the last change of the stack asked for animation.
    Animated lastChangeAnimated() const { return lastAnimated_; }

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, Animated animated = Animated::No);
    const std::shared_ptr<NavigationBar>& navigationBar();

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() override;
    void willBeginAppearing() override;
    // Told in a transition just before `controller` comes on screen.
    virtual void willShowViewController(ViewController& controller) { (void)controller; }
    // Told after every push, pop, pop to a screen and setViewControllers that was not refused,
    // also one that left the stack as it was (popping to the screen on top, popping the root).
    virtual void stackChangeRequested() {}
    // The view that holds the screens and the bar (the side menu slides it).
    const std::shared_ptr<View>& contentView();
    // Runs a pending transition now (without appearance callbacks when off screen).
    void performTransition();

private:
    void adopt(const std::shared_ptr<ViewController>& controller);
    void release(const std::shared_ptr<ViewController>& controller);
    void scheduleTransition(Animated animated);
    void updateBar();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<ViewController> shown_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    bool transitionPending_ = false;
    Animated lastAnimated_ = Animated::No;
};

}  // namespace kit
