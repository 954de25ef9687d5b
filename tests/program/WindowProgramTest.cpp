// The program `nubrisa` started for its window as a user starts it: on an X server of the test's
// own with a session bus of its own, and on displays that cannot take the window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/program/VirtualDisplay.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/desktop/DesktopStandIns.h"

namespace {

namespace fs = std::filesystem;

fs::path outputFolder(const std::string& name) {
    const fs::path folder = fs::path(NB_TEST_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The environment of a run: the display's variables as given, and the leak checker of a sanitized
// build told that SDL and the X and D-Bus libraries it loads keep a few allocations for the life
// of the process on purpose.
std::map<std::string, std::string> windowEnvironment(const fs::path& folder,
                                                     std::map<std::string, std::string> display) {
    const fs::path suppressions = folder / "lsan-suppressions.txt";
    std::ofstream(suppressions) << "leak:libSDL2\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
    display["LSAN_OPTIONS"] = "suppressions=" + suppressions.string();
    display["NB_SETTINGS"] = "";
    return display;
}

// Whether something answers on TCP port `port` of this machine.
bool answersOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// An X display name that no server serves on this machine (neither its socket nor its port).
std::string unservedDisplay() {
    for (int number = 917; number < 1017; ++number) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
        if (answersOnLoopback(6000 + number)) continue;
        return ":" + std::to_string(number);
    }
    return {};
}

// SDL keeps the screen awake unless told otherwise: a call to the desktop's ScreenSaver service
// (Inhibit, answered before the window opens, then SimulateUserActivity as the window runs).
TEST(ProgramWindow, LeavesTheDesktopsScreensaverAlone) {
    const std::string xvfb = nbtest::PrivateBus::findProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs the package xvfb)";
    programtest::VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.start(xvfb, &error)) << error;
    nbtest::PrivateBus session;
    ASSERT_TRUE(session.started()) << session.error();
    nbtest::ScreenSaverStandIn screensaver(session.address());
    ASSERT_TRUE(screensaver.ready());

    const fs::path folder = outputFolder("program-window-screensaver");
    // The embedded world, in its window for a second of real time.
    const auto run = programtest::runProgram(
        {"--seconds", "1", "--data", (folder / "data").string()},
        windowEnvironment(folder, {{"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", ""},
                                   {"SDL_VIDEODRIVER", "x11"},
                                   {"DBUS_SESSION_BUS_ADDRESS", session.address()}}));
    ASSERT_TRUE(run.finished) << run.errors;
    ASSERT_EQ(run.exitCode, 0) << "the window opened and ran: " << run.errors;
    // SDL waits for Inhibit's answer while it starts its video, so a call made is recorded by now.
    EXPECT_EQ(screensaver.calls(), std::vector<std::string>{});
}

// No display takes the window: the program says why (none named, or the one named could not be
// opened) and ends with the code that has scripts/run run the tour instead.
TEST(ProgramWindow, WithoutADisplayItSaysWhyAndEndsWithItsOwnCode) {
    const std::string unserved = unservedDisplay();
    ASSERT_FALSE(unserved.empty()) << "every display number tried is in use";
    const fs::path folder = outputFolder("program-window-no-display");
    struct Case {
        const char* name;
        std::string x11;
        std::string wayland;
        std::string said;
    };
    const Case cases[] = {
        {"none named", "", "", "(DISPLAY and WAYLAND_DISPLAY are unset)"},
        {"an X display nobody serves", unserved, "",
         "(the display \"" + unserved + "\" (DISPLAY) could not be opened)"},
        {"a Wayland display nobody serves", "", "nubrisa-nowhere",
         "(the display \"nubrisa-nowhere\" (WAYLAND_DISPLAY) could not be opened)"},
        {"both nobody serves", unserved, "nubrisa-nowhere",
         "(neither the display \"" + unserved + "\" (DISPLAY) nor \"nubrisa-nowhere\" "
         "(WAYLAND_DISPLAY) could be opened)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No session bus and no runtime folder: nothing of the test's machine answers for them.
        const auto run = programtest::runProgram(
            {"--seconds", "0", "--data", (folder / "data").string()},
            windowEnvironment(folder, {{"DISPLAY", c.x11}, {"WAYLAND_DISPLAY", c.wayland},
                                       {"SDL_VIDEODRIVER", ""}}));
        ASSERT_TRUE(run.finished) << run.errors;
        EXPECT_EQ(run.exitCode, 3) << run.errors;
        EXPECT_NE(run.errors.find("nubrisa: no display for the window " + c.said), std::string::npos)
            << run.errors;
    }
}

}  // namespace
