/*
 * Measures UTF-8 texts in UTF-16 units from their lead bytes alone: each byte that is not a
 * continuation starts a character worth two units from 0xF0 up and one below.
 */
#include "device/link/DeviceText.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// UTF-16 units of the character that begins with `lead`: two beyond U+FFFF (four-byte forms).
std::size_t unitsOf(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

}  // namespace

// Example: "a😀b" counts 1 + 2 + 1 = 4.
std::size_t DeviceText::characterCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) {
        if (!isContinuation(byte)) count += unitsOf(byte);
    }
    return count;
}

std::string DeviceText::characterAt(std::string_view text, std::size_t index) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (isContinuation(lead)) continue;
        const std::size_t units = unitsOf(lead);
        // Example: in "a😀b" indexes 1 and 2 fall on the emoji and give empty; index 3 gives "b".
        if (index < position + units) {
            if (units != 1) return {};
            std::size_t end = i + 1;
            // Takes the lead byte together with all its continuation bytes.
            while (end < text.size() && isContinuation(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            return std::string(text.substr(i, end - i));
        }
        position += units;
    }
    return {};
}
