#pragma once
// A value that a store operation binds as text. The binding rules live here, in one place:
// a text is kept as it is, a number becomes its decimal text (integers as digits, other
// numbers in plain decimal notation, never with an exponent), and none, the JSON null or an
// absent dictionary entry becomes the empty text. Booleans become "1" and "0", and arrays and
// dictionaries their compact JSON, as they show in a format's "%@".
//
// The conversions are implicit so that callers pass what they hold: a std::string, a text
// literal, a row's optional text, a server value, or a kit::lookup() result.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/core/Value.h"

class NuBrisaText {
public:
    NuBrisaText() = default;
    NuBrisaText(std::nullptr_t) {}                               // NOLINT: implicit by design.
    NuBrisaText(std::nullopt_t) {}                               // NOLINT
    NuBrisaText(const char* text) : text_(text ? text : "") {}   // NOLINT
    NuBrisaText(std::string_view text) : text_(text) {}          // NOLINT
    NuBrisaText(const std::string& text) : text_(text) {}        // NOLINT
    NuBrisaText(std::string&& text) : text_(std::move(text)) {}  // NOLINT
    NuBrisaText(const std::optional<std::string>& text) : text_(text.value_or("")) {}  // NOLINT
    NuBrisaText(const kit::Value& value);                                              // NOLINT
    // A kit::lookup() result: nullptr is an absent entry.
    NuBrisaText(const kit::Value* value);  // NOLINT

    template <typename Number>
    requires std::is_arithmetic_v<Number> &&
        (!std::same_as<Number, bool>)&&(!std::same_as<Number, char>)NuBrisaText(Number number)
        : NuBrisaText(kit::Value(number)) {}  // NOLINT

    const std::string& text() const { return text_; }

private:
    std::string text_;
};
