/*
 * Checks the helpers that read Value trees loosely: describe turns any value into text, the
 * leading functions parse the number at the start of a string, the value functions coerce any
 * Value to a number, and lookup treats a JSON null as a missing key. Each test is a table of cases
 * run in one loop, with the value's dump or the quoted text attached to any failure so the failing
 * case can be told apart.
 */
#include "kit/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kit {
namespace {

TEST(Value, DescribeGivesTheFormatText) {
    struct Case {
        Value value;
        std::string expected;
    };
    // Integers print exactly across the whole 64-bit range; doubles print in their shortest exact
    // form without a trailing .0, switching to exponent form at 1e15; negative zero prints as 0,
    // booleans as 1 and 0, and containers as compact JSON.
    const std::vector<Case> cases = {
        {42, "42"},
        {-7, "-7"},
        {0, "0"},
        {std::numeric_limits<unsigned long long>::max(), "18446744073709551615"},
        {std::numeric_limits<long long>::min(), "-9223372036854775808"},
        {0.1, "0.1"},
        {5.0, "5"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {1e20, "1e+20"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1e+15"},
        {0.30000000000000004, "0.30000000000000004"},
        {nullptr, "<null>"},
        {true, "1"},
        {false, "0"},
        {"L2", "L2"},
        {"", ""},
        {Value::array({1, "a"}), "[1,\"a\"]"},
        {Value{{"k", 1}}, "{\"k\":1}"},
    };
    // dump() is streamed into the failure message so it names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.expected) << c.value.dump();

    // A null pointer describes as (null), which differs from the <null> of a JSON null value.
    EXPECT_EQ(describe(static_cast<const Value*>(nullptr)), "(null)");
}

TEST(Value, LeadingNumbersOfTexts) {
    struct Case {
        std::string text;
        int asInt;
        double asDouble;
    };
    // Leading whitespace is skipped and parsing stops at the first character that is not part of a
    // number; empty text, a lone sign, hex, inf and nan give 0; ints clamp, so 99999999999 gives
    // the int maximum while the double keeps the full value.
    const std::vector<Case> cases = {
        {"  42x", 42, 42.0},
        {"-7", -7, -7.0},
        {"+3", 3, 3.0},
        {"", 0, 0.0},
        {"abc", 0, 0.0},
        {"-", 0, 0.0},
        {"2.5e3 m", 2, 2500.0},
        {".5", 0, 0.5},
        {"\t\n 12", 12, 12.0},
        {"0x1A", 0, 0.0},
        {"inf", 0, 0.0},
        {"nan", 0, 0.0},
        {"99999999999", std::numeric_limits<int>::max(), 99999999999.0},
        {"-99999999999", std::numeric_limits<int>::min(), -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leadingInt(c.text), c.asInt) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.asDouble) << '"' << c.text << '"';
    }
    // The long long reading clamps too, and a thirteen-digit number fits exactly.
    EXPECT_EQ(leadingLongLong("99999999999999999999"), std::numeric_limits<long long>::max());
    EXPECT_EQ(leadingLongLong("1456790400000"), 1456790400000LL);
    // Double overflow gives infinity and underflow gives zero, unlike the integer clamps.
    EXPECT_TRUE(std::isinf(leadingDouble("1e400")));
    EXPECT_EQ(leadingDouble("1e-400"), 0.0);
}

TEST(Value, NumericReadingsOfAnyValue) {
    struct Case {
        Value value;
        int asInt;
        long long asLongLong;
        double asDouble;
    };
    // Texts read their leading number, doubles truncate toward zero so -3.9 gives -3, out-of-range
    // values clamp to the target type's limits, true reads as 1, and null, arrays and objects read
    // as 0.
    const std::vector<Case> cases = {
        {"12abc", 12, 12, 12.0},
        {" -3.9", -3, -3, -3.9},
        {3.9, 3, 3, 3.9},
        {-3.9, -3, -3, -3.9},
        {1e20, std::numeric_limits<int>::max(), std::numeric_limits<long long>::max(), 1e20},
        {-1e20, std::numeric_limits<int>::min(), std::numeric_limits<long long>::min(), -1e20},
        {5000000000LL, std::numeric_limits<int>::max(), 5000000000LL, 5e9},
        {std::numeric_limits<unsigned long long>::max(), std::numeric_limits<int>::max(),
         std::numeric_limits<long long>::max(), 1.8446744073709552e19},
        {true, 1, 1, 1.0},
        {false, 0, 0, 0.0},
        {nullptr, 0, 0, 0.0},
        {Value::array({7}), 0, 0, 0.0},
        {Value{{"a", 7}}, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intValue(c.value), c.asInt) << c.value.dump();
        EXPECT_EQ(longLongValue(c.value), c.asLongLong) << c.value.dump();
        EXPECT_DOUBLE_EQ(doubleValue(c.value), c.asDouble) << c.value.dump();
    }
    // NaN reads as 0 rather than going through an undefined conversion.
    EXPECT_EQ(intValue(Value(std::nan(""))), 0);
    EXPECT_FLOAT_EQ(floatValue("0.5"), 0.5f);
}

TEST(Value, LookupTreatsNullAsAbsent) {
    // A null member counts as absent for lookup while a 0 does not; a non-object gives nullptr for
    // any key, and describeKey prints (null) for absent and null members alike.
    const Value dict = {{"message", "1"}, {"tips", nullptr}, {"count", 0}};
    ASSERT_NE(lookup(dict, "message"), nullptr);
    EXPECT_EQ(*lookup(dict, "message"), "1");
    EXPECT_NE(lookup(dict, "count"), nullptr);
    EXPECT_EQ(lookup(dict, "tips"), nullptr);
    EXPECT_EQ(lookup(dict, "missing"), nullptr);
    EXPECT_EQ(lookup(Value::array({1}), "message"), nullptr);
    EXPECT_EQ(lookup(Value("message"), "message"), nullptr);

    EXPECT_EQ(describeKey(dict, "message"), "1");
    EXPECT_EQ(describeKey(dict, "tips"), "(null)");
    EXPECT_EQ(describeKey(dict, "missing"), "(null)");
    EXPECT_EQ(describeKey(dict, "count"), "0");
}

}  // namespace
}  // namespace kit
