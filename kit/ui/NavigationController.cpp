/*
 * Keeps a stack of screens and, through the run loop, installs the top screen's view under a
 * navigation bar. Stack edits change stack_ at once, and each calls scheduleTransition, which
 * posts at most one performTransition per run-loop turn. performTransition swaps the views of
 * shown_ and the new top, sends appearance callbacks while on screen, and refreshes the bar. The
 * bar is rebuilt from the shown screen's NavigationItem, whose change handler calls updateBar
 * again. Screens get this controller as a weak parent through adopt. release clears that parent,
 * but not while the screen is still shown.
 */
#include "kit/ui/NavigationController.h"

#include <algorithm>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"

namespace kit {

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white(0.97));
    setAutoresizingMask(AutoresizingMask::FlexibleWidth);
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    setBackgroundColor(color.value_or(Color::white(0.97)));
}

std::shared_ptr<View> NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) return nullptr;
    if (item->customView()) return item->customView();
    auto button = std::make_shared<Button>(Rect{}, ButtonType::System);
    if (item->image()) button->setImage(item->image());
    if (!item->title().empty()) button->setTitle(item->title());
    button->setEnabled(item->isEnabled());
    button->addAction(
        [weak = std::weak_ptr<BarButtonItem>(item)](Control&) {
            if (auto target = weak.lock()) target->trigger();
        },
        ControlEvent::TouchUpInside);
    const Size size = button->sizeThatFits({});
    // Each button gets 16 points of padding and the bar's full height: a title 40 wide gives a 56
    // × 44 frame.
    button->setFrame({0, 0, size.width + 16, kHeight});
    return button;
}

void NavigationBar::show(NavigationItem* item, std::optional<std::string> backTitle,
                         std::function<void()> back) {
    for (auto* old : {&leftView_, &titleView_, &rightView_}) {
        // A view is detached only while this bar is still its superview, so a custom view that has
        // been moved elsewhere is left alone.
        if (*old && (*old)->superview().get() == this) (*old)->removeFromSuperview();
        old->reset();
    }
    backButton_.reset();
    if (item) {
        leftView_ = viewFor(item->leftBarButtonItem());
        // A custom left item takes the place of the back button; without a backTitle there is no
        // screen below, so no back button is made.
        if (!leftView_ && backTitle && !item->hidesBackButton()) {
            backButton_ = std::make_shared<Button>(Rect{}, ButtonType::System);
            backButton_->setTitle("\u2039 " + *backTitle);
            backButton_->addAction(
                [back = std::move(back)](Control&) {
                    if (back) back();
                },
                ControlEvent::TouchUpInside);
            const Size size = backButton_->sizeThatFits({});
            backButton_->setFrame({0, 0, size.width + 16, kHeight});
            leftView_ = backButton_;
        }
        titleView_ = item->titleView();
        if (!titleView_ && !item->title().empty()) {
            auto label = std::make_shared<Label>();
            label->setFont(Font::boldSystemFont(17));
            // The colour comes from barStyle_ at the moment the label is built.
            label->setTextColor(barStyle_ == BarStyle::Black ? Color::whiteColor()
                                                             : Color::black());
            label->setTextAlignment(TextAlignment::Center);
            label->setText(item->title());
            label->sizeToFit();
            titleView_ = label;
        }
        rightView_ = viewFor(item->rightBarButtonItem());
    }
    // Subviews are added left, title, right, each after the old ones were removed above, so a
    // repeated show never stacks duplicates.
    for (auto* view : {&leftView_, &titleView_, &rightView_}) {
        if (*view) addSubview(*view);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    auto centreY = [&](const std::shared_ptr<View>& view) {
        return b.y() + (b.height() - view->frame().height()) / 2;
    };
    double leftWidth = 0, rightWidth = 0;
    if (leftView_) {
        const Rect f = leftView_->frame();
        leftView_->setFrame({b.x(), centreY(leftView_), f.width(), f.height()});
        leftWidth = f.width();
    }
    if (rightView_) {
        const Rect f = rightView_->frame();
        rightView_->setFrame({b.maxX() - f.width(), centreY(rightView_), f.width(), f.height()});
        rightWidth = f.width();
    }
    if (titleView_) {
        Rect f = titleView_->frame();
        // Only label titles are narrowed, so they do not reach under the wider side view. Custom
        // title views keep their width.
        if (dynamic_cast<Label*>(titleView_.get())) {
            f.size.width =
                std::min(f.width(), std::max(0.0, b.width() - 2 * std::max(leftWidth, rightWidth)));
        }
        titleView_->setFrame({b.midX() - f.width() / 2, b.y() + (b.height() - f.height()) / 2,
                              f.width(), f.height()});
    }
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // A null root leaves the stack empty. The root is not adopted here, because weak_from_this is
    // still empty while the object is being constructed.
    if (root) stack_.push_back(std::move(root));
}

NavigationController::~NavigationController() = default;

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& controller) {
    // The parent link is weak, so a screen in the stack does not keep this controller alive.
    controller->parent_ = weak_from_this();
}

