#pragma once
// Flip-number displays: a row of digit tiles, each digit turning over (a 0.3 s flip on the run
// loop's clock) when it changes.
//
// FlipCounter shows a whole number with a fixed number of digits, zero-padded ("007" for 7 on
// three digits); values are kept within 0 ... 10^digits - 1.
//
// FlipCountdown shows the time left until a target date as days, hours, minutes and seconds
// ("040:00:00:00" for 40 days; days take at least three digits, more when there are more days:
// "1478:00:00:00"). It counts down by itself while it is in
// a window, once a second, and stops at zero, when its completion runs once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Clock.h"
#include "kit/core/Timer.h"
#include "kit/ui/Font.h"
#include "kit/ui/View.h"

namespace kit {

class FlipCounter : public View {
public:
    static constexpr double kFlipDuration = 0.3;

    explicit FlipCounter(const Rect& frame = {}, int digitCount = 3);

    int digitCount() const { return digitCount_; }
    int value() const { return value_; }
    void setValue(int value, Animated animated = Animated::No);
    // The digits shown, zero-padded.
    std::string digits() const;
    // Positions of the digits flipping now (none when still).
    const std::vector<int>& flippingDigits() const { return flipping_; }
    // One tile per digit, side by side with a 2-point gap, filling the bounds.
    std::vector<Rect> digitRects() const;

    Font font() const;
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) {
        textColor_ = color;
        setNeedsDisplay();
    }
    Color tileColor() const { return tileColor_; }
    void setTileColor(Color color) {
        tileColor_ = color;
        setNeedsDisplay();
    }

private:
    int digitCount_;
    int value_ = 0;
    std::vector<int> flipping_;
    std::uint64_t flipGeneration_ = 0;
    Color textColor_ = Color::whiteColor();
    Color tileColor_ = Color::white(0.2);
};

class FlipCountdown : public View {
public:
    explicit FlipCountdown(const Rect& frame = {});
    ~FlipCountdown() override;

    std::optional<TimePoint> targetDate() const { return target_; }
    void setTargetDate(std::optional<TimePoint> target);
    // Whole seconds left, never below 0 (0 without a target).
    long long remainingSeconds() const;
    long long days() const;
    int hours() const;
    int minutes() const;
    int seconds() const;
    // "DDD:HH:MM:SS", with as many day digits as the days need.
    std::string text() const;
    bool isRunning() const { return timer_ && timer_->isValid(); }
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }

    // One tile per character of text(), separators included, filling the bounds.
    std::vector<Rect> characterRects() const;
    Font font() const;
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) {
        textColor_ = color;
        setNeedsDisplay();
    }
    Color tileColor() const { return tileColor_; }
    void setTileColor(Color color) {
        tileColor_ = color;
        setNeedsDisplay();
    }

    void didMoveToWindow() override;

private:
    void start();
    void stop();
    void tick();

    std::optional<TimePoint> target_;
    std::shared_ptr<Timer> timer_;
    std::function<void()> completion_;
    bool finished_ = false;
    Color textColor_ = Color::whiteColor();
    Color tileColor_ = Color::white(0.2);
};

}  // namespace kit
