// The password recovery with the saved log-in in the desktop's keyring (gnome-keyring on a
// private session bus): a reset the server accepted reaches it, and the program killed at any
// step of that save leaves a log-in for the next start.
#include <gtest/gtest.h>

#include <map>

#include "account/login/TWForgotPasswordViewController.h"
#include "kit/store/Files.h"
#include "kit/store/SecretServiceStore.h"
#include "tests/account/LoginTestSupport.h"
#include "tests/kit/store/SecretServiceTestSupport.h"

namespace logintest {
namespace {

const auto* const sessionBus = testing::AddGlobalTestEnvironment(new secrettest::SessionBusEnvironment);

kit::SecretServiceStore::Options keyringOptions() {
    kit::SecretServiceStore::Options options;
    options.schemaName = "com.example.resettest.Keychain";
    options.labelPrefix = "Reset test";
    options.connectSeconds = 10;
    options.callSeconds = 10;
    return options;
}

// What the keyring and the file store keep of the saved log-in at one instant.
struct Kept {
    std::optional<kit::Bytes> keyring;
    // The file store's files by their path in the data folder.
    std::map<std::filesystem::path, kit::Bytes> files;
};

class ForgotPasswordTest : public RecoveryScreenTest {
protected:
    void SetUp() override {
        RecoveryScreenTest::SetUp();
        ASSERT_TRUE(keyring_.running()) << keyring_.error();
    }
    void TearDown() override {
        kit::SecretServiceStore::setStepHookForTesting({});
        kit::Keychain::install(nullptr);
    }

    static std::string key() { return LoginViewController::kRecordKey; }

    Kept kept() const {
        Kept now;
        now.keyring = secrettest::storedData(key(), key());
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_.path(), error)) {
            const auto relative = entry.path().lexically_relative(sandbox_.path());
            if (!entry.is_regular_file() || (*relative.begin() != "keychain" && relative != "device.key")) continue;
            std::error_code readError;
            if (auto bytes = kit::Files::readAll(entry.path(), readError)) now.files[relative] = *bytes;
        }
        return now;
    }

    // Puts the keyring and the file store back as `state` found them.
    void restore(const Kept& state) {
        kit::Keychain::install(nullptr);
        std::filesystem::remove_all(sandbox_.path() / "keychain");
        std::filesystem::remove(kit::Keychain::deviceKeyPath());
        auto store = kit::SecretServiceStore::connect(keyringOptions(), nullptr);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->remove(key(), key()));
        if (state.keyring) {
            ASSERT_TRUE(store->save(key(), key(), *state.keyring));
        }
        for (const auto& [relative, bytes] : state.files) {
            const auto path = sandbox_.path() / relative;
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);
            std::error_code error;
            ASSERT_TRUE(kit::Files::writeAtomically(path, bytes, std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write,
                                                    error))
                << error.message();
        }
    }

    // The password of the saved log-in the next start gives.
    std::optional<std::string> nextStart() {
        kit::Keychain::install(nullptr);
        EXPECT_TRUE(kit::SecretServiceStore::installWhenPresent(keyringOptions(), {{key(), key()}}));
        auto saved = record();
        kit::Keychain::install(nullptr);
        if (!saved) return std::nullopt;
        return (*saved)[LoginViewController::kRecordPassword].get<std::string>();
    }

    // The password of a saved log-in's data.
    static std::optional<std::string> passwordOf(const std::optional<kit::Bytes>& data) {
        if (!data) return std::nullopt;
        const auto object = kit::Keychain::unarchive(*data);
        if (!object) return "<not a log-in>";
        return (*object)[LoginViewController::kRecordPassword].get<std::string>();
    }

    secrettest::Keyring keyring_{env_};
};

// The log-in of a user the store does not hold, made while the keyring was away and left in the
// file store by a move the locked keyring refused at this start; the keyring, unlocked since,
// holds an older log-in of the same name. A reset of its password saves it in the keyring over
// that copy. Wherever the program is killed in that save, the next start gives the log-in
// before the reset or the new one, and the new one once the keyring holds it.
TEST_F(ForgotPasswordTest, AResetKilledAtAnyStepOfItsSavedLogInLeavesALogIn) {
    const auto recordOf = [](const std::string& password) {
        return *kit::Keychain::archive(kit::Value{{LoginViewController::kRecordName, kDemoName},
                                                  {LoginViewController::kRecordPassword, password}});
    };
    {
        auto store = kit::SecretServiceStore::connect(keyringOptions(), nullptr);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->save(key(), key(), recordOf("older-password")));
    }
    ASSERT_TRUE(kit::Keychain::fileStore().save(key(), key(), recordOf(kDemoPassword)));
    const Kept before = kept();
    ASSERT_EQ(passwordOf(before.keyring), "older-password");
    ASSERT_FALSE(before.files.empty());

    auto store = kit::SecretServiceStore::connect(keyringOptions(), nullptr);
    ASSERT_NE(store, nullptr);
    kit::Keychain::install(store);
    std::vector<Kept> instants;
    kit::SecretServiceStore::setStepHookForTesting([&] { instants.push_back(kept()); });
    showRecovery();
    requestCode(kDemoName);
    fill(kDemoName, kCode, "fresh-password", "fresh-password");
    ASSERT_TRUE(kit::Interaction::tap(screen_->okBtn));
    waitFor([&] { return container_->topViewController() == home_; });
    kit::SecretServiceStore::setStepHookForTesting({});
    EXPECT_EQ(kit::Interaction::topAlert(), nullptr);
    EXPECT_FALSE(NuBrisa::fandIsUserName(kDemoName));
    ASSERT_TRUE(record());
    EXPECT_EQ((*record())[LoginViewController::kRecordPassword], "fresh-password");
    ASSERT_GE(instants.size(), 2u) << "the save over the copy takes steps";

    // Killed before the save, then after each of its steps.
    instants.insert(instants.begin(), before);
    for (std::size_t i = 0; i < instants.size(); ++i) {
        SCOPED_TRACE("killed after step " + std::to_string(i));
        restore(instants[i]);
        const auto password = nextStart();
        if (passwordOf(instants[i].keyring) == "fresh-password") {
            EXPECT_EQ(password, "fresh-password");
        } else if (i == 0 || password != "fresh-password") {
            EXPECT_EQ(password, std::string(kDemoPassword));
        }
    }
}

}  // namespace
}  // namespace logintest
