/*
 * Keeps a dictionary of preferences in memory and mirrors it into a property-list file. The file
 * is read lazily on first access under the mutex. Each change builds a new dictionary, checks that
 * it has a property-list form, and only then adopts it and writes the whole file. A failed write
 * leaves unsaved_ set, so synchronize() can try again. standard() rebinds its single instance to
 * the current data folder on each call.
 */
#include "kit/store/UserDefaults.h"

#include "kit/core/Log.h"
#include "kit/store/Folders.h"
#include "kit/store/PropertyList.h"

#include <algorithm>
#include <cctype>

namespace kit {

namespace {

constexpr const char* kFileName = "Preferences.plist";

// Only `text` is lowered, so `word` must be written in lower case. With the word "yes", the texts
// "YES" and "Yes" both match.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance{std::filesystem::path()};
    // The instance starts with an empty path, so the first call always rebinds it. Later calls are
    // no-ops unless the data folder has changed.
    instance.rebind(Folders::dataFolder() / kFileName);
    return instance;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void UserDefaults::rebind(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    if (file == file_) return;
    file_ = file;
    // Switching files discards what is held, unsaved changes included, and the next access reads
    // the new file.
    loaded_ = false;
    values_ = Value::object();
    unsaved_ = false;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    // Marked loaded before reading, so a missing or damaged file is not read again on every
    // access. It stays empty until a set writes over it.
    loaded_ = true;
    values_ = Value::object();
    std::error_code missing;
    // The error_code overload keeps an inaccessible path from throwing. It is treated like a
    // missing file.
    if (!std::filesystem::exists(file_, missing)) return;
    std::string reason;
    auto stored = PropertyList::readFile(file_, &reason);
    if (!stored) {
        kit::logf("User defaults unreadable, starting empty (%s)", reason.c_str());
    } else if (!stored->is_object()) {
        kit::logf("User defaults in %s are not a dictionary, starting empty", file_.c_str());
    } else {
        values_ = std::move(*stored);
    }
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return describe(*value);
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // A number counts as true when it is not zero, so 0.5 is true and 0 is false.
    if (value->is_number()) return doubleValue(*value) != 0.0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        return equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true") || leadingInt(text) != 0;
    }
    return false;
}

void UserDefaults::setObject(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // The change is made on a copy, so a value that storeLocked refuses leaves values_ untouched.
    Value values = values_;
    if (value.is_null()) {
        auto it = values.find(key);
        // Removing an absent key writes nothing.
        if (it == values.end()) return;
        values.erase(it);
    } else {
        values[std::string(key)] = std::move(value);
    }
    storeLocked(std::move(values), key);
}

void UserDefaults::setBool(std::string_view key, bool value) { setObject(key, Value(value)); }

void UserDefaults::remove(std::string_view key) { setObject(key, Value()); }

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (!unsaved_) return true;
    return writeLocked();
}

bool UserDefaults::storeLocked(Value values, std::string_view key) {
    // Checking the new dictionary before taking it keeps one unwritable value from blocking
    // every later write.
    std::string reason;
    if (!PropertyList::toXml(values, &reason)) {
        kit::logf("User defaults refused the value for key %.*s: %s", static_cast<int>(key.size()), key.data(),
                  reason.c_str());
        return false;
    }
    values_ = std::move(values);
    unsaved_ = true;
    // A failed write is not reported to the caller. The change stays in memory with unsaved_ still
    // set until synchronize() succeeds.
    writeLocked();
    return true;
}

bool UserDefaults::writeLocked() {
    std::string reason;
    if (!PropertyList::writeFile(values_, file_, &reason)) {
        kit::logf("User defaults not saved: %s", reason.c_str());
        return false;
    }
    // Cleared only after a successful write, so the flag tracks whether the file lags behind
    // memory.
    unsaved_ = false;
    return true;
}

}  // namespace kit
