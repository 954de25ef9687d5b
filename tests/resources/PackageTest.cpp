// The information dictionary and the card-type names of the staged package.
#include "tests/resources/PlistReader.h"

#include <gtest/gtest.h>

#include <set>

namespace resources_test {
namespace {

TEST(Package, InfoDictionaryNamesAndVersionsTheApp) {
    auto info = readStringDictionary(bundleFile("Info.plist"));
    ASSERT_TRUE(info) << "Info.plist is missing or not a dictionary";
    EXPECT_EQ(info->texts["CFBundleName"], "NuBrisa");
    for (const char* key : {"CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion"}) {
        EXPECT_FALSE(info->texts[key].empty()) << key;
    }
}

// Orders, payments and their results show the name of a paid card's code; each code needs
// a name of its own.
TEST(Package, CardTypeNamesCoverEveryPaidCard) {
    auto names = readStringDictionary(bundleFile("cardtype.plist"));
    ASSERT_TRUE(names) << "cardtype.plist is missing or not a dictionary";
    EXPECT_TRUE(names->nonTextKeys.empty());
    std::set<std::string> distinct;
    for (const char* code : {"1", "3", "5", "7", "9"}) {
        ASSERT_TRUE(names->texts.count(code)) << code;
        EXPECT_FALSE(names->texts[code].empty()) << code;
        EXPECT_TRUE(distinct.insert(names->texts[code]).second) << code;
    }
}

}  // namespace
}  // namespace resources_test
