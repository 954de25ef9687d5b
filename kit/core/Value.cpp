/*
 * Converts dynamic JSON values to text and numbers under loose, saturating rules. describe()
 * formats each JSON kind. The leading-number parsers skip blanks and a sign, then read digits.
 * intValue, doubleValue and their siblings dispatch on the value's kind, sending strings through
 * those parsers and floats through saturate(). lookup() rejects non-objects, missing keys and JSON
 * null.
 */
#include "kit/core/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kit {

namespace {

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Whole values under 1e15 print through long long with no fraction, so 3.0 gives "3" and -42.0
    // gives "-42"; larger or fractional values fall through to to_chars.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    char buffer[64];
    // to_chars with no format gives the shortest text that reads back to the same double, so 0.1
    // gives "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    return text.substr(i);
}

template <typename Int>
Int saturate(double d) {
    if (std::isnan(d)) return 0;
    // The bounds are compared as doubles, so a value at or beyond a limit clamps instead of going
    // through an out-of-range cast; 1e20 read as int gives INT_MAX.
    if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return static_cast<Int>(d);
}

template <typename Int>
Int leadingInteger(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    Int result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        int digit = c - '0';
        if (!negative) {
            // Overflow is checked before each multiply. For int, after 214748364 a digit of 8 or
            // more would pass INT_MAX, so the result clamps to it, while 7 still fits.
            if (result > (std::numeric_limits<Int>::max() - digit) / 10) return std::numeric_limits<Int>::max();
            result = result * 10 + digit;
        } else {
            // Negatives accumulate downward so the minimum itself is reachable. Division truncates
            // toward zero, which rounds these negative bounds up and makes the test exact:
            // -2147483648 parses in full, while -2147483649 clamps.
            if (result < (std::numeric_limits<Int>::min() + digit) / 10) return std::numeric_limits<Int>::min();
            result = result * 10 - digit;
        }
    }
    return result;
}

template <typename Int>
Int integerValue(const Value& value) {
    switch (value.type()) {
        case Value::value_t::number_integer: {
            auto v = value.get<long long>();
            // Integers outside the target type clamp to its limits, so 5000000000 read as int
            // gives INT_MAX.
            if (v > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
            if (v < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
            return static_cast<Int>(v);
        }
        case Value::value_t::number_unsigned: {
            auto v = value.get<unsigned long long>();
            if (v > static_cast<unsigned long long>(std::numeric_limits<Int>::max())) {
                return std::numeric_limits<Int>::max();
            }
            return static_cast<Int>(v);
        }
        case Value::value_t::number_float:
            return saturate<Int>(value.get<double>());
        case Value::value_t::string:
            return leadingInteger<Int>(value.get_ref<const std::string&>());
        case Value::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "<null>";
        case Value::value_t::string:
            return value.get<std::string>();
        case Value::value_t::boolean:
            return value.get<bool>() ? "1" : "0";
        case Value::value_t::number_integer:
            return std::to_string(value.get<long long>());
        case Value::value_t::number_unsigned:
            return std::to_string(value.get<unsigned long long>());
        case Value::value_t::number_float:
            return formatDouble(value.get<double>());
        default:
            return value.dump();
    }
}

std::string describe(const Value* value) { return value ? describe(*value) : std::string("(null)"); }

int leadingInt(std::string_view text) { return leadingInteger<int>(text); }
long long leadingLongLong(std::string_view text) { return leadingInteger<long long>(text); }

double leadingDouble(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only plain decimal forms count: no hexadecimal, infinity or NaN spellings.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return 0.0;
    double result = 0.0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    // On overflow, strtod rereads the accepted characters and yields HUGE_VAL, so "1e999" reads as
    // infinity; on underflow it gives a value near zero.
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched on overflow or underflow.
        double magnitude = std::strtod(std::string(text.substr(0, parsed.ptr - text.data())).c_str(), nullptr);
        result = magnitude;
    } else if (parsed.ec != std::errc()) {
        return 0.0;
    }
    // The sign was stripped before parsing, so it is reapplied here, and "-0" gives negative zero.
    return negative ? -result : result;
}

int intValue(const Value& value) { return integerValue<int>(value); }
long long longLongValue(const Value& value) { return integerValue<long long>(value); }

double doubleValue(const Value& value) {
    switch (value.type()) {
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            // Each number kind is converted to double, so integers beyond 2^53 may round.
            return value.get<double>();
        case Value::value_t::string:
            return leadingDouble(value.get_ref<const std::string&>());
        case Value::value_t::boolean:
            return value.get<bool>() ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

float floatValue(const Value& value) { return static_cast<float>(doubleValue(value)); }

const Value* lookup(const Value& dict, std::string_view key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    // A key whose value is JSON null reads as absent, so describeKey gives "(null)" for it rather
    // than "<null>".
    if (it == dict.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string describeKey(const Value& dict, std::string_view key) { return describe(lookup(dict, key)); }

}  // namespace kit
