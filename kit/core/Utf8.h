#pragma once
// UTF-8 as the platform's decoder takes it.
#include <string_view>

namespace kit {

// Whether `text` is well-formed UTF-8: overlong forms, UTF-16 surrogates, code points past
// U+10FFFF and cut-off sequences are not.
bool isValidUtf8(std::string_view text);

}  // namespace kit