void NavigationController::release(const std::shared_ptr<ViewController>& controller) {
    // The link is cleared only when it still points here, so a screen already adopted by another
    // parent keeps that parent.
    if (controller && controller->parent_.lock().get() == this) controller->parent_.reset();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              Animated animated) {
    // A null screen, this controller itself or a screen already in the stack is refused without
    // notifying stackChangeRequested.
    if (!controller || controller.get() == this ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        kit::log(
            "NavigationController: a screen that is missing or already in the stack cannot be "
            "pushed");
        return;
    }
    // The whole stack is adopted again, because the constructor could not adopt the root.
    for (auto& c : stack_) adopt(c);
    adopt(controller);
    stack_.push_back(std::move(controller));
    scheduleTransition(animated);
    stackChangeRequested();
}

std::shared_ptr<ViewController> NavigationController::popViewController(Animated animated) {
    // With one screen or none, nothing is popped, but stackChangeRequested is still called.
    if (stack_.size() <= 1) {
        stackChangeRequested();
        return nullptr;
    }
    auto popped = stack_.back();
    stack_.pop_back();
    // A popped screen that is still shown keeps its parent until performTransition takes its view
    // off and releases it.
    if (popped != shown_) release(popped);
    scheduleTransition(animated);
    stackChangeRequested();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    Animated animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, Animated animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(),
                           [&](const auto& c) { return c.get() == controller; });
    if (it == stack_.end()) return {};
    // Popped screens keep their bottom-to-top order: popping [A, B, C, D] to B returns [C, D] and
    // leaves [A, B].
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    // When the target is already on top, nothing changes and no transition is scheduled.
    if (popped.empty()) {
        stackChangeRequested();
        return popped;
    }
    stack_.erase(it + 1, stack_.end());
    for (auto& c : popped) {
        if (c != shown_) release(c);
    }
    scheduleTransition(animated);
    stackChangeRequested();
    return popped;
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, Animated animated) {
    std::vector<std::shared_ptr<ViewController>> unique;
    for (auto& c : controllers) {
        // Nulls, this controller and repeats are dropped, keeping first occurrences: [A, null, B,
        // A] becomes [A, B].
        if (c && c.get() != this && std::find(unique.begin(), unique.end(), c) == unique.end())
            unique.push_back(c);
    }
    for (auto& old : stack_) {
        // Screens that leave the stack lose their parent now, except the shown one, which
        // performTransition releases.
        if (old != shown_ && std::find(unique.begin(), unique.end(), old) == unique.end())
            release(old);
    }
    stack_ = std::move(unique);
    for (auto& c : stack_) adopt(c);
    scheduleTransition(animated);
    stackChangeRequested();
}

