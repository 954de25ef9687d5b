// The program's command line: --help lists the options; a command line the program does not take
// is refused with what is wrong in it; --fresh empties the app's data folder before the app starts
// (and only then), and is refused with the tour, which makes a data folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/store/StoreTestSupport.h"
#include "tests/program/ProgramRun.h"

namespace {

using storetest::readText;

// The program runs without a configured server and without a display.
std::map<std::string, std::string> withoutServerOrDisplay() {
    return {{"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
}

// The program's exit code.
int runProgram(const std::vector<std::string>& arguments) {
    return programtest::runProgram(arguments, withoutServerOrDisplay()).exitCode;
}

// What the help lists: every option, the environment it reads and its exit codes.
const char* const kListed[] = {
    "--settings PATH", "--data DIR", "--fresh", "--headless", "--seconds N",
    "--ble simulated|bluez", "--tour", "--out DIR", "-h, --help", "NB_SETTINGS", "NB_DATA_DIR",
    "  0  ", "  1  ", "  2  ", "  3  ", "  4  another nubrisa holds the data folder"};

// --help (or -h) prints the usage to standard output and ends there, whatever else the command
// line holds; the usage is what a refused command line prints after what is wrong.
TEST(Program, HelpListsEveryOptionAndEnds) {
    std::string usage;
    for (const std::vector<std::string> arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--headless", "--help"}}) {
        SCOPED_TRACE(arguments.back());
        const auto run = programtest::runProgram(arguments, withoutServerOrDisplay());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        for (const char* listed : kListed) EXPECT_NE(run.output.find(listed), std::string::npos) << listed;
        usage = run.output;
    }
    const auto refused = programtest::runProgram({"--bogus"}, withoutServerOrDisplay());
    EXPECT_EQ(refused.output, "");
    EXPECT_TRUE(refused.errors.ends_with("\n\n" + usage)) << refused.errors;
}

// A command line the program does not take: the first line names what is wrong (the option and
// its value), the usage follows on standard error, and nothing runs.
TEST(Program, ARefusedCommandLineSaysWhatIsWrong) {
    const std::filesystem::path out = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-refused";
    std::filesystem::remove_all(out);
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--headless", "-x"}, "unknown option -x"},
        {{"--headless", "extra"}, "unexpected argument \"extra\""},
        {{"--seconds", "abc"}, "--seconds takes a number of seconds, not \"abc\""},
        {{"--seconds", "-1"}, "--seconds takes a number of seconds, not \"-1\""},
        {{"--seconds", "5s"}, "--seconds takes a number of seconds, not \"5s\""},
        {{"--headless", "--seconds"}, "--seconds needs a value"},
        {{"--data"}, "--data needs a value"},
        {{"--settings"}, "--settings needs a value"},
        {{"--tour", "--out"}, "--out needs a value"},
        {{"--ble", "nonsense"}, "--ble takes simulated or bluez, not \"nonsense\""},
        {{"--ble"}, "--ble needs a value"},
        {{"--headless", "--out", out}, "--out names the tour's folder: it goes with --tour only"},
        {{"--tour", "--headless", "--out", out}, "--tour does not take --headless"},
        {{"--tour", "--seconds", "1", "--out", out}, "--tour does not take --seconds"},
        {{"--tour", "--ble", "bluez", "--out", out}, "--tour does not take --ble bluez"},
        {{"--settings", "s.json", "--tour", "--out", out}, "--tour does not take --settings"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments) line += argument + " ";
        SCOPED_TRACE(line);
        const auto run = programtest::runProgram(c.arguments, withoutServerOrDisplay());
        EXPECT_EQ(run.exitCode, 2);
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_TRUE(first.starts_with(std::string("nubrisa: ") + c.message)) << first;
        EXPECT_NE(run.errors.find("usage: nubrisa"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "a refused tour writes nothing";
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
