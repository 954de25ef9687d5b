/*
 * Holds the state for two flip displays, a fixed-width zero-padded counter and a countdown to a
 * target date, and splits the bounds into equal tiles for their characters. On an animated
 * setValue, FlipCounter records which digit positions change and clears that list kFlipDuration
 * later through a run-loop callback. While it is in a window, FlipCountdown runs a one-second
 * repeating timer that marks the view dirty on each tick and calls the completion once when no
 * seconds remain.
 */
#include "kit/ui/FlipCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/core/RunLoop.h"

namespace kit {

namespace {

// Tiles share the width left after the 2-point gaps, never below 0; for a width of 100 and 3
// tiles, (100 - 4) / 3 = 32, placed at x offsets 0, 34 and 68.
std::vector<Rect> tiles(const Rect& b, std::size_t count) {
    std::vector<Rect> rects;
    if (count == 0) return rects;
    constexpr double gap = 2;
    const double width = std::max(
        0.0, (b.width() - gap * static_cast<double>(count - 1)) / static_cast<double>(count));
    for (std::size_t i = 0; i < count; ++i)
        rects.push_back({b.x() + static_cast<double>(i) * (width + gap), b.y(), width, b.height()});
    return rects;
}

}  // namespace

FlipCounter::FlipCounter(const Rect& frame, int digitCount)
    : View(frame), digitCount_(std::clamp(digitCount, 1, 9)) {}

void FlipCounter::setValue(int value, Animated animated) {
    int limit = 1;
    // digitCount_ is clamped to 1...9, so limit reaches at most 10^9 and fits an int; with 3
    // digits, 1234 becomes 999 and -5 becomes 0.
    for (int i = 0; i < digitCount_; ++i) limit *= 10;
    value = std::clamp(value, 0, limit - 1);
    const std::string before = digits();
    value_ = value;
    const std::string after = digits();
    setNeedsDisplay();
    // Cleared before the early return, so a set that is not animated also ends a flip in progress.
    flipping_.clear();
    if (animated == Animated::No) return;
    for (int i = 0; i < digitCount_; ++i) {
        if (before[static_cast<std::size_t>(i)] != after[static_cast<std::size_t>(i)])
            flipping_.push_back(i);
    }
    if (flipping_.empty()) return;
    // Each new flip bumps the generation, so an earlier pending callback does nothing, and the
    // weak pointer keeps a destroyed view from being touched.
    const std::uint64_t generation = ++flipGeneration_;
    RunLoop::postAfter(kFlipDuration, [weak = std::weak_ptr<View>(shared_from_this()), generation] {
        auto self = std::static_pointer_cast<FlipCounter>(weak.lock());
        if (!self || self->flipGeneration_ != generation) return;
        self->flipping_.clear();
        self->setNeedsDisplay();
    });
}

std::string FlipCounter::digits() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", digitCount_, value_);
    return buffer;
}

std::vector<Rect> FlipCounter::digitRects() const {
    return tiles(bounds(), static_cast<std::size_t>(digitCount_));
}

Font FlipCounter::font() const {
    return Font::boldSystemFont(std::max(1.0, bounds().height() * 0.7));
}

FlipCountdown::FlipCountdown(const Rect& frame) : View(frame) {}

FlipCountdown::~FlipCountdown() { stop(); }

void FlipCountdown::setTargetDate(std::optional<TimePoint> target) {
    target_ = target;
    // Reset so that a new target can finish and call the completion again.
    finished_ = false;
    setNeedsDisplay();
    if (window()) start();
}

long long FlipCountdown::remainingSeconds() const {
    if (!target_) return 0;
    const double left = toSeconds(*target_ - RunLoop::now());
    // The small tolerance keeps float noise from adding a second: 2.5 s left gives 3, while
    // 2.0000000001 s gives 2.
    return left > 0 ? static_cast<long long>(std::ceil(left - 1e-9)) : 0;
}

long long FlipCountdown::days() const { return remainingSeconds() / 86400; }
int FlipCountdown::hours() const { return static_cast<int>(remainingSeconds() % 86400 / 3600); }
int FlipCountdown::minutes() const { return static_cast<int>(remainingSeconds() % 3600 / 60); }
int FlipCountdown::seconds() const { return static_cast<int>(remainingSeconds() % 60); }

std::string FlipCountdown::text() const {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%03lld:%02d:%02d:%02d", days(), hours(), minutes(),
                  seconds());
    return buffer;
}

std::vector<Rect> FlipCountdown::characterRects() const { return tiles(bounds(), text().size()); }

Font FlipCountdown::font() const {
    return Font::boldSystemFont(std::max(1.0, bounds().height() * 0.7));
}

void FlipCountdown::didMoveToWindow() {
    if (window())
        start();
    else
        stop();
}

void FlipCountdown::start() {
    // Stopping first ensures a restart never leaves a second timer running.
    stop();
    if (!target_ || finished_) return;
    // A target already reached finishes at once through tick, without scheduling a timer.
    if (remainingSeconds() == 0) {
        tick();
        return;
    }
    timer_ =
        Timer::scheduleRepeating(1.0, [weak = std::weak_ptr<View>(shared_from_this())](Timer&) {
            if (auto self = std::static_pointer_cast<FlipCountdown>(weak.lock())) self->tick();
        });
}

void FlipCountdown::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void FlipCountdown::tick() {
    setNeedsDisplay();
    // finished_ ensures the completion runs once per target.
    if (remainingSeconds() > 0 || finished_) return;
    finished_ = true;
    stop();
    // Holds a strong reference to the view while the completion runs.
    auto self = shared_from_this();
    if (completion_) completion_();
}

}  // namespace kit
