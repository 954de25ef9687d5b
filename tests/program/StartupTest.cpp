// The program `nubrisa` started as a user starts it, on settings it cannot use and on a data
// folder that a stranger, a crash or a careless copy has been at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/store/Keychain.h"
#include "kit/store/ScopedDataFolder.h"
#include "tests/kit/store/StoreTestSupport.h"
#include "tests/program/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using programtest::ProgramRun;
using programtest::runProgram;

class ProgramStart : public testing::Test {
protected:
    ProgramStart() { fs::create_directories(folder_); }
    ~ProgramStart() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // One folder for each test; a parameterized test's name holds a '/', which would make it two.
    static std::string folderName() {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return "nubrisa-start-" + std::to_string(::getpid()) + "-" + name;
    }

    fs::path folder_ = fs::temp_directory_path() / folderName();
    fs::path data_ = folder_ / "data";
};

// A settings file the app cannot run with: not there, not a JSON object, or without a server
// address the app can use.
struct BadSettings {
    const char* name;
    enum class Kind { Missing, Fifo, Text } kind;
    std::string text;
};

void PrintTo(const BadSettings& settings, std::ostream* out) { *out << settings.name; }

class UnusableSettings : public ProgramStart, public testing::WithParamInterface<BadSettings> {};

TEST_P(UnusableSettings, StopTheProgramWithTheSameErrorWhicheverWayTheyAreNamed) {
    const fs::path file = folder_ / "settings.json";
    switch (GetParam().kind) {
        case BadSettings::Kind::Missing:
            break;
        case BadSettings::Kind::Text:
            storetest::writeText(file, GetParam().text);
            break;
        case BadSettings::Kind::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            break;
    }
    const std::vector<std::string> run = {"--headless", "--seconds", "0"};
    std::vector<std::string> withOption = run;
    withOption.insert(withOption.end(), {"--settings", file.string()});
    const ProgramRun fromOption = runProgram(withOption, {{"NB_DATA_DIR", data_}, {"NB_SETTINGS", ""}});
    const ProgramRun fromEnvironment = runProgram(run, {{"NB_DATA_DIR", data_}, {"NB_SETTINGS", file}});

    for (const ProgramRun* started : {&fromOption, &fromEnvironment}) {
        SCOPED_TRACE(started == &fromOption ? "--settings" : "NB_SETTINGS");
        EXPECT_TRUE(started->finished) << "the program waited on the settings file";
        EXPECT_EQ(started->exitCode, 1);
        EXPECT_EQ(started->errors.rfind("nubrisa: settings not loaded: " + file.string() + ": ", 0), 0u)
            << started->errors;
        // A value may be a secret mistyped into the wrong key: none is repeated.
        EXPECT_EQ(started->errors.find("127.0.0.1"), std::string::npos) << started->errors;
    }
    EXPECT_EQ(fromOption.errors, fromEnvironment.errors);
    // The data folder is made and held before the settings are read, and nothing more.
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(data_)) made.push_back(entry.path().filename());
    EXPECT_EQ(made, std::vector<fs::path>{"nubrisa.lock"}) << "the app did not start";
}

