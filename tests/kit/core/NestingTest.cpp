/*
 * Checks jsonNestingWithin against depth limits. Brackets count only outside JSON strings, and
 * escapes inside strings are handled.
 */
#include "kit/core/Nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

TEST(Nesting, JsonBracketsCountOutsideStringsOnly) {
    struct Case {
        std::string text;
        int limit;
        bool within;
    };
    // In R"(["\\", [[1]]])" the backslash escapes a backslash, so the string closes and [[1]]
    // inside the array reaches depth 3, which is over 2.
    const Case cases[] = {
        {"1", 0, true},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {R"({"a": {"b": {}}, "c": []})", 3, true},
        {R"({"a": {"b": {}}, "c": []})", 2, false},
        {R"(["[[[[", "{{{{"])", 1, true},
        {R"(["\"[[[[", 1])", 1, true},
        {R"(["\\", [[1]]])", 2, false},
        {"]]]][[", 2, true},  // not JSON: the parser refuses it
        {std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']'), kMaxNesting, true},
        {std::string(kMaxNesting + 1, '['), kMaxNesting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(jsonNestingWithin(c.text, c.limit), c.within);
    }
    // With the default limit, a run of 300000 opening brackets is refused.
    EXPECT_FALSE(jsonNestingWithin(std::string(300000, '[')));
}

}  // namespace
}  // namespace kit
