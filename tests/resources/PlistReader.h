#pragma once
// Test helpers that read the staged application package with libplist alone, so these
// tests do not depend on the app's own resource classes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resources_test {

// A property-list dictionary whose values are expected to be texts.
struct StringDictionary {
    std::map<std::string, std::string> texts;
    std::vector<std::string> nonTextKeys;  // keys whose value is not a text
};

// The file `name` of the staged package (the folder named by NB_BUNDLE_DIR).
std::filesystem::path bundleFile(std::string_view name);

// Reads an XML or binary property list whose root is a dictionary; none when the file is
// missing, unreadable or not a dictionary.
std::optional<StringDictionary> readStringDictionary(const std::filesystem::path& path);

}  // namespace resources_test
