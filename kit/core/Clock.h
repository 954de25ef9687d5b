#pragma once
// Time as the app sees it: the clock of the installed main run loop.
//
// Time points count nanoseconds since 1970-01-01 00:00 UTC, like the platform's dates. With the
// real-time loop they follow the system clock; with the manual-clock loop (tests) they stand still
// until the test advances them with RunLoop::runFor. Whole nanoseconds keep repeated small steps
// exact: ten runFor(0.1) calls advance exactly one second.
#include <chrono>
#include <cstdint>

namespace kit {

struct Clock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = false;

    // The installed loop's time; the system time when no loop is installed.
    static time_point now() noexcept;
};

using Duration = Clock::duration;
using TimePoint = Clock::time_point;

// Seconds (the platform's time intervals) to a duration, rounded to the nanosecond. NaN gives
// zero, and magnitudes are capped at about a century so that sums with any date stay in range.
Duration fromSeconds(double seconds);
double toSeconds(Duration duration);

// The system clock's current time on this clock's scale.
TimePoint systemNow() noexcept;

}  // namespace kit
