/*
 * Reads two operating-system facts from plain text files. A file that cannot be opened reads as
 * empty text, and a folder that cannot be listed lists nothing, so a missing source gives none
 * instead of an error. Interface names are sorted, loopbacks are screened out by their type file,
 * and each address file is parsed and checked before it is formatted.
 */
#include "app/store/ToolsSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ARPHRD_LOOPBACK, the "type" a loopback interface reports.
constexpr int kLoopbackType = 772;

// The file's first line without its newline; empty when the file is missing or empty.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Six bytes from "aa:bb:cc:dd:ee:ff".
std::optional<std::vector<unsigned>> parseAddress(const std::string& text) {
    std::vector<unsigned> bytes;
    std::size_t position = 0;
    // Stops after a seventh part so a long text ends early; seven parts fail the size check below.
    // A trailing colon leaves an empty last part, which is refused.
    while (position <= text.size() && bytes.size() < 7) {
        std::size_t end = text.find(':', position);
        std::string part =
            text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        if (part.empty() || part.size() > 2 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isxdigit(c); })) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<unsigned>(std::stoul(part, nullptr, 16)));
        if (end == std::string::npos) break;
        position = end + 1;
    }
    if (bytes.size() != 6) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> ToolsSystem::versionIdFrom(const fs::path& osRelease) {
    std::ifstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "VERSION_ID=";
        // Only the first VERSION_ID line counts; an empty value there gives none even when a later
        // line has one.
        if (line.rfind(kKey, 0) != 0) continue;
        std::string value = line.substr(kKey.size());
        // Quotes come off only as a matching pair, so a lone quote stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ToolsSystem::macAddressFrom(const fs::path& interfaces) {
    std::vector<fs::path> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(interfaces, error))
        names.push_back(entry.path());
    // Directory order is unspecified, so sorting makes "first" mean first by name.
    std::sort(names.begin(), names.end());
    for (const auto& interface : names) {
        std::string type = firstLine(interface / "type");
        // A type file that is not a number reads as 0 and is not taken for a loopback.
        if (type.empty() || std::atoi(type.c_str()) == kLoopbackType) continue;
        auto bytes = parseAddress(firstLine(interface / "address"));
        if (!bytes || std::all_of(bytes->begin(), bytes->end(), [](unsigned b) { return b == 0; }))
            continue;
        char text[32];
        // %x drops leading zeros: byte 0x0a prints "a", then "A". The longest result, 17
        // characters, fits the buffer.
        std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", (*bytes)[0], (*bytes)[1], (*bytes)[2],
                      (*bytes)[3], (*bytes)[4], (*bytes)[5]);
        std::string address = text;
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return address;
    }
    return std::nullopt;
}
