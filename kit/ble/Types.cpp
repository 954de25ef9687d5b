/*
 * Parses and prints Bluetooth UUIDs. fromString accepts a 4-hex-digit short form, optionally
 * prefixed with 0x, or the dashed 128-bit form. It stores either one as an upper-case 128-bit
 * string, and string() turns a value on the base back into its short form.
 */
#include "kit/ble/Types.h"

#include <cctype>
#include <cstdlib>

#include "kit/core/Log.h"

namespace kit::ble {

namespace {

// The Bluetooth base UUID after the 32-bit prefix: 16- and 32-bit UUIDs stand for their value
// on this base.
constexpr std::string_view kBaseSuffix = "-0000-1000-8000-00805F9B34FB";

bool isHex(std::string_view text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
    UUID uuid;
    // The 0x prefix is stripped only from a six-character text, so only a 4-digit short form may
    // carry it.
    if (text.size() == 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.size() == 4 && isHex(text)) {
        // For example, "0x180d" becomes "180d", then "0000180D-0000-1000-8000-00805F9B34FB".
        uuid.canonical_ = "0000" + upper(text) + std::string(kBaseSuffix);
        return uuid;
    }
    // The 128-bit form: 8-4-4-4-12 hex digits.
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    uuid.canonical_ = upper(text);
    return uuid;
}

UUID::UUID(std::string_view text) {
    auto parsed = fromString(text);
    if (!parsed) {
        kit::logf("kit::ble::UUID: invalid UUID literal \"%.*s\"", static_cast<int>(text.size()),
                  text.data());
        // Meant for literals: an invalid text stops the process rather than yielding no value.
        std::abort();
    }
    canonical_ = std::move(parsed->canonical_);
}

std::string UUID::string() const {
    std::string_view text = canonical_;
    // For example, "0000180D-0000-1000-8000-00805F9B34FB" gives back "180D"; a full 128-bit text
    // on the base shortens the same way.
    if (text.substr(0, 4) == "0000" && text.substr(8) == kBaseSuffix) {
        return std::string(text.substr(4, 4));
    }
    return canonical_;
}

}  // namespace kit::ble
