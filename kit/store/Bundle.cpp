/*
 * Reads the package's files lazily and caches them under one mutex: the info dictionary on first
 * request, each strings table on its first lookup, and the keys those tables lacked. A file that
 * is missing, unreadable or not a dictionary becomes an empty dictionary, so lookups fall back
 * instead of failing.
 */
#include "kit/store/Bundle.h"

#include "kit/core/Log.h"
#include "kit/store/PropertyList.h"

#include <cstdlib>
#include <system_error>

namespace kit {

namespace {

std::filesystem::path mainBundleRoot() {
    const char* configured = std::getenv("NB_BUNDLE_DIR");
    // An unset or empty NB_BUNDLE_DIR falls back to the build-time default.
    if (configured && *configured) return configured;
    return NB_DEFAULT_BUNDLE_DIR;
}

// A dictionary read from the package; an empty one (and a log line when the file exists but
// cannot be used) otherwise.
Value readDictionary(const std::filesystem::path& path) {
    std::error_code ignored;
    // A missing file is not logged, and an error from exists() counts as missing.
    if (!std::filesystem::exists(path, ignored)) return Value::object();
    std::string reason;
    auto value = PropertyList::readFile(path, &reason);
    if (!value) {
        kit::logf("Bundle file unreadable: %s", reason.c_str());
        return Value::object();
    }
    if (!value->is_object()) {
        kit::logf("Bundle file %s is not a dictionary", path.c_str());
        return Value::object();
    }
    return std::move(*value);
}

}  // namespace

Bundle& Bundle::main() {
    static Bundle bundle(mainBundleRoot());
    return bundle;
}

Bundle::Bundle(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    std::filesystem::path path = root_ / fileName;
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;
    return path;
}

const Value& Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    // Once loaded the dictionary never changes, so the reference stays valid without the lock.
    if (!info_) info_ = readDictionary(root_ / "Info.plist");
    return *info_;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view table) const {
    std::lock_guard lock(mutex_);
    // tables_ compares transparently, so a string_view finds an entry without building a string; a
    // table whose file is missing is cached as empty on first use.
    auto it = tables_.find(table);
    if (it == tables_.end()) {
        std::string tableName(table);
        it = tables_.emplace(tableName, readDictionary(root_ / (tableName + ".strings"))).first;
    }
    auto entry = it->second.find(key);
    // A non-string entry counts as missing. For example, key "ok" with an empty value in a table
    // "Main" that lacks it answers "ok" and records "Main:ok".
    if (entry != it->second.end() && entry->is_string()) return entry->get<std::string>();
    missing_.insert(std::string(table) + ":" + std::string(key));
    return std::string(value.empty() ? key : value);
}

std::set<std::string> Bundle::missingLocalizedKeys() const {
    std::lock_guard lock(mutex_);
    return missing_;
}

void Bundle::clearMissingLocalizedKeys() {
    std::lock_guard lock(mutex_);
    missing_.clear();
}

}  // namespace kit