void NavigationController::scheduleTransition(Animated animated) {
    // Each call overwrites the flag, so the transition uses the animation choice of the last
    // change in the batch.
    lastAnimated_ = animated;
    if (transitionPending_) return;
    transitionPending_ = true;
    RunLoop::post([weak = weak_from_this()] {
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        // The flag is checked because performTransition may already have run directly (from
        // willBeginAppearing), in which case this posted call does nothing.
        if (self && self->transitionPending_) self->performTransition();
    });
}

void NavigationController::performTransition() {
    transitionPending_ = false;
    // Holding a strong reference keeps the controller alive through callbacks that might drop the
    // last outside reference to it.
    auto self = shared_from_this();
    for (auto& c : stack_) adopt(c);
    const auto& content = contentView();
    auto from = shown_;
    auto to = topViewController();
    // When the changes cancel out, such as a push followed by a pop, no views move and only the
    // bar is refreshed.
    if (from == to) {
        updateBar();
        return;
    }
    const bool onScreen = isOnScreen();
    const Animated animated = lastAnimated_;
    if (to) willShowViewController(*to);
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    if (from && from->isViewLoaded() && from->view()->superview() == content)
        from->view()->removeFromSuperview();
    shown_ = to;
    if (to) {
        auto view = to->view();
        view->setFrame(content->bounds());
        view->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                  AutoresizingMask::FlexibleHeight);
        // The screen's view goes below the bar, so the bar stays on top of it.
        content->insertSubviewBelow(view, bar_.get());
    }
    updateBar();
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
    // A screen that was shown but has left the stack is released only after its view has been
    // removed and its callbacks sent.
    if (from && std::find(stack_.begin(), stack_.end(), from) == stack_.end()) release(from);
}

void NavigationController::updateBar() {
    if (!bar_) return;
    if (!shown_) {
        bar_->show(nullptr, std::nullopt, {});
        return;
    }
    NavigationItem& item = shown_->navigationItem();
    // An item has a single listener, so it is set again each time this item is shown.
    item.setChangeHandler([weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->updateBar();
    });
    std::optional<std::string> backTitle;
    auto it = std::find(stack_.begin(), stack_.end(), shown_);
    if (it != stack_.end() && it != stack_.begin()) {
        const auto& below = *(it - 1);
        const NavigationItem& belowItem = below->navigationItem();
        // The back title is taken from the screen below: its back button title, else its title,
        // else "Back".
        backTitle = !belowItem.backButtonTitle().empty() ? belowItem.backButtonTitle()
                    : !below->title().empty()            ? below->title()
                                                         : std::string("Back");
    }
    bar_->show(&item, backTitle, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->popViewController(Animated::Yes);
    });
}

void NavigationController::setNavigationBarHidden(bool hidden, Animated) {
    // The flag is stored so that a bar created later in loadView starts out hidden or shown to
    // match.
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    // Calling view() loads the view if needed, so bar_ and contentView_ exist before they are
    // returned.
    view();
    return bar_;
}

const std::shared_ptr<View>& NavigationController::contentView() {
    view();
    return contentView_;
}

void NavigationController::loadView() {
    auto root = std::make_shared<View>(Screen::bounds());
    root->setBackgroundColor(Color::black());
    contentView_ = std::make_shared<View>(root->bounds());
    contentView_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                      AutoresizingMask::FlexibleHeight);
    root->addSubview(contentView_);
    bar_ = std::make_shared<NavigationBar>(
        Rect{0, Screen::kStatusBarHeight, root->bounds().width(), NavigationBar::kHeight});
    bar_->setHidden(barHidden_);
    contentView_->addSubview(bar_);
    setView(root);
    // A stack changed before the view was loaded gets its transition now.
    if (shown_ != topViewController()) scheduleTransition(lastAnimated_);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() {
    if (shown_) return {shown_};
    return {};
}

void NavigationController::willBeginAppearing() {
    // The view is loaded first, so the content view and the bar exist when the transition installs
    // the top screen.
    view();
    // The screen on top comes on with this controller; it is installed without callbacks of its
    // own, which it gets as this controller's child.
    if (shown_ != topViewController()) performTransition();
}

}  // namespace kit
