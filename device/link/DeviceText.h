#pragma once
// Texts of the purifier dialogue measured the way the phone's strings measure them: in UTF-16
// units, so a character beyond U+FFFF counts twice. Reply lengths and positions, and the
// instruction's padding, count in these units. Texts are UTF-8; bytes that do not begin a
// character (as in a text that is not UTF-8) count for nothing.
#include <cstddef>
#include <string>
#include <string_view>

class DeviceText {
public:
    DeviceText() = delete;

    // The length of `text` in characters.
    static std::size_t characterCount(std::string_view text);

    // The character at position `index` as a text of its own; empty past the end and on either
    // half of a character beyond U+FFFF, which is no character by itself.
    static std::string characterAt(std::string_view text, std::size_t index);
};
