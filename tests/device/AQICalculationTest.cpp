#include "device/link/AQICalculation.h"

#include "kit/core/Log.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct InstructionCase {
    const char* name;
    kit::Value model;
    const char* level;
    kit::Value aqi;
    const char* expected;
};

void PrintTo(const InstructionCase& c, std::ostream* os) { *os << c.name; }

class InstructionTest : public testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionTest, GivesTheExactText) {
    const auto& c = GetParam();
    EXPECT_EQ(AQICalculation::instructionWithModel_aqiStr_aqi(c.model, c.level, c.aqi), c.expected);
}

const kit::Value kNoAqi;

INSTANTIATE_TEST_SUITE_P(
    AQICalculation, InstructionTest,
    testing::Values(
        // Every level for both groups at AQI 0.
        InstructionCase{"A_level0", "1", "0", 0, ">Set-AQI:10,227,133!"},
        InstructionCase{"A_level1", "1", "1", 0, ">Set-AQI:11,227,133!"},
        InstructionCase{"A_level2", "1", "2", 0, ">Set-AQI:12,227,133!"},
        InstructionCase{"A_level3", "1", "3", 0, ">Set-AQI:13,080,160!"},
        InstructionCase{"A_level4", "1", "4", 0, ">Set-AQI:14,088,177!"},
        InstructionCase{"A_level5", "1", "5", 0, ">Set-AQI:15,096,194!"},
        InstructionCase{"B_level0", "2", "0", 0, ">Set-AQI:20,280,080!"},
        InstructionCase{"B_level1", "2", "1", 0, ">Set-AQI:21,280,080!"},
        InstructionCase{"B_level2", "2", "2", 0, ">Set-AQI:22,280,080!"},
        InstructionCase{"B_level3", "2", "3", 0, ">Set-AQI:23,085,155!"},
        InstructionCase{"B_level4", "2", "4", 0, ">Set-AQI:24,094,171!"},
        InstructionCase{"B_level5", "2", "5", 0, ">Set-AQI:25,102,188!"},
        // AQI 100, as an integer and as a floating number.
        InstructionCase{"A_level0_aqi100", "1", "0", 100, ">Set-AQI:10,149,211!"},
        InstructionCase{"B_level0_aqi100", "2", "0", 100.0, ">Set-AQI:20,170,190!"},
        InstructionCase{"A_level5_aqi100", "1", "5", 100, ">Set-AQI:15,055,235!"},
        // Fractional AQIs where single and double precision round apart; the first two also
        // land on an exact half in single precision, which rounds to the even neighbour.
        InstructionCase{"A_level4_halfToEven", "1", "4", 3.442, ">Set-AQI:14,086,180!"},
        InstructionCase{"B_level4_halfToEven", "2", "4", 9.204, ">Set-AQI:24,088,178!"},
        InstructionCase{"B_level0_single", "2", "0", 41.346, ">Set-AQI:20,282,077!"},
        InstructionCase{"A_level0_double", "1", "0", 42.691, ">Set-AQI:10,227,133!"},
        // The passenger code as a number.
        InstructionCase{"B_numberCode", 2, "5", 0, ">Set-AQI:25,102,188!"},
        InstructionCase{"A_numberCode", 1, "3", 0, ">Set-AQI:13,080,160!"},
        // An absent AQI counts as 0.
        InstructionCase{"A_absentAqi", "1", "3", kNoAqi, ">Set-AQI:13,080,160!"},
        InstructionCase{"B_absentAqi", 2, "0", kNoAqi, ">Set-AQI:20,280,080!"},
        // Levels outside 0..5, the empty level and a level with a leading blank. No level yet
        // (the empty text) writes digit 0 but gives no split, like any other text that is not
        // exactly a level, so it is never taken for the cleanest air.
        InstructionCase{"level6", "1", "6", 0, ""},
        InstructionCase{"levelMinus1", "1", "-1", 0, ""},
        InstructionCase{"levelHuge", "1", "99999999999", 0, ""},
        InstructionCase{"levelEmpty", "1", "", 0, ">Set-AQI:10,,!"},
        InstructionCase{"levelEmptyB", 2, "", 100, ">Set-AQI:20,,!"},
        InstructionCase{"levelBlank3", "1", " 3", 0, ">Set-AQI:13,,!"},
        InstructionCase{"levelWord", "1", "x", 0, ">Set-AQI:10,,!"},
        // Passenger codes other than 1 and 2.
        InstructionCase{"code3Text", "3", "3", 0, ">Set-AQI:!"},
        InstructionCase{"code3Number", 3, "3", 0, ">Set-AQI:!"},
        InstructionCase{"codeNone", kNoAqi, "3", 0, ">Set-AQI:!"},
        // Captions: "1-2人" reads as code 1 and group A; "3-5人" reads as code 3.
        InstructionCase{"caption12", "1-2人", "4", 0, ">Set-AQI:14,088,177!"},
        InstructionCase{"caption35", "3-5人", "4", 0, ">Set-AQI:!"}),
    [](const testing::TestParamInfo<InstructionCase>& info) { return std::string(info.param.name); });

// The split itself, unpadded; the captions count as the text forms of the two groups.
TEST(AQICalculation, SplitByCaptionAndCode) {
    struct Case {
        kit::Value model;
        const char* level;
        const char* outer;
        const char* inner;
    };
    const Case cases[] = {
        {"1-2人", "3", "80", "160"},
        {"3-5人", "3", "85", "155"},
        {"1-2人", "0", "227", "133"},
        {"3-5人", "2", "280", "80"},
        {2, "5", "102", "188"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::describe(c.model) + " level " + c.level);
        auto split = AQICalculation::aqi_model_level(0, c.model, c.level);
        ASSERT_TRUE(split.has_value());
        EXPECT_EQ(*split, (kit::Value{{"innerloop", c.inner}, {"outerloop", c.outer}}));
    }

    // Any other group or level text gives no split.
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "3", "3"));
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "1-2", "3"));
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "1", " 3"));
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "1", "03"));
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "1", "6"));
    EXPECT_FALSE(AQICalculation::aqi_model_level(0, "1", ""));
}

TEST(AQICalculation, ZeroFormatterPadsToThreeDigits) {
    struct Case {
        kit::Value value;
        const char* expected;
    };
    const Case cases[] = {
        {"7", "007"}, {"42", "042"}, {"360", "360"}, {"1234", "1234"},
        {"", ""},     {7, ""},       {kit::Value(), ""},
        // Length counts characters, not bytes.
        {"人", "00人"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(AQICalculation::zeroFormatterString(c.value), c.expected);
    }
}

TEST(AQICalculation, LogsEveryInstruction) {
    kit::LogCapture capture;
    AQICalculation::instructionWithModel_aqiStr_aqi("1", "3", 0);
    AQICalculation::instructionWithModel_aqiStr_aqi("1", "6", 0);
    AQICalculation::instructionWithModel_aqiStr_aqi(3, "3", 0);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"instructionStr=>Set-AQI:13,080,160!", "instructionStr=",
                                                         "instructionStr=>Set-AQI:!"}));
}

}  // namespace
