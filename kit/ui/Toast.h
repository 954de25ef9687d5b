#pragma once
// A toast: a short text in a dark rounded box over a view, removed by itself after its duration
// on the run loop's clock. Toasts do not take touches. A toast shown where an older one still
// shows (anywhere in the same window) hides it for the rest of the older one's time: the newest
// is the one seen.
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

enum class ToastPosition { Top, Center, Bottom };

class Toast : public View {
public:
    static constexpr double kDefaultDuration = 3.0;
    static constexpr double kMargin = 10;

    // Shows `text` on `view`; null when there is no view to show it on.
    static std::shared_ptr<Toast> show(const std::shared_ptr<View>& view, std::string text,
                                       double duration = kDefaultDuration,
                                       ToastPosition position = ToastPosition::Bottom);
    // Toasts on screen inside `view`, front-most last (hidden ones, under a newer toast, too).
    static std::vector<std::shared_ptr<Toast>> toastsIn(const std::shared_ptr<View>& view);

    Toast(std::string text, double duration, ToastPosition position);

    const std::string& text() const { return label_->text(); }
    double duration() const { return duration_; }
    ToastPosition position() const { return position_; }
    const std::shared_ptr<Label>& label() const { return label_; }

private:
    void place(const View& host);

    std::shared_ptr<Label> label_;
    double duration_;
    ToastPosition position_;
};

}  // namespace kit