using namespace std::string_literals;
using Kind = BadSettings::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableSettings,
    testing::Values(
        BadSettings{"Missing", Kind::Missing, ""}, BadSettings{"Fifo", Kind::Fifo, ""},
        BadSettings{"NotJson", Kind::Text, "{\"serverBaseURL\": "},
        BadSettings{"NotAnObject", Kind::Text, "[\"http://127.0.0.1:1\"]"},
        BadSettings{"MoreAfterTheObject", Kind::Text, "{\"serverBaseURL\": \"http://127.0.0.1:9\"} {}"},
        BadSettings{"NulAndMoreAfterTheObject", Kind::Text,
                    "{\"serverBaseURL\": \"http://127.0.0.1:9\"}\0{\"more\": 1}"s},
        BadSettings{"NoServer", Kind::Text, "{\"location\": {\"latitude\": 31.2, \"longitude\": 121.5}}"},
        BadSettings{"ServerNull", Kind::Text, "{\"serverBaseURL\": null}"},
        BadSettings{"ServerANumber", Kind::Text, "{\"serverBaseURL\": 8080}"},
        BadSettings{"ServerEmpty", Kind::Text, "{\"serverBaseURL\": \"\"}"},
        BadSettings{"ServerAList", Kind::Text, "{\"serverBaseURL\": [\"http://127.0.0.1:9\"]}"},
        BadSettings{"ServerOverFtp", Kind::Text, "{\"serverBaseURL\": \"ftp://127.0.0.1:9\"}"},
        BadSettings{"ServerWithoutAHost", Kind::Text, "{\"serverBaseURL\": \"http:///nubrisa\"}"},
        BadSettings{"ServerWithALineBreak", Kind::Text,
                    "{\"serverBaseURL\": \"http://127.0.0.1:9\\r\\nX-Extra: 1\"}"},
        BadSettings{"ServerWithANul", Kind::Text, "{\"serverBaseURL\": \"http://127.0.0.1:9\\u0000.example\"}"},
        BadSettings{"ServerWithABlank", Kind::Text, "{\"serverBaseURL\": \"http://127.0.0.1:9/a b\"}"},
        // Addresses libcurl cannot read, which every request would then fail on.
        BadSettings{"ServerPortNotANumber", Kind::Text, "{\"serverBaseURL\": \"http://127.0.0.1:abc\"}"},
        BadSettings{"ServerPortOutOfRange", Kind::Text, "{\"serverBaseURL\": \"http://127.0.0.1:99999\"}"},
        BadSettings{"ServerBadIPv6Host", Kind::Text, "{\"serverBaseURL\": \"http://[zz]\"}"},
        BadSettings{"ServerWithABackslashInTheHost", Kind::Text, "{\"serverBaseURL\": \"http://a\\\\b\"}"},
        BadSettings{"ServerWithOneSlash", Kind::Text, "{\"serverBaseURL\": \"http:/127.0.0.1:9\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The forms of the server's address that serve: either scheme in any case, a path, a port, an
// IPv6 host.
TEST_F(ProgramStart, AnHttpOrHttpsServerAddressStartsTheApp) {
    for (const char* address : {"https://api.example.com/nubrisa/", "HTTP://127.0.0.1:9", "http://[::1]:9"}) {
        SCOPED_TRACE(address);
        const fs::path settings = folder_ / "settings.json";
        storetest::writeText(settings, std::string(R"({"serverBaseURL": ")") + address + "\"}");
        const ProgramRun started = runProgram({"--headless", "--seconds", "0", "--settings", settings.string()},
                                              {{"NB_DATA_DIR", data_}, {"NB_SETTINGS", ""}});
        EXPECT_TRUE(started.finished);
        EXPECT_EQ(started.exitCode, 0) << started.errors;
    }
}

// The name of the saved log-in's keychain item, as the keychain makes it.
std::string savedLogInItem() {
    kit::ScopedDataFolder scratch;
    constexpr std::string_view key = "com.tarnwell.app.usernamepassword";
    const kit::Bytes data{1, 2, 3};
    EXPECT_TRUE(kit::Keychain::save(key, key, data));
    for (const auto& entry : fs::directory_iterator(scratch.path() / "keychain"))
        return entry.path().filename().string();
    return {};
}

TEST_F(ProgramStart, APlantedDataFolderNeitherBlocksNorKeepsItsLeftoversAndLooseModes) {
    const std::string item = savedLogInItem();
    ASSERT_FALSE(item.empty());
    fs::create_directories(data_ / "keychain");
    fs::create_directories(data_ / "Documents");
    // Special files where the stores keep theirs.
    for (const fs::path& file : {data_ / "Preferences.plist", data_ / "keychain" / item,
                                 data_ / "Documents" / "weatherData.plist"}) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
    }
    // A device key and the folder open to everyone.
    storetest::writeText(data_ / "device.key", std::string(32, 'k'));
    ASSERT_EQ(::chmod((data_ / "device.key").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(data_.c_str(), 0777), 0);
    // Leftovers of writes cut short.
    const std::vector<fs::path> leftovers = {
        data_ / ".Preferences.plist.a1B2c3", data_ / ".device.key.Zz0099",
        data_ / "keychain" / ("." + item + ".Qq1234"), data_ / "Documents" / ".nuBrisa.sqlite.Xy7Wv5"};
    for (const auto& leftover : leftovers) storetest::writeText(leftover, "cut short");
    const fs::path settings = folder_ / "settings.json";
    // A configured server on a port where nothing answers: the app starts without the world.
    storetest::writeText(settings, R"({"serverBaseURL": "http://127.0.0.1:9"})");

    // No session bus: the desktop's keyring of the machine running the tests is not the app's.
    const ProgramRun started = runProgram({"--headless", "--seconds", "1", "--settings", settings.string()},
                                   {{"NB_DATA_DIR", data_}, {"NB_SETTINGS", ""},
                                    {"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", ""}});
    EXPECT_TRUE(started.finished) << "the start-up waited on a planted file";
    EXPECT_EQ(started.exitCode, 0) << started.errors;
    EXPECT_EQ(storetest::modeOf(data_), 0700u);
    EXPECT_EQ(storetest::modeOf(data_ / "device.key"), 0600u);
    EXPECT_NE(started.errors.find("now owner-only"), std::string::npos) << started.errors;
    for (const auto& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_TRUE(fs::is_fifo(data_ / "keychain" / item)) << "a damaged item is left for its store";
}

}  // namespace
