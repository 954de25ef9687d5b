// The strings table "Localization": every key the code asks for is there, and the texts
// that the code compares (level words, mode labels) can be told apart.
#include "tests/resources/PlistReader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace resources_test {
namespace {

class LocalizationTable : public testing::Test {
protected:
    void SetUp() override {
        auto read = readStringDictionary(bundleFile("Localization.strings"));
        ASSERT_TRUE(read) << "Localization.strings is missing or not a dictionary";
        table = std::move(*read);
    }

    bool holds(const std::string& key) const { return table.texts.count(key) != 0; }
    const std::string& text(const std::string& key) const { return table.texts.at(key); }

    StringDictionary table;
};

// The string literals passed to NBLocalizedString in one source file.
std::vector<std::string> literalKeysIn(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string call = "NBLocalizedString(";
    std::vector<std::string> keys;
    for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
        size_t i = at + call.size();
        while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i;
        if (i >= source.size() || source[i] != '"') continue;  // a variable or the declaration
        std::string key;
        for (++i; i < source.size() && source[i] != '"'; ++i) {
            if (source[i] == '\\' && i + 1 < source.size()) ++i;
            key += source[i];
        }
        keys.push_back(key);
    }
    return keys;
}

TEST_F(LocalizationTable, EveryEntryIsANonEmptyText) {
    EXPECT_TRUE(table.nonTextKeys.empty()) << "first non-text entry: " << table.nonTextKeys.front();
    for (const auto& [key, value] : table.texts) EXPECT_FALSE(value.empty()) << key;
}

TEST_F(LocalizationTable, HoldsEveryKeyTheSourcesAskFor) {
    const std::filesystem::path root = NB_SOURCE_DIR;
    int keysSeen = 0;
    for (const char* folder : {"app", "device", "account"}) {
        if (!std::filesystem::is_directory(root / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            for (const auto& key : literalKeysIn(entry.path())) {
                ++keysSeen;
                EXPECT_TRUE(holds(key)) << entry.path().lexically_relative(root).string() << " asks for \"" << key
                                        << "\"";
            }
        }
    }
    RecordProperty("literal_keys_checked", keysSeen);
}

// Keys the code reaches through its own tables rather than as literals, so the source scan
// above cannot see them.
TEST_F(LocalizationTable, HoldsTheKeysLookedUpThroughTables) {
    const std::vector<std::string> keys = {
        "Fuel", "Standard", "Comfortable", "Eutrophic",                                // driving modes
        "VIPOptimal", "Optimal", "Good", "LightPollution", "ModeratePollution",        // level words
        "SeverePollution", "SeriousPollution",
        "TimesCard", "MonthCard", "SeasonCard", "HalfYearCard", "YearCard",            // card captions
        "Service", "remaining", "Time", "Day", "Free", "WaitUpgrade",
        "1-2people", "3-5people", "numberOfBus", "drivingMode", "selectTheVehicle",    // right menu
        "HomePage", "Payment", "message", "setting",                                   // left menu
        "ScreenTimeRemind1", "ScreenTimeRemind2", "ScreenTimeRemind3",                 // filter stages
    };
    for (const auto& key : keys) EXPECT_TRUE(holds(key)) << key;
}

// The weather server names the outdoor level in Chinese; a level is recognised only when
// its word equals the table's text exactly, and the in-car display picks words by index.
TEST_F(LocalizationTable, LevelWordsAreTheServersQualityWords) {
    const std::vector<std::pair<std::string, std::string>> levels = {
        {"Optimal", "优"},           {"Good", "良"},           {"LightPollution", "轻度污染"},
        {"ModeratePollution", "中度污染"}, {"SeverePollution", "重度污染"}, {"SeriousPollution", "严重污染"},
    };
    for (const auto& [key, serverWord] : levels) {
        ASSERT_TRUE(holds(key)) << key;
        EXPECT_EQ(text(key), serverWord) << key;
    }
}

// A mode label converts back to its code by comparing texts, so the four labels must differ
// from one another and from the codes themselves.
TEST_F(LocalizationTable, ModeLabelsAreDistinctFromEachOtherAndFromTheCodes) {
    std::set<std::string> seen = {"L1", "L2", "L3", "L4"};
    for (const char* key : {"Fuel", "Standard", "Comfortable", "Eutrophic"}) {
        ASSERT_TRUE(holds(key)) << key;
        EXPECT_TRUE(seen.insert(text(key)).second) << key << " repeats \"" << text(key) << "\"";
    }
}

}  // namespace
}  // namespace resources_test
