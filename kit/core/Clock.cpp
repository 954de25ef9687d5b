#include "kit/core/Clock.h"

#include <cmath>

#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"

namespace kit {

namespace {

// About 95 years: far beyond any delay the app asks for, yet a date plus or minus it stays
// well inside the range of 64-bit nanoseconds since 1970.
constexpr double maximumSeconds = 3.0e9;

}  // namespace

Clock::time_point Clock::now() noexcept {
    if (auto loop = RunLoop::implementation()) return loop->now();
    return systemNow();
}

Duration fromSeconds(double seconds) {
    if (std::isnan(seconds)) return Duration::zero();
    if (seconds > maximumSeconds) seconds = maximumSeconds;
    if (seconds < -maximumSeconds) seconds = -maximumSeconds;
    return Duration(std::llround(seconds * 1e9));
}

double toSeconds(Duration duration) { return static_cast<double>(duration.count()) / 1e9; }

TimePoint systemNow() noexcept {
    return TimePoint(std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch()));
}

}  // namespace kit
