#pragma once
// The application package: resources by name and type, the info dictionary, string tables.
#include "kit/core/Value.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kit {

class Bundle {
public:
    // The app's own package: the folder named by the environment variable NB_BUNDLE_DIR,
    // else the folder the build staged it in.
    static Bundle& main();

    explicit Bundle(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // "<root>/<name>.<type>" (or "<root>/<name>" for an empty type) when that file exists.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;

    // Info.plist as a dictionary (CFBundleName, CFBundleShortVersionString, CFBundleVersion ...);
    // an empty dictionary when it is missing or unreadable.
    const Value& infoDictionary() const;

    // The text of `key` in the strings table "<table>.strings". A missing key answers `value`,
    // or the key itself when `value` is empty, and is remembered in missingLocalizedKeys().
    std::string localizedString(std::string_view key, std::string_view value, std::string_view table) const;

    // Keys asked of a string table that it does not hold, as "<table>:<key>".
    std::set<std::string> missingLocalizedKeys() const;
    void clearMissingLocalizedKeys();

private:
    std::filesystem::path root_;
    mutable std::mutex mutex_;
    mutable std::optional<Value> info_;
    mutable std::map<std::string, Value, std::less<>> tables_;
    mutable std::set<std::string> missing_;
};

}  // namespace kit
