/*
 * Sends each log line to the installed writer, or to stderr when none is set, and copies it into
 * every live LogCapture. One registry mutex guards the writer and the capture list. Each capture
 * also has its own mutex, so its lines can be read while logging goes on.
 */
#include "kit/core/Log.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace kit {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::vector<LogCapture::State*>& captures() {
    static std::vector<LogCapture::State*> list;
    return list;
}

std::function<void(std::string_view)>& writer() {
    static std::function<void(std::string_view)> w;
    return w;
}

}  // namespace

void setLogWriter(std::function<void(std::string_view)> newWriter) {
    std::lock_guard lock(registryMutex());
    writer() = std::move(newWriter);
}

void log(std::string_view line) {
    // The writer runs under the registry mutex, so it must not call log or setLogWriter itself.
    std::lock_guard lock(registryMutex());
    if (writer()) {
        writer()(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    for (auto* state : captures()) {
        std::lock_guard stateLock(state->mutex);
        state->lines.emplace_back(line);
    }
}

void logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This null-buffer pass only measures the text. It uses up the copy, which leaves args intact
    // for the real pass.
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative size from a format error still logs an empty line.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    log(text);
}

LogCapture::LogCapture() : state_(new State) {
    std::lock_guard lock(registryMutex());
    // A capture only sees lines logged after it is constructed.
    captures().push_back(state_);
}

LogCapture::~LogCapture() {
    {
        std::lock_guard lock(registryMutex());
        auto& list = captures();
        // It is unregistered before the delete, so a concurrent log never touches a freed state.
        list.erase(std::remove(list.begin(), list.end(), state_), list.end());
    }
    delete state_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace kit
