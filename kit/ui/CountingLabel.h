#pragma once
// A label that counts from one number to another over a duration on the run loop's clock,
// showing each step through its format: one printf conversion of a number ("%d", "%.1f",
// "%05.2f%%" ...); an integer conversion shows the value cut toward zero. A format with anything
// else in it (a text conversion, two conversions, a width from an argument) is not used: the
// label then shows whole numbers ("%d"). The text is updated thirty times a second and ends on
// the exact end value, after which the completion runs.
#include <functional>
#include <memory>
#include <string>

#include "kit/core/Timer.h"
#include "kit/ui/Label.h"

namespace kit {

enum class CountingMethod { Linear, EaseIn, EaseOut, EaseInOut };

// `value` written with a format of one numeric conversion (see above).
std::string formatCount(const std::string& format, double value);

// A count format read once: the text around its numeric conversion and the printf directive that
// writes the number. A format not of the expected form reads as "%d".
class CountFormat {
public:
    explicit CountFormat(const std::string& format = "%f");

    std::string format(double value) const;

private:
    std::string prefix_;
    // The whole printf directive ("%05.2f", "%lld"), its length chosen for the argument.
    std::string directive_;
    char letter_ = 'f';
    std::string suffix_;
};

class CountingLabel : public Label {
public:
    static constexpr double kDefaultDuration = 2.0;
    static constexpr double kUpdateInterval = 1.0 / 30;

    explicit CountingLabel(const Rect& frame = {});
    ~CountingLabel() override;

    const std::string& format() const { return format_; }
    void setFormat(std::string format);
    CountingMethod method() const { return method_; }
    void setMethod(CountingMethod method) { method_ = method; }
    double animationDuration() const { return duration_; }
    void setAnimationDuration(double seconds);
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

    void countFrom(double start, double end);
    void countFrom(double start, double end, double duration);
    void countFromCurrentValueTo(double end);
    void countFromZeroTo(double end);

    // The value shown now: while the text is the label's own, the count's value (the start value
    // before any counting); after a text set from outside (a placeholder such as "no data", say),
    // the number that text begins with, 0 when it begins with none. countFromCurrentValueTo
    // starts from it.
    double currentValue() const;
    bool isCounting() const { return endTimer_ && endTimer_->isValid(); }

private:
    void tick();
    void stopTimers();
    void show(double value);
    double eased(double fraction) const;

    std::string format_ = "%f";
    CountFormat parsedFormat_{format_};
    CountingMethod method_ = CountingMethod::EaseInOut;
    double duration_ = kDefaultDuration;
    std::function<void()> completion_;
    double start_ = 0;
    double end_ = 0;
    double runDuration_ = 0;
    TimePoint startedAt_;
    // The text this label last wrote itself; any other text was set from outside.
    std::string ownText_;
    std::shared_ptr<Timer> timer_;
    // Ends the count exactly at its duration, between two updates if need be.
    std::shared_ptr<Timer> endTimer_;
};

}  // namespace kit
