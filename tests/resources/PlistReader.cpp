/*
 * Finds files of the staged package under the folder named by NB_BUNDLE_DIR and reads one as a
 * property list through libplist. readStringDictionary loads the whole file, parses it from memory
 * and walks the root dictionary once, keeping string values by key and listing the keys of every
 * other kind of value.
 */
#include "tests/resources/PlistReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace resources_test {

std::filesystem::path bundleFile(std::string_view name) {
    const char* dir = std::getenv("NB_BUNDLE_DIR");
    // An unset variable leaves the bare name, which is then resolved against the working
    // directory.
    return std::filesystem::path(dir ? dir : "") / std::string(name);
}

std::optional<StringDictionary> readStringDictionary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

    StringDictionary result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key) break;
        std::string name(key);
        std::free(key);
        if (plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            result.texts.emplace(std::move(name), std::string(text, length));
        } else {
            result.nonTextKeys.push_back(std::move(name));
        }
    }
    std::free(iter);
    return result;
}

}  // namespace resources_test
