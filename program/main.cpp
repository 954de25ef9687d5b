// The application program. It starts the application object with AppDelegate as its delegate on
// the real run loop, the way the phone starts the app (program/Launch.h), and shows the phone
// screen in a desktop window; the mouse and keyboard are the finger and the keyboard, and F1
// opens the panel of the simulated world.
//
//     nubrisa [--settings PATH] [--data DIR] [--fresh] [--headless] [--seconds N]
//             [--ble simulated|bluez]
//     nubrisa --tour [--out DIR]
//     nubrisa --help
//
// Without a configured server (--settings PATH, or the file named by NB_SETTINGS) the app runs
// against the embedded world: the stand-in of the maker's server on loopback and the vehicles'
// simulated purifiers, in this process. --data DIR keeps the app's files there (else NB_DATA_DIR
// and the usual folders, see the README); --fresh empties that folder before the app starts, so
// it starts as on a new phone, like the embedded world, which starts afresh on every run.
// --headless runs without a window; --seconds stops after that long. --tour walks the app's
// screens on the manual clock without a window and writes a picture of every screen with an
// index.html into DIR (build/tour by default). --ble bluez talks to real purifiers through the
// computer's own Bluetooth (BlueZ on the system bus) instead of the simulated radio; it needs a
// configured server, since the embedded world's vehicles are simulated ones. Without the system
// bus, BlueZ or an adapter the app says so once and carries on as with Bluetooth switched off.
//
// One program at a time runs on a data folder: it holds the folder from its start to its end, and
// a second one on the same folder stops before it touches anything there.
//
// Exit codes: 0 at the end of a run, 1 when the app cannot start (its settings, its data folder,
// its window), 2 for a command line it does not take, 3 when the window found no display (none
// named, or the one named could not be opened): scripts/run then runs the tour instead, and 4
// when the data folder is in use by another nubrisa.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "program/AppDelegate.h"
#include "program/DesktopServices.h"
#include "program/Launch.h"
#include "program/WorldPanel.h"
#include "program/tour/Tour.h"
#include "kit/ble/Backend.h"
#include "kit/ble/bluez/BlueZBackend.h"
#include "kit/core/Log.h"
#include "kit/core/Memory.h"
#include "kit/core/RealTimeRunLoop.h"
#include "kit/core/RunLoop.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"
#include "kit/store/DataFolder.h"
#include "kit/store/Folders.h"
#include "kit/window/DesktopWindow.h"

namespace {

// The window found no display to open on.
constexpr int kNoDisplay = 3;
// Another program holds the data folder.
constexpr int kDataFolderInUse = 4;

constexpr const char* kUsage =
    "usage: nubrisa [--settings PATH] [--data DIR] [--fresh] [--headless] [--seconds N]\n"
    "               [--ble simulated|bluez]\n"
    "       nubrisa --tour [--out DIR]\n"
    "       nubrisa --help\n"
    "\n"
    "The app in a desktop window, against the embedded world (the stand-in server and simulated\n"
    "purifiers) unless a server is configured.\n"
    "\n"
    "  --settings PATH        the settings file naming the server (else NB_SETTINGS)\n"
    "  --data DIR             keep the app's files in DIR (else NB_DATA_DIR, else\n"
    "                         $XDG_DATA_HOME/nubrisa or ~/.local/share/nubrisa)\n"
    "  --fresh                empty the app's files from its data folder first, as on a new phone\n"
    "  --headless             run without a window\n"
    "  --seconds N            stop after N seconds\n"
    "  --ble simulated|bluez  the simulated radio (the default), or the computer's Bluetooth\n"
    "                         through BlueZ (needs a configured server)\n"
    "  --tour                 walk every screen on a manual clock, without a window, and write\n"
    "                         their pictures with an index.html\n"
    "  --out DIR              the tour's folder (build/tour by default); with --tour only\n"
    "  -h, --help             print this help and exit\n"
    "\n"
    "Environment:\n"
    "  NB_SETTINGS            the settings file when --settings is not given\n"
    "  NB_DATA_DIR            the app's data folder when --data is not given\n"
    "\n"
    "Exit codes:\n"
    "  0  the run or the tour ended\n"
    "  1  the app could not start (its settings, its data folder, its window), or the tour stopped\n"
    "  2  a command line it does not take\n"
    "  3  no display for the window (none named, or the one named could not be opened)\n"
    "  4  another nubrisa holds the data folder\n";

struct Options {
    std::optional<std::string> settings;
    std::optional<std::string> data;
    std::optional<double> seconds;
    bool headless = false;
    bool fresh = false;
    bool tour = false;
    bool bluez = false;
    // The tour's folder (--out); the tour alone takes one.
    std::optional<std::filesystem::path> out;
};

// What the command line asks for.
enum class Request { run, help, refused };

// Reads the command line into `options`. On a refusal `error` says what is wrong, naming the
// option and the value.
Request parse(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of an option that takes one: the next argument.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            return Request::help;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--fresh") {
            options.fresh = true;
        } else if (arg == "--tour") {
            options.tour = true;
        } else if (arg == "--settings" || arg == "--data" || arg == "--out") {
            const char* path = value();
            if (!path) return Request::refused;
            if (arg == "--settings") options.settings = path;
            if (arg == "--data") options.data = path;
            if (arg == "--out") options.out = path;
        } else if (arg == "--ble") {
            const char* backend = value();
            if (!backend) return Request::refused;
            if (std::string_view(backend) != "simulated" && std::string_view(backend) != "bluez") {
                error = "--ble takes simulated or bluez, not \"" + std::string(backend) + "\"";
                return Request::refused;
            }
            options.bluez = std::string_view(backend) == "bluez";
        } else if (arg == "--seconds") {
            const char* text = value();
            if (!text) return Request::refused;
            char* end = nullptr;
            const double seconds = std::strtod(text, &end);
            if (end == text || *end != '\0' || !(seconds >= 0)) {
                error = "--seconds takes a number of seconds, not \"" + std::string(text) + "\"";
                return Request::refused;
            }
            options.seconds = seconds;
        } else if (arg.starts_with("-")) {
            error = "unknown option " + arg;
            return Request::refused;
        } else {
            error = "unexpected argument \"" + arg + "\"";
            return Request::refused;
        }
    }
    // The tour makes its own world, data and clock; the other options are the app's run's.
    if (options.tour) {
        struct Given {
            bool given;
            const char* name;
        };
        const Given appOptions[] = {
            {options.settings.has_value(), "--settings"}, {options.data.has_value(), "--data"},
            {options.fresh, "--fresh"}, {options.headless, "--headless"},
            {options.seconds.has_value(), "--seconds"}, {options.bluez, "--ble bluez"}};
        for (const auto& [given, name] : appOptions) {
            if (given) {
                error = std::string("--tour does not take ") + name +
                        ": the tour runs without a window, on a world, data and clock of its own";
                return Request::refused;
            }
        }
    } else if (options.out) {
        error = "--out names the tour's folder: it goes with --tour only";
        return Request::refused;
    }
    return Request::run;
}

