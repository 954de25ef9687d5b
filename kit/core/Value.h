#pragma once
// The one dynamic value (server replies, property lists, notification user info,
// vehicle entries) and the few conversions the app relies on.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kit {

using Value = nlohmann::json;

// The text of a value as a "%@" format shows it: a string as it is; an integer, or a
// float with a whole value below 1e15, as decimal digits without exponent or ".0";
// other floats in their shortest round-trip form; true and false as "1" and "0";
// JSON null as "<null>"; arrays and dictionaries as compact JSON.
std::string describe(const Value& value);
// As above; no value at all (nullptr) gives "(null)".
std::string describe(const Value* value);

// Leading-number parses of a text: blanks skipped, an optional sign, then digits (and for
// doubles a fraction and exponent); 0 when the text does not start with a number.
// Integers saturate at their type's limits.
int leadingInt(std::string_view text);
long long leadingLongLong(std::string_view text);
double leadingDouble(std::string_view text);

// Numeric readings of any value: numbers convert (floats truncate toward zero, saturating),
// strings take their leading number, booleans give 1 or 0, anything else 0.
int intValue(const Value& value);
long long longLongValue(const Value& value);
double doubleValue(const Value& value);
float floatValue(const Value& value);

// Dictionary lookup that treats JSON null like an absent key: nullptr when `dict` is not a
// dictionary, the key is missing, or its value is null.
const Value* lookup(const Value& dict, std::string_view key);

// describe() of a lookup: "(null)" for a missing or null entry.
std::string describeKey(const Value& dict, std::string_view key);

}  // namespace kit
