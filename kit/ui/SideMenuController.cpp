/*
 * Turns a navigation controller into a side-menu container. openMenu puts the menu's view under
 * the content view, shifts the content sideways and covers it with an overlay that closes the menu
 * when tapped; closeMenu undoes all three. openSide_ alone records which menu, if any, is open,
 * and appearanceChildren uses it to pass appearance calls on to that menu. Completions run later
 * on the run loop, after the reveal duration when a slide is involved.
 */
#include "kit/ui/SideMenuController.h"

#include "kit/core/RunLoop.h"
#include "kit/ui/Target.h"

namespace kit {

namespace {

std::weak_ptr<SideMenuController>& sharedSlot() {
    // A weak slot, so being the shared container never keeps a controller alive.
    static std::weak_ptr<SideMenuController> slot;
    return slot;
}

// Covers the content while a menu is open: a tap on it closes the menu.
class CloseOverlay : public View {
public:
    explicit CloseOverlay(const Rect& frame, std::weak_ptr<SideMenuController> container)
        : View(frame), container_(std::move(container)) {}
    void touchesEnded(const std::vector<Touch>&) override {
        if (auto container = container_.lock()) container->closeMenu();
    }

private:
    // Weak, so the overlay, which the content view holds, does not keep its container alive.
    std::weak_ptr<SideMenuController> container_;
};

}  // namespace

SideMenuController::SideMenuController(std::shared_ptr<ViewController> root)
    : NavigationController(std::move(root)) {}

SideMenuController::~SideMenuController() = default;

std::shared_ptr<SideMenuController> SideMenuController::shared() { return sharedSlot().lock(); }

void SideMenuController::loadView() {
    NavigationController::loadView();
    // Made with make_shared and now in use: this is the container the app talks to.
    sharedSlot() = std::static_pointer_cast<SideMenuController>(shared_from_this());
}

void SideMenuController::setMenu(std::shared_ptr<ViewController>& slot,
                                 std::shared_ptr<ViewController> menu) {
    // Giving a menu also makes this the shared container, as loading the view does.
    sharedSlot() = std::static_pointer_cast<SideMenuController>(shared_from_this());
    // The old menu's parent is cleared only while it still points here, so a menu that has moved
    // to another container keeps its new parent.
    if (slot && slot->parent_.lock().get() == this) slot->parent_.reset();
    slot = std::move(menu);
    if (slot) slot->parent_ = weak_from_this();
}

void SideMenuController::setLeftMenu(std::shared_ptr<ViewController> menu) {
    setMenu(leftMenu_, std::move(menu));
}

void SideMenuController::setRightMenu(std::shared_ptr<ViewController> menu) {
    setMenu(rightMenu_, std::move(menu));
}

std::vector<std::shared_ptr<ViewController>> SideMenuController::appearanceChildren() {
    auto children = NavigationController::appearanceChildren();
    if (openSide_) {
        // The open menu joins the stack's children, so it also gets the container's own appear and
        // disappear calls.
        const auto& menu = *openSide_ == MenuSide::Left ? leftMenu_ : rightMenu_;
        if (menu) children.push_back(menu);
    }
    return children;
}

void SideMenuController::willShowViewController(ViewController& controller) {
    NavigationItem& item = controller.navigationItem();
    // The same button objects go to every screen, and a screen's own item on that side is never
    // replaced.
    if (leftButton_ && !item.leftBarButtonItem() && controller.shouldDisplayLeftMenu())
        item.setLeftBarButtonItem(leftButton_);
    if (rightButton_ && !item.rightBarButtonItem() && controller.shouldDisplayRightMenu())
        item.setRightBarButtonItem(rightButton_);
}

void SideMenuController::stackChangeRequested() {
    // The screen asked for would otherwise stay pushed aside under the menu.
    if (openSide_) closeMenu();
}

void SideMenuController::postMenuAppearance(const std::shared_ptr<ViewController>& menu,
                                            bool appearing) {
    // Menus are told of appearing only while the container is on screen, and a posted call skips a
    // menu that was freed in between.
    if (!menu || !isOnScreen()) return;
    RunLoop::post([weak = std::weak_ptr<ViewController>(menu), appearing] {
        auto target = weak.lock();
        if (!target) return;
        target->beginAppearanceTransition(appearing, Animated::Yes);
        target->endAppearanceTransition();
    });
}

void SideMenuController::finishLater(std::function<void()> completion) {
    if (!completion) return;
    RunLoop::postAfter(kRevealDuration, std::move(completion));
}

bool SideMenuController::openMenu(MenuSide side, std::function<void()> completion) {
    // Opening the side that is already open succeeds at once without scheduling the completion.
    if (openSide_ == side) return true;
    const auto& menu = side == MenuSide::Left ? leftMenu_ : rightMenu_;
    auto top = topViewController();
    if (!menu || !top) return false;
    const bool allowed =
        side == MenuSide::Left ? top->shouldDisplayLeftMenu() : top->shouldDisplayRightMenu();
    if (!allowed) return false;
    // Only one menu is open at a time, so the other side is closed first.
    if (openSide_) closeMenu();
    // Keeps the container alive while views are moved and callbacks run.
    auto self = shared_from_this();
    const auto& root = view();
    const auto& content = contentView();
    auto menuView = menu->view();
    // The menu view fills the container and sits below the content, so it shows only where the
    // content has moved away.
    menuView->setFrame(root->bounds());
    menuView->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                  AutoresizingMask::FlexibleHeight);
    root->insertSubviewBelow(menuView, content.get());
    // Example: a root 320 wide with the default offset of 60 shifts the content 260 points, right
    // for the left menu and left for the right one, leaving 60 points in view.
    const double shift = root->bounds().width() - slideOffset_;
    Rect frame = content->frame();
    frame.origin.x = side == MenuSide::Left ? shift : -shift;
    content->setFrame(frame);
    // The overlay is added last, so it lies above every content subview and catches the taps that
    // close the menu.
    closeOverlay_ = std::make_shared<CloseOverlay>(content->bounds(), weakSelf(this));
    content->addSubview(closeOverlay_);
    openSide_ = side;
    postMenuAppearance(menu, true);
    finishLater(std::move(completion));
    return true;
}