// Empties the app's data folder of what the app keeps there (the folder itself stays, and so
// does whatever else the user keeps in it: the folder may be one of theirs). A link is removed,
// never followed. False, with the reason printed, when something could not be removed.
bool emptyDataFolder() {
    const std::filesystem::path folder = kit::Folders::dataFolderLocation();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (!std::filesystem::exists(status)) return true;
    if (!std::filesystem::is_directory(status)) {
        std::fprintf(stderr, "nubrisa: --fresh: %s is not a folder\n", folder.c_str());
        return false;
    }
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (kit::DataFolder::isOwnEntry(it->path().filename().string())) entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        if (error) break;
        std::filesystem::remove_all(entry, error);
    }
    if (error) {
        std::fprintf(stderr, "nubrisa: --fresh: cannot empty %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return false;
    }
    std::printf("nubrisa: started afresh: %s emptied\n", folder.c_str());
    return true;
}

// The bus's log line when the system bus cannot be opened, before the reason.
constexpr std::string_view kBusFailure = "dbus: cannot open the system bus: ";

// Makes BlueZ on the system bus the radio of the app's central. Without the bus the backend
// stays powered off, which the app takes as Bluetooth switched off; the backend itself says when
// BlueZ or an adapter is missing. Answers the backend it replaced.
std::shared_ptr<kit::ble::Backend> installBlueZ() {
    // The bus's own line on its failure is folded into the program's one, so that the user reads
    // one message with its reason; any other line goes out as it comes.
    std::string reason;
    kit::setLogWriter([&reason](std::string_view line) {
        if (reason.empty() && line.starts_with(kBusFailure)) {
            reason = line.substr(kBusFailure.size());
            return;
        }
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    });
    auto bus = kit::dbus::Bus::open(kit::dbus::Bus::Kind::system);
    kit::setLogWriter({});
    if (bus) {
        std::printf("nubrisa: Bluetooth through BlueZ on the system bus\n");
    } else {
        if (!reason.empty()) reason = " (" + reason + ")";
        std::fprintf(stderr,
                     "nubrisa: Bluetooth through BlueZ: the system bus cannot be reached%s; the "
                     "app carries on with Bluetooth off\n",
                     reason.c_str());
    }
    std::fflush(stdout);
    return kit::ble::Backend::exchangeCurrent(kit::ble::BlueZBackend::create(std::move(bus)));
}

