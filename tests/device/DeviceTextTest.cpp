#include <gtest/gtest.h>

#include <string>

#include "device/link/DeviceText.h"

namespace {

TEST(DeviceText, CountsAndIndexesInTheUnitsOfThePhonesStrings) {
    // "中" is three bytes and one character; the emoji four bytes and two units.
    const std::string text = ">S中\xF0\x9F\x98\x80!";
    EXPECT_EQ(DeviceText::characterCount(text), 6u);
    struct Case {
        std::size_t index;
        std::string character;
    };
    for (const Case& c : {Case{0, ">"}, Case{2, "中"}, Case{3, ""}, Case{4, ""}, Case{5, "!"},
                          Case{6, ""}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(DeviceText::characterAt(text, c.index), c.character);
    }
    EXPECT_EQ(DeviceText::characterCount(""), 0u);
    EXPECT_EQ(DeviceText::characterAt("", 0), "");
}

}  // namespace
