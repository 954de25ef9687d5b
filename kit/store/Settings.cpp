/*
 * Keeps one process-wide set of settings, a JSON object guarded by one mutex. The first shared()
 * call may fill it from the NB_SETTINGS file, unless loadAtStart, load or replace has already set
 * environmentRead_. A failed load leaves the settings as they were. Every reader takes the lock
 * and answers a copy.
 */
#include "kit/store/Settings.h"

#include <cstdlib>
#include <system_error>

#include "kit/core/Log.h"
#include "kit/core/Nesting.h"
#include "kit/store/Files.h"

namespace kit {

Settings& Settings::instance() {
    // Created on the heap and never deleted, so the reference stays valid for code that runs while
    // other statics are being destroyed.
    static Settings* settings = new Settings();
    return *settings;
}

Settings& Settings::shared() {
    Settings& settings = instance();
    settings.loadFromEnvironmentOnce();
    return settings;
}

std::optional<std::filesystem::path> Settings::environmentFile() {
    const char* path = std::getenv("NB_SETTINGS");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::filesystem::path(path);
}

bool Settings::loadAtStart(const std::filesystem::path& file, std::string* error) {
    Settings& settings = instance();
    {
        std::lock_guard lock(settings.mutex_);
        // Set before loading, so a failed load of `file` still keeps a later shared() from reading
        // the NB_SETTINGS file in its place.
        settings.environmentRead_ = true;
    }
    return settings.load(file, error);
}

void Settings::loadFromEnvironmentOnce() {
    {
        std::lock_guard lock(mutex_);
        // The check and the flag are one step under the lock, so concurrent first calls read the
        // file at most once.
        if (environmentRead_) return;
        environmentRead_ = true;
    }
    // The lock is already released here because load() takes the same non-recursive mutex.
    auto path = environmentFile();
    if (!path) return;
    std::string error;
    if (!load(*path, &error)) log("Settings not loaded: " + error);
}

bool Settings::load(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    std::error_code readError;
    std::optional<Bytes> bytes = Files::readAll(file, readError);
    if (!bytes) return fail(readError.message());
    // Measured before parsing: a value nested deeper would overflow the stack when copied.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The parser takes a NUL for the end of the text, so an object followed by a NUL and
    // anything at all would pass; JSON has no place for a NUL.
    if (text.find('\0') != std::string_view::npos) return fail("not a JSON object");
    if (!jsonNestingWithin(text)) return fail("nested too deeply");
    // With exceptions off, text that does not parse fails the is_object check below instead of
    // throwing.
    Value parsed = Value::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return fail("not a JSON object");
    std::lock_guard lock(mutex_);
    values_ = std::move(parsed);
    // A direct load before the first shared() also stops the NB_SETTINGS file from overwriting
    // what was loaded.
    environmentRead_ = true;
    return true;
}

void Settings::replace(Value values) {
    std::lock_guard lock(mutex_);
    // A non-object becomes an empty object, so values_ is always an object and find() in value()
    // applies.
    values_ = values.is_object() ? std::move(values) : Value::object();
    environmentRead_ = true;
}

std::optional<Value> Settings::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || it->is_null()) return std::nullopt;
    return *it;
}

std::optional<std::string> Settings::string(std::string_view key) const {
    std::optional<Value> v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return describe(*v);
    return std::nullopt;
}

ScopedSettings::ScopedSettings(Value values) {
    Settings& settings = Settings::shared();
    {
        std::lock_guard lock(settings.mutex_);
        // shared() above has already done any NB_SETTINGS load, so the snapshot holds what the
        // destructor must restore. replace() takes the lock itself, so the copy is made in its own
        // scope.
        previous_ = settings.values_;
    }
    settings.replace(std::move(values));
}

ScopedSettings::~ScopedSettings() { Settings::shared().replace(std::move(previous_)); }

}  // namespace kit
