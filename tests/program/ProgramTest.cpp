// The program's command line: --fresh empties the app's data folder before the app starts (and
// only then), and is refused with the tour, which makes a data folder of its own. One program
// at a time runs on a data folder, and one it cannot use stops it before anything else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/store/StoreTestSupport.h"
#include "tests/program/ProgramRun.h"

namespace {

using programtest::ProgramRun;
using storetest::readText;

// Without a configured server and without a display.
const std::map<std::string, std::string> kEmbeddedHeadless = {
    {"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The program's exit code, run without a configured server and without a display.
int runProgram(const std::vector<std::string>& arguments) {
    return programtest::runProgram(arguments, kEmbeddedHeadless).exitCode;
}

// --fresh takes away what the app keeps in its data folder, and nothing else: the folder may be
// one the user shares with other files (--data ~ by mistake), and a link in it leads elsewhere.
TEST(Program, FreshEmptiesTheDataFolderBeforeTheAppStarts) {
    const std::filesystem::path root = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-data";
    const std::filesystem::path folder = root / "data";
    const std::filesystem::path elsewhere = root / "elsewhere";
    // The app's own files, which it does not rewrite on a start that signs no one in.
    const std::vector<std::filesystem::path> apps = {
        folder / "device.key", folder / "keychain" / "item",
        folder / "Documents" / "weatherData.plist", folder / "Caches" / "picture.jpg"};
    const std::vector<std::filesystem::path> others = {
        folder / "left.txt", folder / "old" / "state.db", elsewhere / "mine.txt"};
    struct Case {
        const char* options;
        int exitCode;
        bool appsKept;
    };
    for (const Case& c : {Case{"", 0, true}, Case{"--fresh", 0, false}}) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove_all(root);
        for (const auto& path : apps) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "from an earlier run";
        }
        for (const auto& path : others) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "not the app's";
        }
        std::filesystem::create_directory_symlink(elsewhere, folder / "Linked");
        std::vector<std::string> arguments = {"--headless", "--seconds", "0", "--data", folder};
        if (*c.options) arguments.push_back(c.options);
        EXPECT_EQ(runProgram(arguments), c.exitCode);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        for (const auto& path : apps) {
            EXPECT_EQ(readText(path) == "from an earlier run", c.appsKept) << path;
        }
        for (const auto& path : others) EXPECT_EQ(readText(path), "not the app's") << path;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "Linked"));
    }
    // The tour has its own data folder: nothing to empty, so the option is refused.
    EXPECT_EQ(runProgram({"--tour", "--fresh", "--out", root / "tour"}), 2);
    EXPECT_FALSE(std::filesystem::exists(root / "tour"));
}

// A second program on a data folder in use says so and ends before it touches anything there,
// --fresh or not, whether the folder is named by --data or NB_DATA_DIR, while the first goes on.
// A program on another folder runs beside it, and once the first is killed the folder is free.
TEST(Program, ASecondProgramOnADataFolderInUseStopsAndTheFirstGoesOn) {
    const std::filesystem::path root = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-held";
    const std::filesystem::path folder = root / "data";
    const std::filesystem::path picture = folder / "Caches" / "picture.jpg";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(picture.parent_path());
    std::ofstream(picture) << "from an earlier run";

    programtest::StartedProgram first({"--headless", "--seconds", "600", "--data", folder},
                                      kEmbeddedHeadless);
    ASSERT_TRUE(first.waitForOutput("nubrisa: the embedded world is up", std::chrono::seconds(60)))
        << "the first program did not start";

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
    };
    std::map<std::string, std::string> byEnvironment = kEmbeddedHeadless;
    byEnvironment["NB_DATA_DIR"] = folder;
    const Case cases[] = {
        {"--data", {"--headless", "--seconds", "0", "--data", folder}, kEmbeddedHeadless},
        {"--data --fresh", {"--headless", "--seconds", "0", "--fresh", "--data", folder}, kEmbeddedHeadless},
        {"NB_DATA_DIR --fresh", {"--headless", "--seconds", "0", "--fresh"}, byEnvironment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun second = programtest::runProgram(c.arguments, c.environment);
        EXPECT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 4);
        EXPECT_EQ(second.errors, "nubrisa: the data folder " + folder.string() +
                                     " is in use by another nubrisa; end that one first, or give "
                                     "this one a folder of its own with --data DIR\n");
        EXPECT_EQ(second.output, "");
        EXPECT_EQ(readText(picture), "from an earlier run");
        EXPECT_TRUE(first.running()) << "the first program went on";
    }

    const ProgramRun beside =
        programtest::runProgram({"--headless", "--seconds", "0", "--data", root / "other"}, kEmbeddedHeadless);
    EXPECT_EQ(beside.exitCode, 0) << beside.errors;
    EXPECT_TRUE(first.running());

    first.kill();
    const ProgramRun after =
        programtest::runProgram({"--headless", "--seconds", "0", "--data", folder}, kEmbeddedHeadless);
    EXPECT_EQ(after.exitCode, 0) << after.errors;
}

// A data folder the program cannot use stops it at once with the reason, and nothing else runs.
TEST(Program, ADataFolderThatCannotBeUsedStopsTheProgram) {
    const std::filesystem::path root = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-unusable";
    const std::filesystem::path file = root / "file";
    const std::filesystem::path held = root / "held";
    const std::filesystem::path lockFolder = held / "nubrisa.lock";
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool byEnvironment;
        std::string reason;
    };
    const Case cases[] = {
        {"AFile", file, false, "Not a directory"},
        {"AFileInNB_DATA_DIR", file, true, "Not a directory"},
        {"UnderAFile", file / "data", false, "Not a directory"},
        {"ItsLockFileAFolder", held, false, lockFolder.string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(lockFolder);
        std::ofstream(file) << "not a folder";
        std::vector<std::string> arguments = {"--headless", "--seconds", "0", "--fresh"};
        std::map<std::string, std::string> environment = kEmbeddedHeadless;
        if (c.byEnvironment) {
            environment["NB_DATA_DIR"] = c.folder;
        } else {
            arguments.insert(arguments.end(), {"--data", c.folder});
        }
        const ProgramRun run = programtest::runProgram(arguments, environment);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "nubrisa: the data folder " + c.folder.string() + " cannot be used: " + c.reason + "\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(readText(file), "not a folder");
        std::vector<std::filesystem::path> inHeld;
        for (const auto& entry : std::filesystem::directory_iterator(held)) inHeld.push_back(entry.path());
        EXPECT_EQ(inHeld, std::vector<std::filesystem::path>{lockFolder}) << "nothing else was made";
    }
}

}  // namespace
