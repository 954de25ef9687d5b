#pragma once
// An alert: a title, a message and buttons, shown over everything on the key window. The cancel
// button (when there is one) has index 0 and the other buttons follow in order. Pressing a button
// (a tap, or pressButton) tells the delegate (held weakly) and the handler the button's index,
// then dismisses the alert. A shown alert stays alive until it is dismissed; visibleAlerts()
// lists the alerts on screen, oldest first, so tests can find and answer them.
//
// Alerts are modal, as on the phone: while one is up, the window behind the newest alert is
// dimmed (black at kDimmingAlpha, one layer however many alerts are up) and touches reach only
// that alert; the dimming view takes every touch that misses it, and the interaction helpers
// (Interaction.h) deliver nothing outside it, wherever the tap is aimed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(AlertView& alertView, int buttonIndex) = 0;
    virtual void alertView_willDismissWithButtonIndex(AlertView&, int) {}
    virtual void alertView_didDismissWithButtonIndex(AlertView&, int) {}
};

class AlertView : public View {
public:
    static constexpr double kWidth = 270;
    static constexpr double kDimmingAlpha = 0.4;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    std::weak_ptr<AlertViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // For callers that are not objects (classes with static operations only).
    void setClickedHandler(std::function<void(AlertView&, int)> handler) {
        handler_ = std::move(handler);
    }

    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    // -1 without a cancel button.
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    int addButtonWithTitle(std::string title);
    // The button view of an index, or null.
    std::shared_ptr<Button> buttonAtIndex(int index) const;

    void show();
    bool isVisible() const { return visible_; }
    // Dismisses without telling the delegate of a click (it hears of the dismissal).
    void dismissWithClickedButtonIndex(int index, Animated animated);
    // A person pressing a button: an index out of range is ignored.
    void pressButton(int index);
    // The index of the first button with this title, or -1.
    int indexOfButton(std::string_view title) const;

    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    void layoutSubviews() override;

private:
    void rebuildButtons();

    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::function<void(AlertView&, int)> handler_;
    std::vector<std::string> buttonTitles_;
    bool hasCancel_;
    bool visible_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    // Hairlines over each row of buttons and between two buttons that share a row.
    std::vector<std::shared_ptr<View>> buttonLines_;
};

}  // namespace kit
