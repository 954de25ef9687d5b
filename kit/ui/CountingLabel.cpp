/*
 * Reads a printf-style format into the text around one numeric conversion and animates a label's
 * number between two values with two run-loop timers. countFrom records start, end, duration and
 * start time. Each timer fire calls tick, which computes the eased value from the elapsed time and
 * writes it through the parsed format; once the duration has passed, tick stops both timers and
 * runs the completion. currentValue reads back the count's value or, after text set from outside,
 * that text's leading number.
 */
#include "kit/ui/CountingLabel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "kit/core/RunLoop.h"
#include "kit/core/Value.h"

namespace kit {

namespace {

struct Conversion {
    std::string prefix;
    std::string directive;  // "%" with flags, width and precision, without the conversion letter
    char letter = 0;
    std::string suffix;
};

// Turns each "%%" into "%" and keeps a lone "%", because prefix and suffix are appended as plain
// text rather than passed to printf.
std::string unescapePercent(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
        out += text[i];
    }
    return out;
}

// Splits a format into the text around its one numeric conversion; none when the format does
// not have exactly one conversion of a number.
std::optional<Conversion> parse(const std::string& format) {
    std::optional<Conversion> found;
    std::size_t literalStart = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        // A second conversion makes the whole format unusable.
        if (found) return std::nullopt;
        // Accepts flags, at most three width digits and at most two precision digits; a further
        // digit lands where the letter should be, and the format is rejected. "%05.2f%%" gives
        // prefix "", directive "%05.2", letter 'f' and suffix "%".
        std::size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            ++j;
        std::size_t digits = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) &&
               digits < 3)
            ++j, ++digits;
        if (j < format.size() && format[j] == '.') {
            ++j;
            digits = 0;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) &&
                   digits < 2)
                ++j, ++digits;
        }
        std::string directive = format.substr(i, j - i);
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q'))
            ++j;  // length is ours to choose
        // Text conversions, "%*d" and a format ending before its letter all fail here.
        if (j >= format.size() ||
            std::string_view("diufFeEgGxX").find(format[j]) == std::string_view::npos)
            return std::nullopt;
        Conversion c;
        c.prefix = unescapePercent(format.substr(literalStart, i - literalStart));
        c.directive = directive;
        c.letter = format[j];
        found = c;
        literalStart = j + 1;
        i = j;
    }
    if (!found) return std::nullopt;
    found->suffix = unescapePercent(format.substr(literalStart));
    return found;
}

}  // namespace

CountFormat::CountFormat(const std::string& format) {
    std::optional<Conversion> c = parse(format);
    // A format that is not of the expected form shows whole numbers instead.
    if (!c) c = Conversion{"", "%", 'd', ""};
    prefix_ = std::move(c->prefix);
    suffix_ = std::move(c->suffix);
    // Integer letters get "ll" to match the long long that format passes; 'i' and 'u' become 'd',
    // so "%5u" becomes "%5lld". Float letters take the double as is and need no length.
    const std::string_view integers = "diuxX";
    if (integers.find(c->letter) != std::string_view::npos) {
        letter_ = c->letter == 'i' || c->letter == 'u' ? 'd' : c->letter;
        directive_ = c->directive + "ll" + letter_;
    } else {
        letter_ = c->letter;
        directive_ = c->directive + c->letter;
    }
}

std::string CountFormat::format(double value) const {
    char buffer[128];
    if (letter_ == 'd' || letter_ == 'x' || letter_ == 'X') {
        // Integer formats cut toward zero and clamp to ±9.2e18, inside the range of long long,
        // before the cast; NaN and infinities show as 0. 3.7 shows 3, -3.7 shows -3.
        const double limited =
            std::isfinite(value) ? std::clamp(std::trunc(value), -9.2e18, 9.2e18) : 0;
        const auto whole = static_cast<long long>(limited);
        if (letter_ == 'd') {
            std::snprintf(buffer, sizeof buffer, directive_.c_str(), whole);
        } else {
            // Hexadecimal conversions take an unsigned argument.
            std::snprintf(buffer, sizeof buffer, directive_.c_str(),
                          static_cast<unsigned long long>(whole));
        }
    } else {
        std::snprintf(buffer, sizeof buffer, directive_.c_str(), value);
    }
    std::string text;
    text.reserve(prefix_.size() + std::strlen(buffer) + suffix_.size());
    text.append(prefix_).append(buffer).append(suffix_);
    return text;
}

std::string formatCount(const std::string& format, double value) {
    return CountFormat(format).format(value);
}

