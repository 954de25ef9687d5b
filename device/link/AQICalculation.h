#pragma once
// The inner/outer-air instruction: splits the purifier's running cycle between outside air
// (outer loop) and recirculated air (inner loop) from the passenger group, the outdoor
// air-quality level ("0".."5") and an AQI number. Class-level operations only.
//
// Each ratio formula keeps one fixed evaluation order and precision (single precision for
// levels "3".."5" and for group B at levels "0".."2", double otherwise): the rounded minutes
// sit close to halves for some AQIs, so any reordering would change the digits sent.
#include "kit/core/Value.h"

#include <optional>
#include <string>
#include <string_view>

class AQICalculation {
public:
    AQICalculation() = delete;

    // The ">Set-AQI:..." instruction. `model` is the passenger code (1 or 2, as text or number),
    // `aqiStr` the level text, `aqi` the AQI (null counts as 0). Gives the empty text for a
    // level outside 0..5 and ">Set-AQI:!" for a passenger code other than 1 or 2. A level text
    // that is not exactly "0".."5" (the empty text of no level included) gives no split:
    // ">Set-AQI:10,,!". Every call logs "instructionStr=" and the result.
    static std::string instructionWithModel_aqiStr_aqi(const kit::Value& model, std::string_view aqiStr,
                                                       const kit::Value& aqi);

    // {"innerloop": text, "outerloop": text} for group "1"/"1-2人" or "2"/"3-5人" and level
    // "0".."5" exactly; nothing for any other group or level.
    static std::optional<kit::Value> aqi_model_level(const kit::Value& aqi, const kit::Value& model,
                                                     std::string_view level);

    // Inner/outer ratio of groups A (1-2 persons) and B (3-5 persons) for levels "3".."5".
    static float oneAndTooModeWithAqi(float x);
    static float threeAndFiveModeWithAqi(float x);

    // Inner/outer ratio of groups A and B for levels "0".."2".
    static double oneAndTooModeWithAqi1(double x);
    static double threeAndFiveModeWithAqi1(double x);

    // A text of one character gets "00" in front, of two characters "0"; any other text is
    // returned unchanged; a value that is not text gives the empty text.
    static std::string zeroFormatterString(const kit::Value& value);
};
