// The program's command line: --help lists the options and ends; a command line the program
// does not take is refused with what is wrong in it, then the usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"

namespace {

// The program runs without a configured server and without a display.
const std::map<std::string, std::string> kEmbeddedHeadless = {
    {"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// What the help lists: every option, the environment it reads and its exit codes.
const char* const kListed[] = {
    "--settings PATH", "--data DIR", "--fresh", "--headless", "--seconds N",
    "--ble simulated|bluez", "--tour", "--out DIR", "-h, --help", "NB_SETTINGS", "NB_DATA_DIR",
    "  0  ", "  1  ", "  2  ", "  3  ", "  4  another nubrisa holds the data folder"};

// --help (or -h) prints the usage to standard output and ends there: nothing runs, even with the
// options of a run before it. The usage is what a refused command line prints after what is wrong.
TEST(CommandLine, HelpListsEveryOptionAndEnds) {
    std::string usage;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--headless", "--help"}}) {
        SCOPED_TRACE(arguments.back());
        const auto run = programtest::runProgram(arguments, kEmbeddedHeadless);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        for (const char* listed : kListed) EXPECT_NE(run.output.find(listed), std::string::npos) << listed;
        usage = run.output;
    }
    const auto refused = programtest::runProgram({"--bogus"}, kEmbeddedHeadless);
    EXPECT_EQ(refused.output, "");
    EXPECT_TRUE(refused.errors.ends_with("\n\n" + usage)) << refused.errors;
}

// A command line the program does not take: the first line names what is wrong (the option and
// its value), the usage follows on standard error, and nothing runs.
TEST(CommandLine, ARefusedCommandLineSaysWhatIsWrong) {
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
        const auto run = programtest::runProgram(c.arguments, kEmbeddedHeadless);
        EXPECT_EQ(run.exitCode, 2);
        const std::string first = run.errors.substr(0, run.errors.find('\n'));
        EXPECT_TRUE(first.starts_with(std::string("nubrisa: ") + c.message)) << first;
        EXPECT_NE(run.errors.find("usage: nubrisa"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "a refused tour writes nothing";
}

}  // namespace
