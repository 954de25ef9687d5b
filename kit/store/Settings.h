#pragma once
// The app's deployment settings: server addresses, store identifier, service credentials and
// keys. They are read from a JSON file whose path is given on the command line or in the
// environment variable NB_SETTINGS, never compiled in. Values are secrets as often as not, so
// nothing here logs or prints a value; error messages name the file and the key only.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Value.h"

namespace kit {

class Settings {
public:
    // The process's settings. At the first use they are read from the file named by
    // NB_SETTINGS, when that is set; otherwise they are empty until load() is called.
    static Settings& shared();

    // The file named by NB_SETTINGS; none when it is unset or empty.
    static std::optional<std::filesystem::path> environmentFile();

    // For a program's start: loads `file` into the shared settings as load() does, in place of
    // the file NB_SETTINGS names, which is then not read at the first use.
    static bool loadAtStart(const std::filesystem::path& file, std::string* error = nullptr);

    // Reads `file`, a JSON object. On success the settings become its content and true is
    // answered; on failure (missing, unreadable, not a JSON object, nested deeper than
    // kMaxNesting) the settings stay as they were, `error` tells why and false is answered.
    bool load(const std::filesystem::path& file, std::string* error = nullptr);

    // Replaces every setting, for tests and for programs that assemble their settings.
    void replace(Value values);

    // The value under `key`, none when absent or null.
    std::optional<Value> value(std::string_view key) const;
    // A text as it is, a number as its decimal text; none otherwise.
    std::optional<std::string> string(std::string_view key) const;

private:
    friend class ScopedSettings;
    Settings() = default;
    static Settings& instance();
    void loadFromEnvironmentOnce();

    mutable std::mutex mutex_;
    Value values_ = Value::object();
    bool environmentRead_ = false;
};

// For tests: replaces the shared settings for the life of the object and restores them after.
class ScopedSettings {
public:
    explicit ScopedSettings(Value values);
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    Value previous_;
};

}  // namespace kit