void SideMenuController::closeMenu(std::function<void()> completion) {
    if (!openSide_) {
        // Even with nothing to close, the completion runs later on the run loop, never inside this
        // call.
        if (completion) RunLoop::post(std::move(completion));
        return;
    }
    auto self = shared_from_this();
    // The menu is picked before openSide_ is cleared, since the choice depends on it.
    const auto& menu = *openSide_ == MenuSide::Left ? leftMenu_ : rightMenu_;
    openSide_.reset();
    const auto& content = contentView();
    Rect frame = content->frame();
    frame.origin.x = 0;
    content->setFrame(frame);
    if (closeOverlay_) closeOverlay_->removeFromSuperview();
    closeOverlay_.reset();
    // The menu's view is removed only while it is still placed in this container's view.
    if (menu && menu->isViewLoaded() && menu->view()->superview() == view())
        menu->view()->removeFromSuperview();
    postMenuAppearance(menu, false);
    finishLater(std::move(completion));
}

void SideMenuController::toggleLeftMenu() {
    if (openSide_ == MenuSide::Left)
        closeMenu();
    else
        openMenu(MenuSide::Left);
}

void SideMenuController::toggleRightMenu() {
    if (openSide_ == MenuSide::Right)
        closeMenu();
    else
        openMenu(MenuSide::Right);
}

void SideMenuController::popToRootAndSwitchToViewController(
    std::shared_ptr<ViewController> controller, Animated slideOutAnimation,
    std::function<void()> completion) {
    auto self = shared_from_this();
    // Read before the stack changes, since that change can close the menu, and the completion's
    // timing depends on whether a menu was open.
    const bool menuWasOpen = isMenuOpen();
    if (controller) {
        std::vector<std::shared_ptr<ViewController>> stack;
        // The new stack is the current root plus the new screen, unless that screen is the root
        // itself; with an empty stack the new stack is just the given controller.
        if (!viewControllers().empty()) stack.push_back(viewControllers().front());
        if (controller != (stack.empty() ? nullptr : stack.front()))
            stack.push_back(std::move(controller));
        setViewControllers(std::move(stack), Animated::No);
    } else {
        popToRootViewController(Animated::No);
    }
    // An empty stack changes nothing and leaves the menu to be closed here.
    if (isMenuOpen()) closeMenu();
    if (!completion) return;
    // With a menu to close or a slide to show, the completion waits for the slide.
    if (menuWasOpen || slideOutAnimation == Animated::Yes)
        finishLater(std::move(completion));
    else
        RunLoop::post(std::move(completion));
}

}  // namespace kit
