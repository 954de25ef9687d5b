#include <gtest/gtest.h>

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
