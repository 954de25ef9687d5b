#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/store/BXKeychain.h"
#include "kit/core/Log.h"
#include "kit/store/Keychain.h"
#include "kit/store/ScopedDataFolder.h"
#include "tests/kit/store/StoreTestSupport.h"

namespace {

constexpr const char* kKey = "com.tarnwell.app.usernamepassword";

kit::Value record(const std::string& name, const std::string& password) {
    return {{"com.tarnwell.app.username", name}, {"com.tarnwell.app.password", password}};
}

TEST(BXKeychain, SavedLogInRoundTrip) {
    kit::ScopedDataFolder sandbox;
    EXPECT_FALSE(BXKeychain::load(kKey));  // never saved

    BXKeychain::save_data(kKey, record("13800138000", "first"));
    BXKeychain::save_data(kKey, record("13800138000", "密码 second"));
    EXPECT_EQ(BXKeychain::load(kKey), record("13800138000", "密码 second"));
    // One item, kept under the key as both service and account.
    EXPECT_TRUE(kit::Keychain::load(kKey, kKey));
    EXPECT_EQ(BXKeychain::getKeychainQuery(kKey).service, kKey);
    EXPECT_EQ(BXKeychain::getKeychainQuery(kKey).account, kKey);

    BXKeychain::delete_(kKey);
    EXPECT_FALSE(BXKeychain::load(kKey));
    BXKeychain::delete_(kKey);  // nothing left to delete: ignored
    EXPECT_FALSE(BXKeychain::load(kKey));
}

TEST(BXKeychain, DamagedItemLoadsAsNoneAndIsLogged) {
    kit::ScopedDataFolder sandbox;
    const std::string garbage = "not an archive at all";
    ASSERT_TRUE(kit::Keychain::save(kKey, kKey, kit::Bytes(garbage.begin(), garbage.end())));

    kit::LogCapture log;
    EXPECT_FALSE(BXKeychain::load(kKey));
    EXPECT_TRUE(log.contains(std::string("Unarchive of ") + kKey + " failed: "));
    EXPECT_FALSE(log.contains(garbage));
}

// Items that crashed or aborted every launch at the saved log-in check, and one that was read
// without being authenticated. Each is a missing record now.
TEST(BXKeychain, HostileItemsLoadAsNone) {
    kit::ScopedDataFolder sandbox;
    storetest::BinaryPlist nulKey;
    nulKey.dict({nulKey.add(storetest::BinaryPlist::utf16(std::u16string(1, u'\0')))},
                {nulKey.add(storetest::BinaryPlist::ascii("13800138000"))});
    for (const kit::Bytes& hostile : {storetest::nestedBinaryArrays(130000), nulKey.build(2)}) {
        ASSERT_TRUE(kit::Keychain::save(kKey, kKey, hostile));
        kit::LogCapture log;
        EXPECT_FALSE(BXKeychain::load(kKey));
        EXPECT_TRUE(log.contains(std::string("Unarchive of ") + kKey + " failed: "));
    }

    // A plain archive put in the item's place, without the sealed header.
    BXKeychain::save_data(kKey, record("13800138000", "saved"));
    const auto folder = sandbox.path() / "keychain";
    const auto item = std::filesystem::directory_iterator(folder)->path();
    const kit::Bytes planted = *kit::Keychain::archive(record("13800138000", "planted"));
    storetest::writeText(item, std::string(planted.begin(), planted.end()));
    EXPECT_FALSE(BXKeychain::load(kKey));
}

TEST(BXKeychain, FailedSaveKeepsThePreviousRecord) {
    kit::ScopedDataFolder sandbox;
    BXKeychain::save_data(kKey, record("13800138000", "old"));
    {
        // The write of the new item stops part-way.
        storetest::FileSizeLimit limit(1024);
        BXKeychain::save_data(kKey, record("13800138000", std::string(8192, 'x')));
    }
    // A value with no archive form is refused before anything is written.
    BXKeychain::save_data(kKey, kit::Value());
    EXPECT_EQ(BXKeychain::load(kKey), record("13800138000", "old"));
}

}  // namespace
