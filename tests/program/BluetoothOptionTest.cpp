// The program's choice of radio: --ble bluez runs the app's central on BlueZ over the system bus,
// and without the bus or BlueZ the app says so once and carries on with Bluetooth off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/program/ProgramRun.h"
#include "tests/support/PrivateBus.h"

namespace {

TEST(Program, BlueZIsChosenOnTheCommandLineAndItsAbsenceIsBluetoothOff) {
    const std::filesystem::path root = std::filesystem::path(NB_TEST_OUTPUT_DIR) / "program-ble";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string settings = (root / "settings.json").string();
    // A server nobody answers at: the run is about the radio.
    std::ofstream(settings) << R"({"serverBaseURL": "http://127.0.0.1:9"})";
    nbtest::PrivateBus withoutBlueZ;
    ASSERT_TRUE(withoutBlueZ.started()) << withoutBlueZ.error();

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string systemBus;
        int exitCode;
        const char* said;
        // What must not be said besides: the absent bus is told once, by the program.
        const char* notSaid;
    };
    const std::vector<std::string> run = {"--headless", "--seconds", "1", "--settings", settings,
                                          "--ble", "bluez"};
    const Case cases[] = {
        {"no system bus", run, "unix:path=" + (root / "no-bus").string(), 0,
         "nubrisa: Bluetooth through BlueZ: the system bus cannot be reached (Failed to open",
         "dbus:"},
        {"a system bus without BlueZ", run, withoutBlueZ.address(), 0,
         "BlueZ (bluetoothd) is not running: Bluetooth is off", "cannot be reached"},
        {"the embedded world", {"--headless", "--seconds", "0", "--ble", "bluez"}, "", 2,
         "--ble bluez needs a configured server", "dbus:"},
        {"an unknown radio", {"--headless", "--ble", "radio"}, "", 2, "usage:", "dbus:"},
        {"the tour", {"--tour", "--ble", "bluez"}, "", 2, "usage:", "dbus:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> environment = {
            {"NB_SETTINGS", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
            {"NB_DATA_DIR", (root / "data").string()}};
        if (!c.systemBus.empty()) environment["DBUS_SYSTEM_BUS_ADDRESS"] = c.systemBus;
        const auto started = programtest::runProgram(c.arguments, environment);
        ASSERT_TRUE(started.finished);
        EXPECT_EQ(started.exitCode, c.exitCode) << started.errors;
        EXPECT_NE(started.errors.find(c.said), std::string::npos) << started.errors;
        EXPECT_EQ(started.errors.find(c.notSaid), std::string::npos) << started.errors;
    }
}

}  // namespace