CountingLabel::CountingLabel(const Rect& frame) : Label(frame) {}

CountingLabel::~CountingLabel() { stopTimers(); }

void CountingLabel::stopTimers() {
    if (timer_) timer_->invalidate();
    if (endTimer_) endTimer_->invalidate();
    timer_.reset();
    endTimer_.reset();
}

void CountingLabel::setFormat(std::string format) {
    // Reparsed only on change. The value is read while the old text is still shown, so the same
    // number is rewritten in the new format.
    if (format != format_) parsedFormat_ = CountFormat(format);
    format_ = std::move(format);
    show(currentValue());
}

void CountingLabel::setAnimationDuration(double seconds) {
    // Non-finite or negative durations fall back to the 2-second default; zero is kept and makes
    // counts jump straight to their end.
    duration_ = std::isfinite(seconds) && seconds >= 0 ? seconds : kDefaultDuration;
}

void CountingLabel::countFrom(double start, double end) { countFrom(start, end, duration_); }

void CountingLabel::countFromCurrentValueTo(double end) { countFrom(currentValue(), end); }

void CountingLabel::countFromZeroTo(double end) { countFrom(0, end); }

void CountingLabel::countFrom(double start, double end, double duration) {
    // Non-finite ends count as 0.
    start = std::isfinite(start) ? start : 0;
    end = std::isfinite(end) ? end : 0;
    // A count from the value shown to that same value, with nobody waiting for its end, would
    // only write the same text again at every step.
    if (start == end && !completion_ && !isCounting() && text() == ownText_ &&
        currentValue() == end) {
        stopTimers();
        start_ = end_ = end;
        runDuration_ = 0;
        return;
    }
    stopTimers();
    start_ = start;
    end_ = end;
    // A zero, negative or non-finite duration runs the count as one immediate tick, which shows
    // the end and runs the completion.
    runDuration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
    startedAt_ = RunLoop::now();
    if (runDuration_ == 0) {
        tick();
        return;
    }
    show(start_);
    // The timers hold the label weakly, so they do not keep it alive and do nothing once it is
    // gone; the destructor also invalidates them.
    auto update = [weak = std::weak_ptr<View>(shared_from_this())](Timer&) {
        if (auto self = std::static_pointer_cast<CountingLabel>(weak.lock())) self->tick();
    };
    timer_ = Timer::scheduleRepeating(kUpdateInterval, update);
    // The repeating timer can fire just short of the duration; the one-shot fires at the duration,
    // so the last tick shows end_ exactly and finishes the count.
    endTimer_ = Timer::scheduleOneShot(runDuration_, update);
}

double CountingLabel::eased(double t) const {
    switch (method_) {
        case CountingMethod::Linear:
            return t;
        case CountingMethod::EaseIn:
            return std::pow(t, 3);
        case CountingMethod::EaseOut:
            return 1 - std::pow(1 - t, 3);
        case CountingMethod::EaseInOut: {
            // Cubic ease-in on the first half and ease-out on the second: t 0.25 gives 0.0625, t
            // 0.75 gives 0.9375.
            const double u = t * 2;
            return u < 1 ? 0.5 * std::pow(u, 3) : 1 - 0.5 * std::pow(2 - u, 3);
        }
    }
    return t;
}

void CountingLabel::show(double value) {
    std::string shown = parsedFormat_.format(value);
    // A step that writes the text already shown changes nothing.
    if (shown == ownText_ && text() == ownText_) return;
    ownText_ = std::move(shown);
    setText(ownText_);
}

double CountingLabel::currentValue() const {
    // Text set from outside takes precedence over the count. Counting 0 to 100 over 2 s, at 0.5 s
    // this gives 25 with Linear or 6.25 with EaseInOut.
    if (text() != ownText_) return leadingDouble(text());
    if (runDuration_ <= 0) return end_;
    const double elapsed = toSeconds(RunLoop::now() - startedAt_);
    if (elapsed >= runDuration_) return end_;
    return start_ + (end_ - start_) * eased(std::max(0.0, elapsed) / runDuration_);
}

void CountingLabel::tick() {
    const double value = currentValue();
    show(value);
    const bool done = runDuration_ <= 0 || toSeconds(RunLoop::now() - startedAt_) >= runDuration_;
    if (!done) return;
    stopTimers();
    // Keeps the label alive while the completion runs, since the completion may drop the last
    // outside reference or start a new count.
    auto self = shared_from_this();
    if (completion_) completion_();
}

}  // namespace kit
