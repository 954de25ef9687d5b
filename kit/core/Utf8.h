#pragma once
// UTF-8 as the platform's decoder takes it.
#include <cstddef>
#include <string_view>
#include <utility>

namespace kit {

// Whether `text` is well-formed UTF-8: overlong forms, UTF-16 surrogates, code points past
// U+10FFFF and cut-off sequences are not.
bool isValidUtf8(std::string_view text);

// The code point that starts at `text[at]` and its length in bytes. `text` is well-formed UTF-8
// (see isValidUtf8) and `at` the start of a sequence.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at);

}  // namespace kit
