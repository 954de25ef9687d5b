#pragma once
// How deeply outside data may nest. Copying, printing, comparing and freeing a kit::Value, and
// libplist's reading and freeing of a property list, recurse once per level, so a file or a
// reply of a few hundred kilobytes of nested arrays would overflow the stack. Readers of
// outside data measure the nesting before they build anything and refuse what goes deeper.
#include <string_view>

namespace kit {

// The deepest nesting accepted: how many arrays and dictionaries may sit one inside another
// ([1] is one deep, [[1], {"a": {}}] two). Nothing the app writes or receives comes near it.
inline constexpr int kMaxNesting = 512;

// Whether the arrays and objects of the JSON text `text` nest at most `limit` deep. The text
// is only scanned, not parsed, so this is cheap enough to run before the parser; a text that
// is not JSON may pass, and its parser then refuses it.
bool jsonNestingWithin(std::string_view text, int limit = kMaxNesting);

}  // namespace kit
