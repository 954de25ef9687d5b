#include "app/store/NuBrisaText.h"

#include <charconv>
#include <cmath>

namespace {

// Plain decimal notation of a floating-point number: the shortest digits that read back as
// the same number, never with an exponent (a millisecond time stored as a double stays digits).
std::string decimalText(double number) {
    if (!std::isfinite(number)) return kit::describe(kit::Value(number));
    if (number == 0) return "0";  // -0 as well
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    if (result.ec != std::errc()) return kit::describe(kit::Value(number));
    return std::string(buffer, result.ptr);
}

}  // namespace

NuBrisaText::NuBrisaText(const kit::Value& value) {
    switch (value.type()) {
        case kit::Value::value_t::null:
        case kit::Value::value_t::discarded:
            break;
        case kit::Value::value_t::string:
            text_ = value.get_ref<const std::string&>();
            break;
        case kit::Value::value_t::number_float:
            text_ = decimalText(value.get<double>());
            break;
        default:
            text_ = kit::describe(value);
            break;
    }
}

NuBrisaText::NuBrisaText(const kit::Value* value) : NuBrisaText(value ? *value : kit::Value()) {}
