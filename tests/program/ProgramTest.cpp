// The program's command line: --fresh empties the app's data folder before the app starts (and
// only then), and is refused with the tour, which makes a data folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int runProgram(const std::string& arguments) {
    const std::string command = "env -u NB_SETTINGS -u DISPLAY -u WAYLAND_DISPLAY " +
                                std::string(NUBRISA_PROGRAM) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, FreshEmptiesTheDataFolderBeforeTheAppStarts) {
    const std::filesystem::path folder = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-data";
    struct Case {
        const char* options;
        int exitCode;
        bool leftoversKept;
    };
    for (const Case& c : {Case{"", 0, true}, Case{"--fresh", 0, false}}) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "old");
        std::ofstream(folder / "old" / "state.db") << "from an earlier run";
        std::ofstream(folder / "left.txt") << "from an earlier run";
        EXPECT_EQ(runProgram("--headless --seconds 0 --data " + folder.string() + " " + c.options),
                  c.exitCode);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(std::filesystem::exists(folder / "left.txt"), c.leftoversKept);
        EXPECT_EQ(std::filesystem::exists(folder / "old"), c.leftoversKept);
    }
    // The tour has its own data folder: nothing to empty, so the option is refused.
    EXPECT_EQ(runProgram("--tour --fresh --out " + (folder / "tour").string()), 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "tour"));
}

}  // namespace
