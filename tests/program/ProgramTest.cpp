// The program's command line: --fresh empties the app's data folder before the app starts (and
// only then), and is refused with the tour, which makes a data folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/store/StoreTestSupport.h"
#include "tests/program/ProgramRun.h"

namespace {

using storetest::readText;

// The program's exit code, run without a configured server and without a display.
int runProgram(const std::vector<std::string>& arguments) {
    return programtest::runProgram(arguments,
                                   {{"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}})
        .exitCode;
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

}  // namespace
