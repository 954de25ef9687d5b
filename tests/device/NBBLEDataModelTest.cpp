/*
 * Tests the static mode conversions of NBBLEDataModel and the fixed command texts of
 * NBBLEDCommand, each table case named by SCOPED_TRACE. Mode codes "L1" to "L4" map to the numbers
 * 0 to 3, and any other text gives 999. Numbers map back to codes and localized labels, and
 * numbers outside 0 to 3 give empty strings.
 */
#include "device/link/NBBLEDataModel.h"

#include "app/Localization.h"
#include "device/link/NBBLEDCommand.h"
#include "kit/store/Bundle.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(NBBLEDataModel, ModeTextToNumber) {
    struct Case {
        std::optional<std::string_view> code;
        int expected;
    };
    // The code must match exactly: lowercase "l2", padded " L2" or "L2 ", the empty code and the
    // absent code all give 999, the same as the unknown "L5".
    const Case cases[] = {
        {"L1", 0}, {"L2", 1},   {"L3", 2},   {"L4", 3},         {"l2", 999},
        {" L2", 999}, {"L2 ", 999}, {"L5", 999}, {"", 999}, {std::nullopt, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? std::string(*c.code) : std::string("(none)"));
        EXPECT_EQ(NBBLEDataModel::selectDeviceModeTypeWithModeString(c.code), c.expected);
    }
}

TEST(NBBLEDataModel, ModeNumberToCodeAndLabel) {
    struct Case {
        int number;
        const char* code;
        const char* labelKey;  // nullptr: the empty label, with no lookup
    };
    const Case cases[] = {
        {0, "L1", "Fuel"},        {1, "L2", "Standard"}, {2, "L3", "Comfortable"}, {3, "L4", "Eutrophic"},
        {4, "", nullptr},         {-1, "", nullptr},     {999, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The recorded missing keys are cleared before each case so that the check after it covers
        // only this case's lookups. A known number must look up an existing key, and an unknown
        // number must look up nothing.
        kit::Bundle::main().clearMissingLocalizedKeys();
        EXPECT_EQ(NBBLEDataModel::selectDeviceModeStringWithTypeInt(c.number), c.code);
        const std::string label = NBBLEDataModel::selectDeviceModeLableStringWithTypeInt(c.number);
        if (c.labelKey) {
            EXPECT_EQ(label, NBLocalizedString(c.labelKey));
            EXPECT_FALSE(label.empty());
        } else {
            EXPECT_EQ(label, "");
        }
        EXPECT_TRUE(kit::Bundle::main().missingLocalizedKeys().empty());
    }
}

TEST(NBBLEDataModel, ConvertsCodeAndLabelBothWays) {
    const char* codes[] = {"L1", "L2", "L3", "L4"};
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        // The label of a code matches the one reached through its number, for example "L3" to 2 to
        // the "Comfortable" label. Converting that label then gives "L3" back.
        const std::string label = NBBLEDataModel::converDeviceModeStringToAnotherString(code);
        EXPECT_EQ(label, NBBLEDataModel::selectDeviceModeLableStringWithTypeInt(
                             NBBLEDataModel::selectDeviceModeTypeWithModeString(code)));
        EXPECT_EQ(NBBLEDataModel::converDeviceModeStringToAnotherString(label), code);
    }
    EXPECT_EQ(NBBLEDataModel::converDeviceModeStringToAnotherString("L3"), NBLocalizedString("Comfortable"));

    // Only an exact code or an exact label converts. A lowercase code, a label with a trailing
    // space, unknown text or no text gives the empty string.
    const std::optional<std::string_view> others[] = {"X", "", "l3", "Comfortable ", std::nullopt};
    for (const auto& text : others) {
        SCOPED_TRACE(text ? std::string(*text) : std::string("(none)"));
        EXPECT_EQ(NBBLEDataModel::converDeviceModeStringToAnotherString(text), "");
    }
}

TEST(NBBLEDCommand, BuiltInCommandTexts) {
    EXPECT_EQ(NBBLEDCommand::sendBLEAQI(), ">Get-AQI!");
    EXPECT_EQ(NBBLEDCommand::sendBLEStopType(), ">SysCon!");
    EXPECT_EQ(NBBLEDCommand::sendBLEStopWork(), ">Set-DisCtr!");
    EXPECT_EQ(NBBLEDCommand::sendBLEStartWork(), ">Set-EnCtr!");
    EXPECT_EQ(NBBLEDCommand::sendBLEPMCWorkTime(), ">Get-PMCTime!");
    EXPECT_EQ(NBBLEDCommand::sendBLEWorkStats(), ">Get-Status!");
    // The double 160.0 is written without a fraction, as "160".
    EXPECT_EQ(NBBLEDCommand::sendBLESetAQI_OutSideTime_insideRunTime("13", 80, 160.0), ">Set-AQI:13,80,160!");
}

}  // namespace
