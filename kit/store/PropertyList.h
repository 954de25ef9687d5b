#pragma once
// Property lists (XML or binary) read into kit::Value and written from it.
//
// Mapping between the two:
//   dict <-> object (keys are texts), array <-> array, string <-> string,
//   integer <-> signed 64-bit integer, real <-> floating-point number, boolean <-> boolean,
//   data <-> binary value (Value::binary),
//   date  -> string, the instant in UTC as XML property lists spell it ("2024-05-01T08:30:00Z",
//            whole seconds, years 0001 to 9999); such a string is written back as a string,
//            not as a date,
//   uid   -> object {"CF$UID": n} (keyed archives only; written back as that dictionary).
// JSON null has no property-list form: a null entry of a dictionary or array is left out when
// writing (it reads back as absent, which kit::lookup treats alike), and a null at the top is
// an error. Unsigned numbers above the signed 64-bit range, texts and keys holding a NUL
// character and arrays and dictionaries nested deeper than kMaxNesting (kit/core/Nesting.h)
// cannot be written either, and reading refuses the same, so that whatever is read can be
// written back. Reading also refuses texts that are not valid UTF-8, dates outside the years
// 1 to 9999 and binary data that would unfold into more than a million elements; the nesting,
// the NUL characters and the element count are measured on the bytes, before libplist builds
// anything.
#include "kit/core/Value.h"
#include "kit/store/Files.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kit {

class PropertyList {
public:
    // Parses XML or binary property-list bytes. On failure answers nullopt and, when `error`
    // is given, a reason fit for a log line (never the content).
    static std::optional<Value> parse(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    // Reads and parses the file at `path`; a missing, empty or damaged file answers nullopt and
    // the reason.
    static std::optional<Value> readFile(const std::filesystem::path& path, std::string* error = nullptr);

    // The XML or binary form of `value`, or nullopt with the reason when it has none.
    static std::optional<std::string> toXml(const Value& value, std::string* error = nullptr);
    static std::optional<Bytes> toBinary(const Value& value, std::string* error = nullptr);

    // Writes `value` as XML to `path`, replacing the file atomically (owner read and write
    // only). On failure the previous file is untouched.
    static bool writeFile(const Value& value, const std::filesystem::path& path, std::string* error = nullptr);
};

}  // namespace kit
