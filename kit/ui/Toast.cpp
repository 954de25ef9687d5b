/*
 * Builds toasts, sizes and places them over a host view, and removes each after its duration with
 * a run-loop callback. show does the placing, then finds older toasts anywhere under the host's
 * root view through toastsIn, compares frames in window coordinates, and hides the ones the new
 * toast overlaps.
 */
#include "kit/ui/Toast.h"

#include <algorithm>
#include <cmath>

#include "kit/core/RunLoop.h"

namespace kit {

Toast::Toast(std::string text, double duration, ToastPosition position)
    : label_(std::make_shared<Label>()),
      duration_(std::isfinite(duration) && duration > 0 ? duration : kDefaultDuration),
      position_(position) {
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::black().withAlpha(0.8));
    layer()->setCornerRadius(10);
    label_->setFont(Font::systemFont(16));
    label_->setTextColor(Color::whiteColor());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setNumberOfLines(0);
    label_->setText(std::move(text));
    addSubview(label_);
}

void Toast::place(const View& host) {
    const Rect area = host.bounds();
    // For example, a host 320 wide gives maxWidth 256. A text measuring 100 by 20 gives a box 120
    // by 40, with the label at (10, 10). At the bottom, y is maxY - 50 and x is midX - 60.
    const double maxWidth = area.width() * 0.8;
    const Size text = label_->sizeThatFits({maxWidth, 0});
    const double width = std::min(maxWidth, text.width) + 2 * kMargin;
    const double height = text.height + 2 * kMargin;
    label_->setFrame({kMargin, kMargin, width - 2 * kMargin, text.height});
    double y = area.maxY() - height - kMargin;
    if (position_ == ToastPosition::Top) y = area.minY() + kMargin;
    if (position_ == ToastPosition::Center) y = area.midY() - height / 2;
    setFrame({area.midX() - width / 2, y, width, height});
}

std::shared_ptr<Toast> Toast::show(const std::shared_ptr<View>& view, std::string text,
                                   double duration, ToastPosition position) {
    if (!view) return nullptr;
    auto toast = std::make_shared<Toast>(std::move(text), duration, position);
    toast->place(*view);
    // The newest toast is the one seen: an older one where the new one shows is hidden for the
    // rest of its time, also when it lies in a view above this one (a toast of the whole window
    // over a screen's).
    const Rect place = view->convertRectTo(toast->frame(), nullptr);
    for (const auto& older : toastsIn(view->rootView())) {
        auto host = older->superview();
        if (host && host->convertRectTo(older->frame(), nullptr).intersects(place))
            older->setHidden(true);
    }
    view->addSubview(toast);
    // The weak reference keeps the pending removal from holding the toast. A toast already gone is
    // left alone.
    RunLoop::postAfter(toast->duration_, [weak = std::weak_ptr<View>(toast)] {
        if (auto self = weak.lock()) self->removeFromSuperview();
    });
    return toast;
}

std::vector<std::shared_ptr<Toast>> Toast::toastsIn(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<Toast>> toasts;
    if (!view) return toasts;
    std::vector<std::shared_ptr<View>> stack{view};
    while (!stack.empty()) {
        auto current = stack.back();
        stack.pop_back();
        if (auto toast = std::dynamic_pointer_cast<Toast>(current)) toasts.push_back(toast);
        // Pushed in reverse, so the first subview is visited first. A parent comes before its
        // children, and earlier subviews before later ones.
        for (auto it = current->subviews().rbegin(); it != current->subviews().rend(); ++it)
            stack.push_back(*it);
    }
    return toasts;
}

}  // namespace kit
