#pragma once
// Console log: one line per notable event, no levels, no log file.
// Never pass a secret (password, key, token) to these functions.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Writes one line to standard error (a newline is added).
void log(std::string_view line);

// Sends the lines to `writer` instead of standard error, for a program that shows them its own way
// (the demo interleaves them with its transcript); an empty writer puts standard error back. The
// writer is called one line at a time, never concurrently, and must not log.
void setLogWriter(std::function<void(std::string_view)> writer);

// printf-style convenience: kit::logf("count=%d", n).
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture what is logged while a LogCapture is alive (lines still reach the console).
// Captures nest; each sees every line logged during its life. Thread-safe.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    void clear();

    // Opaque; declared public so that the logger's registry of live captures can name it.
    struct State;

private:
    State* state_;
};

}  // namespace kit
