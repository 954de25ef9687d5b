/*
 * Builds the purifier's air-split instruction. The passenger group and level pick a quadratic that
 * turns the AQI into an inner-to-outer ratio r. The level's total of minutes (240, 265 or 290 for
 * "3".."5", 360 for "0".."2") is split as outer = total / (r + 1) and inner = r × outer. Both
 * shares are rounded to whole numbers, padded to three characters and written after the group and
 * level digits. Example: code 1, level "3", AQI 0 gives r = 2.0167, outer ≈ 79.56 and inner ≈
 * 160.44, so ">Set-AQI:13,080,160!".
 */
#include "device/link/AQICalculation.h"

#include "device/link/DeviceText.h"

#include "kit/core/Log.h"

#include <cstdio>

namespace {

// Passenger groups as the instruction knows them.
enum class PassengerGroup { OneToTwo, ThreeToFive };

std::optional<PassengerGroup> passengerGroup(const std::string& modelText) {
    // Both the label texts and the codes "1" and "2" name a group; any other text gives no split.
    if (modelText == "1-2人" || modelText == "1") return PassengerGroup::OneToTwo;
    if (modelText == "3-5人" || modelText == "2") return PassengerGroup::ThreeToFive;
    return std::nullopt;
}

// Whole-number text of a ratio share, rounded to nearest with ties to even.
std::string wholeNumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.f", value);
    return buffer;
}

}  // namespace

float AQICalculation::oneAndTooModeWithAqi(float x) {
    double a = x;
    return static_cast<float>(a * 0.0241 + a * (a * -0.00002) + 2.0167);
}

float AQICalculation::threeAndFiveModeWithAqi(float x) {
    double a = x;
    return static_cast<float>(a * 0.0214 + a * (a * -0.00002) + 1.8333);
}

double AQICalculation::oneAndTooModeWithAqi1(double x) {
    return (x * 0.000147738693467) * x + x * (-0.006407035175879) + 0.586683417085419;
}

double AQICalculation::threeAndFiveModeWithAqi1(double x) {
    return (x * 0.000147738693467) * x + x * (-0.006407035175879) + 0.28668341708542;
}

std::optional<kit::Value> AQICalculation::aqi_model_level(const kit::Value& aqi, const kit::Value& model,
                                                          std::string_view level) {
    const float x = kit::floatValue(aqi);
    const auto group = passengerGroup(kit::describe(model));
    if (!group) return std::nullopt;

    std::string outer;
    std::string inner;
    if (level == "3" || level == "4" || level == "5") {
        // Only "3", "4" and "5" reach here, so the nested choice covers every case.
        const float total = level == "3" ? 240.0f : level == "4" ? 265.0f : 290.0f;
        const float r = *group == PassengerGroup::OneToTwo ? oneAndTooModeWithAqi(x) : threeAndFiveModeWithAqi(x);
        // With inner = r × outer the shares sum to total before rounding; rounding each one can
        // put the sent pair one minute off total.
        const float outerTime = total / (r + 1.0f);
        const float innerTime = r * outerTime;
        outer = wholeNumberText(outerTime);
        inner = wholeNumberText(innerTime);
    } else if (level == "0" || level == "1" || level == "2") {
        if (*group == PassengerGroup::OneToTwo) {
            const double r = oneAndTooModeWithAqi1(x);
            const double outerTime = 360.0 / (r + 1.0);
            const double innerTime = r * outerTime;
            outer = wholeNumberText(outerTime);
            inner = wholeNumberText(innerTime);
        } else {
            // The ratio is computed in double and narrowed, so the split itself runs in single
            // precision.
            const float r = static_cast<float>(threeAndFiveModeWithAqi1(x));
            const float outerTime = 360.0f / (r + 1.0f);
            const float innerTime = r * outerTime;
            outer = wholeNumberText(outerTime);
            inner = wholeNumberText(innerTime);
        }
    } else {
        return std::nullopt;
    }
    return kit::Value{{"innerloop", inner}, {"outerloop", outer}};
}

std::string AQICalculation::zeroFormatterString(const kit::Value& value) {
    if (!value.is_string()) return {};
    const auto& text = value.get_ref<const std::string&>();
    // Counted in UTF-16 units: "80" becomes "080", "5" becomes "005", and the empty text has count
    // 0 and stays empty.
    switch (DeviceText::characterCount(text)) {
        case 1:
            return "00" + text;
        case 2:
            return "0" + text;
        default:
            return text;
    }
}

std::string AQICalculation::instructionWithModel_aqiStr_aqi(const kit::Value& model, std::string_view aqiStr,
                                                            const kit::Value& aqi) {
    // No level yet (the empty text) writes the digit 0, but it is not level "0": it gets no
    // split, which the purifier leaves unanswered, so the instruction is repeated until a level
    // is known instead of setting the split of the cleanest air for good.
    const int n = kit::leadingInt(aqiStr);

    std::string instruction;
    // For a level outside 0..5 the empty instruction is still logged and returned.
    if (n >= 0 && n <= 5) {
        instruction = ">Set-AQI:";
        const int p = kit::intValue(model);
        if (p != 1 && p != 2) {
            instruction += "!";
        } else {
            // Group and level digits come first, e.g. "13," for code 1 at level 3.
            instruction += std::to_string(p) + std::to_string(n) + ",";
            const auto split = aqi_model_level(aqi, model, aqiStr);
            const kit::Value none;
            // Without a split both shares are null, zeroFormatterString makes them empty, and the
            // instruction ends ",,!".
            const kit::Value& outer = split ? (*split)["outerloop"] : none;
            const kit::Value& inner = split ? (*split)["innerloop"] : none;
            instruction += zeroFormatterString(outer) + "," + zeroFormatterString(inner) + "!";
        }
    }
    kit::logf("instructionStr=%s", instruction.c_str());
    return instruction;
}
