// The program's choice of the keychain's store: the saved log-in of a run against a configured
// server moves into the desktop's keyring; the embedded world's demo log-in stays in the data
// folder, which --fresh empties.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/store/Keychain.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/SecretServiceStore.h"
#include "tests/kit/store/SecretServiceTestSupport.h"
#include "tests/kit/store/StoreTestSupport.h"
#include "tests/program/ProgramRun.h"

namespace {

// Children inherit the private bus, so no run reaches the desktop of the machine.
const auto* const sessionBus = testing::AddGlobalTestEnvironment(new secrettest::SessionBusEnvironment);

constexpr std::string_view kKey = "com.tarnwell.app.usernamepassword";

using secrettest::loginRecord;

// A settings file beside the data folder naming a server on a port where nothing answers: the
// app starts without the world.
std::filesystem::path configuredServerSettings(const kit::ScopedDataFolder& data) {
    const auto settings = data.path().parent_path() / "settings.json";
    storetest::writeText(settings, R"({"serverBaseURL": "http://127.0.0.1:9"})");
    return settings;
}

TEST(ProgramKeychain, TheSavedLogInMovesToTheKeyringOnlyInARunAgainstAConfiguredServer) {
    kit::TaskEnvironment env;
    secrettest::Keyring keyring(env);
    ASSERT_TRUE(keyring.running()) << keyring.error();
    const kit::Bytes record = loginRecord("typed-secret");

    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured server" : "embedded world");
        kit::ScopedDataFolder data;  // the child's NB_DATA_DIR
        ASSERT_TRUE(kit::Keychain::fileStore().save(kKey, kKey, record));
        std::vector<std::string> arguments = {"--headless", "--seconds", "1"};
        if (configured) arguments.insert(arguments.end(), {"--settings", configuredServerSettings(data).string()});
        const auto run = programtest::runProgram(
            arguments, {{"NB_SETTINGS", ""},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""},
                        {"DBUS_SESSION_BUS_ADDRESS", secrettest::SessionBusEnvironment::bus().address()}});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors.find("typed-secret"), std::string::npos);

        kit::SecretServiceStore::Options options;
        options.schemaName = "com.tarnwell.nubrisa.Keychain";
        options.labelPrefix = "NuBrisa";
        auto keyringStore = kit::SecretServiceStore::connect(options, nullptr);
        ASSERT_NE(keyringStore, nullptr);
        if (configured) {
            EXPECT_NE(run.errors.find("moved from the file store to the Secret Service"), std::string::npos)
                << run.errors;
            EXPECT_EQ(keyringStore->load(kKey, kKey), record);
            EXPECT_FALSE(kit::Keychain::fileStore().contains(kKey, kKey));
            EXPECT_FALSE(std::filesystem::exists(kit::Keychain::deviceKeyPath()));
        } else {
            EXPECT_EQ(run.errors.find("Secret Service"), std::string::npos) << run.errors;
            EXPECT_FALSE(keyringStore->load(kKey, kKey));
            EXPECT_EQ(kit::Keychain::fileStore().load(kKey, kKey), record);
        }
    }
}

// The session bus a test runs in may be the developer's own desktop's, keyring and all: a run of
// the program reaches a session bus only when the test names one.
TEST(ProgramKeychain, ARunReachesNoSessionBusTheTestDidNotName) {
    kit::TaskEnvironment env;
    secrettest::Keyring keyring(env);
    ASSERT_TRUE(keyring.running()) << keyring.error();
    kit::ScopedDataFolder data;
    const kit::Bytes record = loginRecord("test-secret");
    ASSERT_TRUE(kit::Keychain::fileStore().save(kKey, kKey, record));
    const auto settings = configuredServerSettings(data);

    const auto run = programtest::runProgram({"--headless", "--seconds", "1", "--settings", settings.string()},
                                             {{"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("Keychain: no Secret Service (no session bus)"), std::string::npos) << run.errors;
    EXPECT_EQ(kit::Keychain::fileStore().load(kKey, kKey), record);
}

}  // namespace
