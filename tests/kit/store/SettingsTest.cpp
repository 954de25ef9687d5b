/*
 * Tests of the shared Settings. Each test installs known values with ScopedSettings, writes files
 * into a ScopedDataFolder, and checks three things: a failed load names the file and keeps the old
 * values, a load that works replaces them, and nested scopes restore the values they replaced.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"

namespace kit {
namespace {

TEST(SettingsTest, LoadsAJsonObjectAndKeepsTheOldValuesOnBadFiles) {
    ScopedDataFolder folder;
    std::filesystem::create_directories(folder.path());
    ScopedSettings scoped(Value{{"serverBaseURL", "http://old"}});
    Settings& settings = Settings::shared();

    auto write = [&](const char* name, const std::string& text) {
        std::filesystem::path file = folder.path() / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before load() reads it.
        std::ofstream(file) << text;
        return file;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    using namespace std::string_literals;
    for (const Case& bad :
         {Case{"array.json", "[1, 2]"}, Case{"broken.json", "{\"a\": "}, Case{"empty.json", ""},
          Case{"trailing.json", "{\"a\": 1} x"},
          // A NUL ends the text for the parser: what follows it must not slip through.
          Case{"nul-trailing.json", "{\"a\": 1}\0 x"s}, Case{"nul-end.json", "{\"a\": 1}\0"s},
          Case{"nul-before.json", "\0{\"a\": 1}"s}}) {
        std::string error;
        EXPECT_FALSE(settings.load(write(bad.name, bad.text), &error)) << bad.name;
        EXPECT_NE(error.find(bad.name), std::string::npos);
        EXPECT_EQ(settings.string("serverBaseURL"), "http://old");
    }
    std::string error;
    EXPECT_FALSE(settings.load(folder.path() / "missing.json", &error));

    ASSERT_TRUE(settings.load(write(
        "good.json",
        R"({"serverBaseURL": "http://127.0.0.1:8080", "storeId": 1024, "gone": null, "list": [1]})")));
    EXPECT_EQ(settings.string("serverBaseURL"), "http://127.0.0.1:8080");
    // The number 1024 reads back as the text "1024". A null value reads as absent, and an array
    // gives no string.
    EXPECT_EQ(settings.string("storeId"), "1024");
    EXPECT_FALSE(settings.value("gone"));
    EXPECT_FALSE(settings.string("list"));
    EXPECT_FALSE(settings.value("absent"));
}

TEST(SettingsTest, AFileNestedTooDeeplyIsRefusedBeforeItIsParsed) {
    ScopedDataFolder folder;
    std::filesystem::create_directories(folder.path());
    ScopedSettings scoped(Value{{"serverBaseURL", "http://old"}});
    const auto file = folder.path() / "deep.json";
    // The 300000 nested brackets follow a new serverBaseURL. The check below that the old URL
    // stays shows the refused file changed nothing.
    std::ofstream(file) << R"({"serverBaseURL": "http://new", "deep": )"
                        << std::string(300000, '[') << std::string(300000, ']') << "}";

    std::string error;
    EXPECT_FALSE(Settings::shared().load(file, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    EXPECT_EQ(Settings::shared().string("serverBaseURL"), "http://old");
}

TEST(SettingsTest, ScopedSettingsRestoreThePreviousValues) {
    ScopedSettings outer(Value{{"key", "outer"}});
    {
        ScopedSettings inner(Value{{"key", "inner"}});
        EXPECT_EQ(Settings::shared().string("key"), "inner");
    }
    // Leaving the inner scope brings back the outer value, not an empty one.
    EXPECT_EQ(Settings::shared().string("key"), "outer");
}

}  // namespace
}  // namespace kit