int runTour(const Options& options) {
    tour::Options tourOptions;
    tourOptions.output = options.out.value_or("build/tour");
    tour::Result result = tour::run(tourOptions);
    if (!result.ok) {
        std::fprintf(stderr, "nubrisa: the tour stopped: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::returnLargeBlocksWhenFreed();
    Options options;
    std::string refusal;
    switch (parse(argc, argv, options, refusal)) {
    case Request::help:
        std::fputs(kUsage, stdout);
        return 0;
    case Request::refused:
        std::fprintf(stderr, "nubrisa: %s\n\n%s", refusal.c_str(), kUsage);
        return 2;
    case Request::run: break;
    }
    if (options.tour) return runTour(options);

    if (options.data) ::setenv("NB_DATA_DIR", std::filesystem::absolute(*options.data).c_str(), 1);
    // The data folder is made (or found usable) and held before anything in it is removed or
    // read. The hold is a static one so that it lasts until the process exits, past the stores
    // that close their files at exit (made after it, they end before it).
    const std::filesystem::path dataFolder = kit::Folders::dataFolderLocation();
    auto unusable = [&dataFolder](const std::string& reason) {
        std::fprintf(stderr, "nubrisa: the data folder %s cannot be used: %s\n", dataFolder.c_str(),
                     reason.c_str());
        return 1;
    };
    if (std::error_code error; !kit::Folders::createOwnerOnly(dataFolder, error)) {
        return unusable(error.message());
    }
    static const kit::DataFolder::Hold dataFolderHold = kit::DataFolder::hold(dataFolder);
    if (dataFolderHold.status() == kit::DataFolder::Hold::Status::inUse) {
        std::fprintf(stderr,
                     "nubrisa: the data folder %s is in use by another nubrisa; end that one "
                     "first, or give this one a folder of its own with --data DIR\n",
                     dataFolder.c_str());
        return kDataFolderInUse;
    }
    if (dataFolderHold.status() != kit::DataFolder::Hold::Status::held) {
        return unusable(dataFolderHold.error());
    }
    if (options.fresh && !emptyDataFolder()) return 1;
    bool configured = false;
    if (std::string error; !loadConfiguredSettings(options.settings, configured, &error)) {
        std::fprintf(stderr, "nubrisa: %s\n", error.c_str());
        return 1;
    }

    if (options.bluez && !configured) {
        std::fprintf(stderr,
                     "nubrisa: --ble bluez needs a configured server (--settings FILE or "
                     "NB_SETTINGS): the embedded world's vehicles are simulated ones\n");
        return 2;
    }

    kit::RunLoop::install(std::make_shared<kit::RealTimeRunLoop>());
    std::optional<std::shared_ptr<kit::ble::Backend>> radioBefore;
    if (options.bluez) radioBefore = installBlueZ();
    std::unique_ptr<sim::World> world;
    if (!configured) {
        std::string error;
        world = startEmbeddedWorld({}, &error);
        if (!world) {
            std::fprintf(stderr, "nubrisa: %s\n", error.c_str());
            return 1;
        }
        std::printf("nubrisa: the embedded world is up: the stand-in server at %s (log-in "
                    "13800138000, password demo1234) and %zu simulated purifiers\n",
                    world->server().baseURL().c_str(), world->purifiers().size());
        std::fflush(stdout);
    }

    // On the user's desktop, against a configured server, notices, position and links go to the
    // desktop's own services; the embedded world and a headless run keep the kit's stand-ins.
    std::unique_ptr<DesktopServices> desktop;
    if (!world && !options.headless) {
        desktop = std::make_unique<DesktopServices>(DesktopServices::openBuses());
    }

    // The embedded world's log-in is the demo's, kept in the data folder that --fresh empties;
    // a configured server's is the user's own, kept in the desktop's keyring when there is one.
    auto delegate = launchApplication(configured ? KeychainChoice::secretServiceWhenPresent
                                                 : KeychainChoice::fileStore);
    std::unique_ptr<kit::DesktopWindow> window;
    // Everything made on the run loop (BlueZ's backend among it, its queue runs there) goes while
    // the loop is still there.
    auto finish = [&](int code) {
        window.reset();
        kit::Application::shared().terminate();
        delegate.reset();
        desktop.reset();
        if (radioBefore) kit::ble::Backend::setCurrent(std::move(*radioBefore));
        kit::RunLoop::uninstall();
        world.reset();
        return code;
    };
    if (!options.headless) {
        std::string error;
        kit::DesktopWindow::Options windowOptions;
        if (world) windowOptions.title = "NuBrisa (F1: the simulated world)";
        kit::DesktopWindow::OpenFailure failure = kit::DesktopWindow::OpenFailure::window;
        window = kit::DesktopWindow::open(windowOptions, &error, &failure);
        if (!window) {
            std::fprintf(stderr,
                         "nubrisa: %s\n(run with --headless for no window, or --tour for the "
                         "pictures of the tour)\n",
                         error.c_str());
            return finish(failure == kit::DesktopWindow::OpenFailure::noDisplay ? kNoDisplay : 1);
        }
        if (world) window->setPanel(makeWorldPanel(*world));
    }

    if (options.seconds) {
        kit::RunLoop::postAfter(*options.seconds, [] { kit::RunLoop::stop(); });
    }
    kit::RunLoop::run();
    return finish(0);
}
