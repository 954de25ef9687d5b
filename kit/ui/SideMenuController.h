#pragma once
// The side-menu container: a navigation controller with a left and a right menu screen behind
// its content. Opening a menu slides the content (screens and bar) aside, leaving
// portraitSlideOffset points of it in view, and shows the menu screen under it; a tap on the
// content that is left in view closes the menu. A menu opens only over a screen that allows it
// (ViewController::shouldDisplayLeftMenu / shouldDisplayRightMenu; no answer means refuse).
//
// The shared container is the last one whose view was loaded or that was given a menu (shared()
// answers null once it is gone). Its menu buttons, when set, are given to every screen that
// comes on top, allows that menu and has no bar item of its own on that side.
//
// Every change of the stack asked of the container (a push, a pop, popping to a screen, a new
// stack), even one that leaves the screen on top where it is, closes an open menu, so that the
// screen asked for is in view.
//
// popToRootAndSwitchToViewController drops every screen above the root and pushes the new one
// above it, in one transition, then closes an open menu.
#include <functional>
#include <memory>
#include <optional>

#include "kit/ui/NavigationController.h"

namespace kit {

enum class MenuSide { Left, Right };

class SideMenuController : public NavigationController {
public:
    static constexpr double kDefaultSlideOffset = 60;
    static constexpr double kRevealDuration = 0.3;

    explicit SideMenuController(std::shared_ptr<ViewController> root = nullptr);
    ~SideMenuController() override;

    static std::shared_ptr<SideMenuController> shared();

    const std::shared_ptr<ViewController>& leftMenu() const { return leftMenu_; }
    void setLeftMenu(std::shared_ptr<ViewController> menu);
    const std::shared_ptr<ViewController>& rightMenu() const { return rightMenu_; }
    void setRightMenu(std::shared_ptr<ViewController> menu);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return leftButton_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        leftButton_ = std::move(item);
    }
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return rightButton_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
        rightButton_ = std::move(item);
    }
    double portraitSlideOffset() const { return slideOffset_; }
    void setPortraitSlideOffset(double offset) { slideOffset_ = offset; }

    // Answers whether the menu opened (or was open already). Refused without a menu on that side
    // or when the screen on top does not allow it. The completion runs from the run loop after
    // the slide; a refused open does not run it.
    bool openMenu(MenuSide side, std::function<void()> completion = {});
    void closeMenu(std::function<void()> completion = {});
    void toggleLeftMenu();
    void toggleRightMenu();
    bool isMenuOpen() const { return openSide_.has_value(); }
    std::optional<MenuSide> openMenuSide() const { return openSide_; }

    void popToRootAndSwitchToViewController(std::shared_ptr<ViewController> controller,
                                            Animated slideOutAnimation,
                                            std::function<void()> completion = {});

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() override;
    void willShowViewController(ViewController& controller) override;
    void stackChangeRequested() override;

private:
    void setMenu(std::shared_ptr<ViewController>& slot, std::shared_ptr<ViewController> menu);
    void postMenuAppearance(const std::shared_ptr<ViewController>& menu, bool appearing);
    void finishLater(std::function<void()> completion);

    std::shared_ptr<ViewController> leftMenu_;
    std::shared_ptr<ViewController> rightMenu_;
    std::shared_ptr<BarButtonItem> leftButton_;
    std::shared_ptr<BarButtonItem> rightButton_;
    double slideOffset_ = kDefaultSlideOffset;
    std::optional<MenuSide> openSide_;
    std::shared_ptr<View> closeOverlay_;
};

}  // namespace kit
