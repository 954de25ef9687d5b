/*
 * Tests the key-value preferences store against real files inside a scoped data folder. Most tests
 * write through one UserDefaults instance and then read through a fresh instance built on the same
 * path, so a passing read shows that the change reached the file. The cases cover typed readings,
 * damaged and hostile files, values with no property-list form, and a write that fails under a
 * size limit and is retried. They also cover the shared standard instance following the current
 * data folder, and concurrent setters losing nothing.
 */
#include "kit/store/UserDefaults.h"

#include "kit/core/Log.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using kit::UserDefaults;
using kit::Value;

namespace {

// The inner fresh instance reads the file before any synchronize call, so each setter is expected
// to save on its own. Synchronize afterwards must still succeed.
TEST(UserDefaults, ChangesReachAFreshInstanceWithAndWithoutSynchronize) {
    kit::ScopedDataFolder sandbox;
    auto& defaults = UserDefaults::standard();
    // The standard instance is expected to keep its file inside whichever sandbox folder is
    // active.
    EXPECT_EQ(defaults.file(), sandbox.path() / "Preferences.plist");
    EXPECT_FALSE(defaults.objectForKey("firstLaunch"));

    defaults.setBool("firstLaunch", true);
    defaults.setObject("num", "2");
    {
        UserDefaults fresh(defaults.file());
        EXPECT_TRUE(fresh.boolForKey("firstLaunch"));
        EXPECT_EQ(fresh.stringForKey("num"), "2");
    }

    defaults.setBool("controlStatus", false);
    defaults.remove("num");
    EXPECT_TRUE(defaults.synchronize());
    UserDefaults fresh(defaults.file());
    EXPECT_EQ(fresh.objectForKey("controlStatus"), Value(false));
    EXPECT_FALSE(fresh.objectForKey("num"));
    // The saved file must carry owner read and write permission bits only.
    EXPECT_EQ(storetest::modeOf(defaults.file()), 0600u);
}

TEST(UserDefaults, TypedReadings) {
    kit::ScopedDataFolder sandbox;
    // The file lies in the sandbox's parent directory, beside the data folder rather than inside
    // it.
    UserDefaults defaults(sandbox.path().parent_path() / "typed.plist");
    struct Case {
        Value stored;
        bool asBool;
        std::optional<std::string> asString;
    };
    // Each case pairs a stored value with the expected boolForKey and stringForKey results. A
    // string reads true when it is a yes-like word or starts with a digit: "12abc" is true while
    // "abc" and "no" are false. Numbers read back as their text, such as 2.5 giving "2.5".
    // Booleans and arrays give no string.
    const Case cases[] = {
        {true, true, std::nullopt},
        {false, false, std::nullopt},
        {0, false, "0"},
        {3, true, "3"},
        {2.5, true, "2.5"},
        {"YES", true, "YES"},
        {"true", true, "true"},
        {"no", false, "no"},
        {"12abc", true, "12abc"},
        {"abc", false, "abc"},
        {Value::array({1}), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        defaults.setObject("key", c.stored);
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
        EXPECT_EQ(defaults.stringForKey("key"), c.asString);
    }
    // A missing key reads as false and as no string, the same as a stored false.
    EXPECT_FALSE(defaults.boolForKey("absent"));
    EXPECT_FALSE(defaults.stringForKey("absent"));
}

TEST(UserDefaults, DamagedFileReadsEmptyAndIsKeptUntilTheNextSet) {
    kit::ScopedDataFolder sandbox;
    auto file = sandbox.path().parent_path() / "Preferences.plist";
    // The text stops partway through an element, so it cannot parse.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>num</key><str";
    storetest::writeText(file, damaged);
    UserDefaults defaults(file);
    kit::LogCapture log;

    EXPECT_FALSE(defaults.objectForKey("num"));
    EXPECT_TRUE(log.contains("User defaults unreadable"));
    // Removing a key that was never read and then synchronizing must leave the damaged bytes
    // untouched. Only a real set replaces them.
    defaults.remove("num");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(storetest::readText(file), damaged);

    defaults.setObject("num", "1");
    // After the set, the file holds the new key alone; nothing from the damaged text survives.
    EXPECT_EQ(kit::PropertyList::readFile(file), (Value{{"num", "1"}}));
}

// A preferences file that aborted the app at its first read, or that read back a text no
// write could take, so that no later change was ever saved.
TEST(UserDefaults, AHostileFileReadsEmptyAndLaterChangesAreSaved) {
    // The dictionary holds two keys: a single U+0000 character mapped to "x", and "num" mapped to
    // "1".
    storetest::BinaryPlist nulKey;
    nulKey.dict({nulKey.add(storetest::BinaryPlist::utf16(std::u16string(1, u'\0'))),
                 nulKey.add(storetest::BinaryPlist::ascii("num"))},
                {nulKey.add(storetest::BinaryPlist::ascii("x")),
                 nulKey.add(storetest::BinaryPlist::ascii("1"))});
    const kit::Bytes nulKeyFile = nulKey.build(4);
    // The string value for "note" holds an embedded NUL between "a" and "b".
    const std::string nulText = "<plist version=\"1.0\"><dict><key>note</key><string>a" +
                                std::string(1, '\0') +
                                "b</string><key>num</key><string>1</string></dict></plist>";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"binary key U+0000", std::string(nulKeyFile.begin(), nulKeyFile.end())},
        {"text holding U+0000", nulText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ScopedDataFolder sandbox;
        auto file = sandbox.path().parent_path() / "Preferences.plist";
        storetest::writeText(file, c.content);
        UserDefaults defaults(file);
        kit::LogCapture log;

        EXPECT_FALSE(defaults.objectForKey("num"));
        EXPECT_TRUE(log.contains("User defaults unreadable"));
        defaults.setObject("num", "2");
        defaults.setBool("controlStatus", true);

        // A fresh read of both keys shows that the setters replaced the hostile file instead of
        // failing against it.
        UserDefaults fresh(file);
        EXPECT_EQ(fresh.stringForKey("num"), "2");
        EXPECT_TRUE(fresh.boolForKey("controlStatus"));
    }
}

TEST(UserDefaults, ValueWithoutPropertyListFormIsRefused) {
    kit::ScopedDataFolder sandbox;
    UserDefaults defaults(sandbox.path().parent_path() / "refuse.plist");
    kit::LogCapture log;

    // The maximum unsigned 64-bit value is expected to be refused with a log line naming the key,
    // and not kept in memory.
    defaults.setObject("huge", std::numeric_limits<std::uint64_t>::max());
    defaults.setObject("num", "3");

    EXPECT_TRUE(log.contains("refused the value for key huge"));
    EXPECT_FALSE(defaults.objectForKey("huge"));
    // One refused key does not stop the next setter from saving.
    EXPECT_EQ(UserDefaults(defaults.file()).stringForKey("num"), "3");
}

TEST(UserDefaults, FailedWriteIsRetriedBySynchronize) {
    kit::ScopedDataFolder sandbox;
    UserDefaults defaults(sandbox.path().parent_path() / "retry.plist");
    defaults.setObject("num", "0");
    kit::LogCapture log;
    {
        // Within this block, written files are capped at 64 bytes, so the 4096-character value
        // cannot be saved and synchronize reports false.
        storetest::FileSizeLimit limit(64);
        defaults.setObject("num", std::string(4096, '1'));
        EXPECT_FALSE(defaults.synchronize());
    }
    EXPECT_TRUE(log.contains("User defaults not saved"));
    EXPECT_EQ(UserDefaults(defaults.file()).stringForKey("num"), "0");  // the old file is intact

    // Once the limit is gone, synchronize writes the pending change without another set.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(defaults.file()).stringForKey("num"), std::string(4096, '1'));
}

TEST(UserDefaults, StandardInstanceFollowsTheDataFolder) {
    kit::ScopedDataFolder first;
    auto& defaults = UserDefaults::standard();
    defaults.setObject("num", "3");
    {
        kit::ScopedDataFolder second;
        // The same object is returned under every data folder, but its contents follow the folder
        // in force.
        EXPECT_EQ(&UserDefaults::standard(), &defaults);
        EXPECT_FALSE(UserDefaults::standard().objectForKey("num"));
        UserDefaults::standard().setObject("num", "1");
    }
    // Leaving the second folder brings back the first folder's file, so its earlier value reads
    // again.
    EXPECT_EQ(UserDefaults::standard().stringForKey("num"), "3");
}

TEST(UserDefaults, ConcurrentSettersLoseNothing) {
    kit::ScopedDataFolder sandbox;
    UserDefaults defaults(sandbox.path().parent_path() / "threads.plist");
    std::vector<std::thread> threads;
    // Four threads each set 20 keys of their own, for 80 distinct keys. Each thread also reads
    // between writes so that reads and writes interleave.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 20; ++i) {
                defaults.setObject("k" + std::to_string(t) + "_" + std::to_string(i), i);
                defaults.boolForKey("k0_0");
            }
        });
    }
    for (auto& thread : threads) thread.join();

    auto stored = kit::PropertyList::readFile(defaults.file());
    ASSERT_TRUE(stored);
    // Exactly 80 entries means no thread's save overwrote another's keys with a stale copy.
    EXPECT_EQ(stored->size(), 80u);
}

}  // namespace
