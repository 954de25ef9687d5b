#pragma once
// What the benchmark programs share: medians of timed runs, and the marks that let callgrind
// count the instructions of one part of a run.
//
// Instruction counts: a program run under `valgrind --tool=callgrind` with its option
// --instructions N zeroes callgrind's counters before each measured part and dumps them right
// after it, naming the dump after the part (CALLGRIND_DUMP_STATS_AT). Each dump holds the
// instructions of every thread during that part only; scripts/bench divides it by N. Outside
// valgrind the marks cost nothing.
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// Runs `work` `count` times between a zeroing of callgrind's counters and a dump named `part`.
template <typename Work>
void countInstructions(const char* part, int count, Work&& work) {
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < count; ++i) work(i);
    CALLGRIND_DUMP_STATS_AT(part);
}

// The value of option `name` ("--runs 15") in argv, or `fallback`.
inline int intOption(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

}  // namespace bench
