#pragma once
// The app's small persistent settings, kept as a property-list dictionary in
// "<data folder>/Preferences.plist".
#include "kit/core/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

class UserDefaults {
public:
    // The app's defaults, kept in the current data folder (Folders::dataFolder). When the data
    // folder changes (a test points NB_DATA_DIR elsewhere) the instance forgets what it holds
    // and reads the new folder's file at its next use; the reference stays valid.
    static UserDefaults& standard();

    // Defaults kept in `file`. Nothing is read before the first use.
    explicit UserDefaults(std::filesystem::path file);

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::filesystem::path file() const;

    // The value under `key`, nullopt when there is none.
    std::optional<Value> objectForKey(std::string_view key) const;

    // A text as it is and a number as its decimal text; nullopt for anything else.
    std::optional<std::string> stringForKey(std::string_view key) const;

    // A boolean as it is; a number when it is not zero; a text when it reads "yes" or "true"
    // (in any case) or starts with a non-zero integer; false for anything else or nothing.
    bool boolForKey(std::string_view key) const;

    // Stores `value` under `key` and writes the file at once, so that a change survives the
    // process even when nobody calls synchronize(). A null value removes the key. A value with
    // no property-list form (see PropertyList.h) is refused with a log line and changes nothing.
    void setObject(std::string_view key, Value value);
    void setBool(std::string_view key, bool value);
    void remove(std::string_view key);

    // Writes what has not reached the file yet (after a failed write). True when the file holds
    // every change. A damaged file that nothing has been set over since it was read is left as
    // it is.
    bool synchronize();

private:
    void rebind(const std::filesystem::path& file);
    void loadLocked() const;
    // Replaces the values with `values` and writes them; false (values unchanged) when they have
    // no property-list form.
    bool storeLocked(Value values, std::string_view key);
    bool writeLocked();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    mutable bool loaded_ = false;
    mutable Value values_ = Value::object();
    bool unsaved_ = false;
};

}  // namespace kit
