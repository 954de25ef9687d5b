// The application program: starts the application object with AppDelegate as its delegate on the
// real run loop, headless (no window is drawn). Settings come from --settings PATH or from the file
// named by NB_SETTINGS; the app's files live under NB_DATA_DIR (see the README).
//
//     nubrisa [--settings PATH] [--seconds N]
//
// Without --seconds it runs until the process is stopped.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/pay/PayStoryboard.h"
#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "kit/core/RealTimeRunLoop.h"
#include "kit/core/RunLoop.h"
#include "kit/services/Application.h"
#include "kit/store/Settings.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Window.h"

namespace {

struct Options {
    std::optional<std::string> settings;
    std::optional<double> seconds;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--settings" && i + 1 < argc) {
            options.settings = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            double seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds >= 0)) return false;
            options.seconds = seconds;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: nubrisa [--settings PATH] [--seconds N]\n");
        return 2;
    }
    if (options.settings) {
        std::string error;
        if (!kit::Settings::shared().load(*options.settings, &error)) {
            // The error names the file and what is wrong with it, never a value.
            std::fprintf(stderr, "nubrisa: %s\n", error.c_str());
            return 1;
        }
    }

    kit::RunLoop::install(std::make_shared<kit::RealTimeRunLoop>());
    registerMainStoryboard();
    registerPayStoryboard();

    // The main storyboard's first screen in the window, as the platform loads it before launch.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->window = std::make_shared<kit::Window>();
    delegate->window->setRootViewController(kit::Storyboard::named("Main").instantiateInitial());
    delegate->window->makeKeyAndVisible();
    kit::Application::shared().launch(delegate);

    if (options.seconds) {
        kit::RunLoop::postAfter(*options.seconds, [] { kit::RunLoop::stop(); });
    }
    kit::RunLoop::run();
    kit::Application::shared().terminate();
    kit::RunLoop::uninstall();
    return 0;
}
