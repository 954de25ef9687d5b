// The README's demo, run on its manual clock: the story it tells must be the real dialogue.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/render/Bitmap.h"

namespace {

struct Line {
    double time;
    std::string who;
    std::string text;
};

struct DemoRun {
    int exitCode = -1;
    std::string output;
    std::vector<Line> lines;
};

DemoRun runDemo(const std::string& arguments) {
    DemoRun run;
    const std::string command = std::string(DEMO_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    static const std::regex pattern(R"(^\s*(\d+\.\d{3}) s  (.{18}) (.*)$)");
    std::istringstream stream(run.output);
    for (std::string text; std::getline(stream, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, pattern)) continue;
        std::string who = match[2];
        who.erase(who.find_last_not_of(' ') + 1);
        run.lines.push_back({std::stod(match[1]), who, match[3]});
    }
    return run;
}

// The time at which `who` printed `text` at or after `from`; -1 when it never did.
double timeOf(const DemoRun& run, const std::string& who, const std::string& text,
              double from = 0) {
    for (const auto& line : run.lines) {
        if (line.time >= from && line.who == who && line.text == text) return line.time;
    }
    return -1;
}

class DemoTest : public testing::Test {
protected:
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() / ("nb-demo-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(DemoTest, TellsTheDialogueInOrderAndDrawsTheDashboard) {
    const auto png = folder / "dashboard.png";
    DemoRun run = runDemo("--manual-clock --seconds 9 --data " + (folder / "data").string() +
                          " --png " + png.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Each command is answered, and each step follows the one it needs.
    struct Step {
        std::string command;
        std::string reply;
    };
    const std::vector<Step> steps = {
        {">Get-PMCTime!", ">Get:347!"}, {">SysCon!", ">CtrStat-D!"},
        {">Set-EnCtr!", ">EnCtr-F!"},   {">Set-AQI:11,227,133!", ">S11Set-OK!"},
        {">Get-Status!", ">GInt035!"},  {">Set-ComfL3!", ">S-ComfL3!"},
    };
    double previous = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        const double sent = timeOf(run, "app -> purifier", step.command, previous);
        ASSERT_GE(sent, 0) << run.output;
        EXPECT_GE(timeOf(run, "purifier -> app", step.reply, sent), sent);
        previous = sent;
    }
    // The user's actions come before the commands they cause.
    EXPECT_LT(timeOf(run, "user", "switches the intelligent control on"),
              timeOf(run, "app -> purifier", ">Set-EnCtr!"));
    EXPECT_GE(timeOf(run, "dashboard", "switchOpen"), 0);
    // The mode as the right menu names it, not its key.
    const double chosen = timeOf(run, "user", "chooses the driving mode 舒适");
    EXPECT_GE(chosen, 0) << run.output;
    EXPECT_LT(chosen, timeOf(run, "app -> purifier", ">Set-ComfL3!"));

    // Once running, the status is polled every second.
    std::vector<double> polls;
    for (const auto& line : run.lines) {
        if (line.who == "app -> purifier" && line.text == ">Get-Status!" && line.time > 5.5)
            polls.push_back(line.time);
    }
    ASSERT_GE(polls.size(), 3u) << run.output;
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_NEAR(polls[i] - polls[i - 1], 1.0, 1e-9);

    // The outdoor air comes from the stand-in server at the first load and again on the refresh;
    // its level "良" (index 1) is the one the instruction above carries.
    const std::string weather = "weather: 北京, AQI 85 良, PM0.3 812345, PM2.5 20311";
    EXPECT_EQ(timeOf(run, "server -> app", weather), 0) << run.output;
    const double refresh = timeOf(run, "user", "taps the refresh button");
    ASSERT_GT(refresh, 5.5) << run.output;
    EXPECT_GE(timeOf(run, "server -> app", weather, refresh), refresh);
    EXPECT_NE(run.output.find("outdoor           北京, AQI 85 良"), std::string::npos);

    // The in-car figures of a 35 % inner share: a tenth of the outdoor counts, spread by a
    // tenth of the PM0.3 count and by the (seeded) random part of the PM2.5 count.
    EXPECT_NE(run.output.find("PM0.3 / PM2.5     88545 / 2064"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("rings             PM2.5 0.39, CO2 0.21"), std::string::npos);

    // The dashboard, then each menu open beside it.
    for (const auto& file : {png, folder / "dashboard-left-menu.png",
                             folder / "dashboard-right-menu.png"}) {
        auto picture = kit::Bitmap::readPNG(file.string());
        ASSERT_TRUE(picture.has_value()) << file;
        EXPECT_EQ(picture->width(), 640);
        EXPECT_EQ(picture->height(), 1136);
    }
}

TEST_F(DemoTest, ClearsOnlyADataFolderItMadeAndMakesItOwnerOnly) {
    const auto own = folder / "data";
    const auto arguments = [&](const std::filesystem::path& data) {
        return "--manual-clock --seconds 3 --data " + data.string() + " --png " +
               (folder / "device.png").string();
    };
    ASSERT_EQ(runDemo(arguments(own)).exitCode, 0);
    EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A later run starts afresh in the folder it made: the filter reminder the first run
    // acknowledged (and stored) shows again.
    const DemoRun again = runDemo(arguments(own));
    ASSERT_EQ(again.exitCode, 0) << again.output;
    bool reminded = false;
    for (const auto& line : again.lines) reminded |= line.text.starts_with("alert: ");
    EXPECT_TRUE(reminded) << again.output;

    const auto someone = folder / "someone";
    std::filesystem::create_directories(someone);
    std::ofstream(someone / "notes.txt") << "keep me";
    const DemoRun refused = runDemo(arguments(someone));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("did not make"), std::string::npos) << refused.output;
    EXPECT_TRUE(std::filesystem::exists(someone / "notes.txt"));
}

TEST_F(DemoTest, RefusesUnknownArguments) {
    for (const char* arguments : {"--seconds", "--seconds 0", "--frames 3", "--seconds 9999"}) {
        SCOPED_TRACE(arguments);
        DemoRun run = runDemo(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("usage:"), std::string::npos);
    }
}

}  // namespace
