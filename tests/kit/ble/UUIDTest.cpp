/*
 * Tests how UUID text is parsed and how UUIDs compare. Short and long forms of the same
 * Bluetooth-base UUID must parse to one value with one canonical string, and malformed text must
 * be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit/ble/Types.h"

namespace kit::ble {
namespace {

TEST(UUIDTest, ParsesTheAcceptedFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::string> string;  // none: refused
    };
    // A 16-bit form is accepted with or without 0x and in either case. A 128-bit form on the base
    // collapses to four upper-case digits. Wrong lengths, non-hex digits and misplaced dashes are
    // refused.
    const Case cases[] = {
        {"FFE0", "FFE0"},
        {"ffe1", "FFE1"},
        {"0xFFE0", "FFE0"},
        {"0XffE0", "FFE0"},
        {"0000FFE0-0000-1000-8000-00805F9B34FB", "FFE0"},
        {"0000ffe0-0000-1000-8000-00805f9b34fb", "FFE0"},
        // Off the Bluetooth base UUID the long form stays.
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"1234FFE0-0000-1000-8000-00805F9B34FB", "1234FFE0-0000-1000-8000-00805F9B34FB"},
        {"", std::nullopt},
        {"FFE", std::nullopt},
        {"FFE00", std::nullopt},
        {"0xFFE", std::nullopt},
        {"GFE0", std::nullopt},
        {"0x", std::nullopt},
        {"0000FFE0000010008000-00805F9B34FB", std::nullopt},
        {"0000FFE0-0000-1000-8000-00805F9B34FG", std::nullopt},
        {"0000FFE0-0000-1000-8000_00805F9B34FB", std::nullopt},
    };
    for (const auto& c : cases) {
        auto uuid = UUID::fromString(c.text);
        // The presence check comes first, so a mismatch stops this case before `*c.string` is
        // dereferenced.
        ASSERT_EQ(uuid.has_value(), c.string.has_value()) << c.text;
        if (uuid) {
            EXPECT_EQ(uuid->string(), *c.string) << c.text;
        }
    }
}

TEST(UUIDTest, ShortAndLongFormsOfOneUUIDAreEqual) {
    // Equality works on the parsed value, not the text, so "FFE0" and its base long form compare
    // equal.
    EXPECT_EQ(UUID("FFE0"), UUID("0000FFE0-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(UUID("0xffe0"), UUID("FFE0"));
    EXPECT_NE(UUID("FFE0"), UUID("FFE1"));
    // UUIDs have a strict order, here FFE0 before FFE1, so they can serve as keys of ordered
    // containers.
    EXPECT_LT(UUID("FFE0"), UUID("FFE1"));
}

}  // namespace
}  // namespace kit::ble
