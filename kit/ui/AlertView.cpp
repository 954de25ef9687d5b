/*
 * Builds a fixed-width alert panel of two labels and one button per title, and keeps a
 * process-wide list of the alerts shown so far, each paired with the run loop it was shown under.
 * show() records the alert, lays it out, adds it to the key window and moves that window's single
 * dimming view under the newest alert still on it. A button tap reaches pressButton, which calls
 * the delegate, then the handler, then dismissWithClickedButtonIndex. Dismissal removes the alert
 * from its window and from the list, then rearranges the dimming again. rebuildButtons recreates
 * every button and hairline from buttonTitles_, so a button's position in buttons_ always equals
 * its title's index.
 */
#include "kit/ui/AlertView.h"

#include <algorithm>

#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

constexpr double kButtonHeight = 44;
constexpr double kPadding = 16;
constexpr double kHairline = 0.5;

// Shown alerts, each with the run loop it was shown under: an alert left on screen by a test
// whose loop is gone does not show up under the next one.
struct Shown {
    std::shared_ptr<AlertView> alert;
    std::weak_ptr<RunLoopImplementation> loop;
};

// A function-local static, so the one list is built on first use and shared by every alert.
std::vector<Shown>& shownAlerts() {
    static std::vector<Shown> alerts;
    return alerts;
}

void pruneShown() {
    auto& alerts = shownAlerts();
    const auto loop = RunLoop::implementation();
    // Keeps only entries shown under the current loop; a loop that has since been destroyed locks
    // to null and so no longer matches a live one.
    std::erase_if(alerts, [&](const Shown& s) { return s.loop.lock() != loop; });
}

// Lies over the window behind the newest alert: dims the screen and takes, and drops, every touch
// that misses the alert.
class DimmingView : public View {
public:
    explicit DimmingView(const Rect& frame) : View(frame) {
        setBackgroundColor(Color::black().withAlpha(AlertView::kDimmingAlpha));
        setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    }
    void touchesBegan(const std::vector<Touch>&) override {}
    void touchesMoved(const std::vector<Touch>&) override {}
    void touchesEnded(const std::vector<Touch>&) override {}
    void touchesCancelled(const std::vector<Touch>&) override {}
};

// Puts the window's one dimming view right under the newest alert shown on it, or takes it away
// when no alert is left there.
void arrangeDimming(View& window) {
    std::shared_ptr<AlertView> newest;
    // The list is in show order, so the last match is the most recently shown alert still on this
    // window.
    for (const Shown& shown : shownAlerts()) {
        if (shown.alert->superview().get() == &window) newest = shown.alert;
    }
    std::shared_ptr<View> dimming;
    for (const auto& view : window.subviews()) {
        if (std::dynamic_pointer_cast<DimmingView>(view)) dimming = view;
    }
    if (!newest) {
        if (dimming) dimming->removeFromSuperview();
        return;
    }
    // An existing dimming view is reused, and it is resized to the window's bounds on every call
    // before it goes under the newest alert.
    if (!dimming) dimming = std::make_shared<DimmingView>(window.bounds());
    dimming->setFrame(window.bounds());
    window.insertSubviewBelow(dimming, newest.get());
}

}  // namespace

