/*
 * Keeps the key window as a weak global and puts the root view controller's view into the window
 * as its bottom subview, sized to the bounds. Appearance callbacks are never run inline. They are
 * posted to the run loop, and only while the window is key, either by setRootViewController or by
 * makeKeyAndVisible on a window that was not key. The posted blocks hold weak pointers and check
 * the state again when they run.
 */
#include "kit/ui/Window.h"

#include "kit/core/RunLoop.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"

namespace kit {

namespace {
// Weak, so a destroyed window stops being the key window: keyWindow() then returns null.
std::weak_ptr<Window> gKeyWindow;
}  // namespace

Window::Window(const Rect& frame) : View(frame) { setBackgroundColor(Color::black()); }

Window::Window() : Window(Screen::bounds()) {}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    auto old = std::exchange(rootViewController_, controller);
    // Only a view still inside this window is taken out; one moved elsewhere stays where it is.
    if (old && old->isViewLoaded() && old->view()->superview().get() == this)
        old->view()->removeFromSuperview();
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                  AutoresizingMask::FlexibleHeight);
        // Index 0 keeps the root's view under the window's other subviews.
        insertSubview(view, 0);
    }
    if (!isKeyWindow()) return;
    RunLoop::post([window = std::weak_ptr<View>(shared_from_this()),
                   oldWeak = std::weak_ptr<ViewController>(old),
                   newWeak = std::weak_ptr<ViewController>(controller)] {
        auto self = std::static_pointer_cast<Window>(window.lock());
        if (!self) return;
        auto before = oldWeak.lock();
        auto after = newWeak.lock();
        // The root may have changed again before this runs: a screen no longer root gets no appear
        // calls, and one that is root again is not told it disappeared.
        if (after && after != self->rootViewController_) after.reset();
        if (before == self->rootViewController_) before.reset();
        // Both begins come before both ends, giving will-disappear, will-appear, did-disappear,
        // did-appear.
        if (before) before->beginAppearanceTransition(false, Animated::No);
        if (after) after->beginAppearanceTransition(true, Animated::No);
        if (before) before->endAppearanceTransition();
        if (after) after->endAppearanceTransition();
    });
}

void Window::makeKeyAndVisible() {
    const bool wasKey = isKeyWindow();
    gKeyWindow = std::static_pointer_cast<Window>(shared_from_this());
    setHidden(false);
    // A window already key has shown its root before this call.
    if (wasKey || !rootViewController_) return;
    RunLoop::post([window = std::weak_ptr<View>(shared_from_this())] {
        auto self = std::static_pointer_cast<Window>(window.lock());
        if (!self || !self->rootViewController_ || !self->isKeyWindow()) return;
        auto root = self->rootViewController_;
        root->beginAppearanceTransition(true, Animated::No);
        root->endAppearanceTransition();
    });
}

bool Window::isKeyWindow() const { return gKeyWindow.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return gKeyWindow.lock(); }

}  // namespace kit