// Starts with height 0; layoutSubviews works out the real height from the labels and buttons.
AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Rect{0, 0, kWidth, 0}),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)),
      hasCancel_(cancelButtonTitle.has_value()),
      titleLabel_(std::make_shared<Label>()),
      messageLabel_(std::make_shared<Label>()) {
    // Pushing the cancel title first is what makes cancelButtonIndex() return 0.
    if (cancelButtonTitle) buttonTitles_.push_back(std::move(*cancelButtonTitle));
    for (auto& other : otherButtonTitles) buttonTitles_.push_back(std::move(other));
    setBackgroundColor(Color::white(0.97));
    layer()->setCornerRadius(7);
    setClipsToBounds(true);
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(title_);
    messageLabel_->setFont(Font::systemFont(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    rebuildButtons();
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    // An out-of-range index and a button titled with an empty string both give an empty result.
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttonTitles_[static_cast<std::size_t>(index)];
}

int AlertView::addButtonWithTitle(std::string title) {
    buttonTitles_.push_back(std::move(title));
    rebuildButtons();
    // Adding a button rebuilds every button view and marks layout, so it also works on an alert
    // already shown.
    return numberOfButtons() - 1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

int AlertView::indexOfButton(std::string_view title) const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (buttonTitles_[static_cast<std::size_t>(i)] == title) return i;
    }
    return -1;
}

void AlertView::rebuildButtons() {
    // Old button and line views come off the alert before new ones are made, so no earlier button
    // keeps its action on screen.
    for (auto& button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    for (auto& line : buttonLines_) line->removeFromSuperview();
    buttonLines_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = std::make_shared<Button>(Rect{}, ButtonType::System);
        button->setTitle(buttonTitles_[static_cast<std::size_t>(i)]);
        if (i == cancelButtonIndex())
            button->titleLabel()->setFont(Font::boldSystemFont(17));
        else
            button->titleLabel()->setFont(Font::systemFont(17));
        button->setTag(i);
        button->addAction(
            [i](Control& sender) {
                // The action captures only the index and finds its alert through the sender's
                // superview, so the button holds no pointer to the alert; a button outside an
                // AlertView does nothing.
                if (auto alert = std::dynamic_pointer_cast<AlertView>(sender.superview()))
                    alert->pressButton(i);
            },
            ControlEvent::TouchUpInside);
        addSubview(button);
        buttons_.push_back(button);
        // Each button gets its own hairline at the same index in buttonLines_, which
        // layoutSubviews relies on.
        auto line = std::make_shared<View>();
        line->setBackgroundColor(Color::white(0.8));
        line->setUserInteractionEnabled(false);
        addSubview(line);
        buttonLines_.push_back(line);
    }
    setNeedsLayout();
}

void AlertView::layoutSubviews() {
    const double inner = kWidth - 2 * kPadding;
    // Worked height: a title 20 high, a message 16 high and two buttons give y = 20 + 20 + 4 + 16
    // + 16 + 44 = 120.
    double y = kPadding + 4;
    const Size titleSize = titleLabel_->sizeThatFits({inner, 0});
    titleLabel_->setFrame({kPadding, y, inner, titleSize.height});
    // The 4-point gap under the title is added only when the title has height, so an empty title
    // leaves no gap.
    y += titleSize.height + (titleSize.height > 0 ? 4 : 0);
    const Size messageSize = messageLabel_->sizeThatFits({inner, 0});
    messageLabel_->setFrame({kPadding, y, inner, messageSize.height});
    y += messageSize.height + kPadding;
    // Two buttons share a row, cancel on the left; otherwise one row each, cancel last.
    if (buttons_.size() == 2) {
        buttons_[0]->setFrame({0, y, kWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kWidth / 2, y, kWidth / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        // With a cancel button, index 0 is skipped here and placed after the loop, under the
        // others; three buttons give rows 1, 2, then cancel.
        for (std::size_t i = hasCancel_ ? 1 : 0; i < buttons_.size(); ++i) {
            buttons_[i]->setFrame({0, y, kWidth, kButtonHeight});
            y += kButtonHeight;
        }
        if (hasCancel_ && !buttons_.empty()) {
            buttons_[0]->setFrame({0, y, kWidth, kButtonHeight});
            y += kButtonHeight;
        }
    }
    // Each button's line runs along the top of its row, but the second of a shared row has its
    // line down its left side.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const Rect b = buttons_[i]->frame();
        // Only the right-hand button of a shared row takes a vertical line.
        const bool beside = buttons_.size() == 2 && i == 1;
        buttonLines_[i]->setFrame(beside ? Rect{b.minX(), b.minY(), kHairline, b.height()}
                                         : Rect{0, b.minY(), kWidth, kHairline});
    }
    const Rect f = frame();
    // The size changes only when the height changed, and the alert is then recentred on its parent
    // so it grows about the middle.
    if (f.height() != y) {
        Rect b = bounds();
        b.size.height = y;
        setBounds(b);
        if (auto parent = superview()) setCenter(parent->bounds().center());
    }
}

void AlertView::show() {
    // A second show() while visible does nothing, so the alert is never listed twice.
    if (visible_) return;
    // Pruning before the push drops alerts left from a previous run loop.
    pruneShown();
    visible_ = true;
    // shared_from_this needs the alert to be owned by a shared_ptr already.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    shownAlerts().push_back({self, RunLoop::implementation()});
    // Layout runs first, so the height is known before the alert is centred.
    layoutSubviews();
    if (auto window = Window::keyWindow()) {
        window->addSubview(self);
        setCenter(window->bounds().center());
        arrangeDimming(*window);
    } else {
        // Without a key window the alert is still listed and visible but is added to no view.
        setCenter(Screen::bounds().center());
    }
}

void AlertView::dismissWithClickedButtonIndex(int index, Animated) {
    if (!visible_) return;
    // Holds the alert alive while the window and the list, which may own the last references, let
    // go of it.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // Called before visible_ is cleared, so the delegate still sees the alert as visible.
    if (auto delegate = delegate_.lock())
        delegate->alertView_willDismissWithButtonIndex(*this, index);
    visible_ = false;
    // Read before removeFromSuperview, which clears the superview.
    auto window = superview();
    removeFromSuperview();
    std::erase_if(shownAlerts(), [&](const Shown& s) { return s.alert == self; });
    if (window) arrangeDimming(*window);
    if (auto delegate = delegate_.lock())
        delegate->alertView_didDismissWithButtonIndex(*this, index);
}

void AlertView::pressButton(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    // Keeps the alert alive if the delegate or handler drops its references.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto delegate = delegate_.lock()) delegate->alertView_clickedButtonAtIndex(*this, index);
    if (handler_) handler_(*this, index);
    dismissWithClickedButtonIndex(index, Animated::Yes);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    // Pruning first limits the result to alerts shown under the current run loop.
    pruneShown();
    std::vector<std::shared_ptr<AlertView>> alerts;
    for (const auto& shown : shownAlerts()) alerts.push_back(shown.alert);
    return alerts;
}

}  // namespace kit
