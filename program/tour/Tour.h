#pragma once
// The guided tour: the app walked along its main road without a window, on the manual clock,
// against the embedded world (sim::World), the way a person would use it: first launch and the
// guide, log-in, the vehicles, the purifier's connection, the intelligent control, driving mode
// and passengers, the outdoor weather, the particle history, the service cards and a month card
// bought and paid through the payment provider, the orders, the message centre, the settings and
// the log-out.
//
// Each step is a user action followed by the app's answer; the step ends when its screen shows
// (a bounded wait: real time for the server's replies over loopback, virtual time for the rest).
// The transcript (what the user does, each request the app sends, the purifier dialogue, the
// app's console lines) is printed as it happens; a PNG of each step's screen and an index.html
// showing them in order with the transcript are written into one folder.
//
// Runs on the calling thread, which becomes the main thread: it installs its own manual-clock run
// loop and a fresh data folder, and leaves neither behind.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {
class Window;
}

namespace tour {

struct Step {
    // A short name, also the PNG's file name ("01-first-launch.png").
    std::string id;
    // What the step shows, for a person.
    std::string title;
    std::filesystem::path picture;
    // The transcript lines of the step, as printed.
    std::vector<std::string> transcript;
};

struct Options {
    // Where the pictures and index.html go; created when missing.
    std::filesystem::path output = "build/tour";
    // Prints the transcript to standard output as it happens.
    bool print = true;
    // Called after each step with the window as it shows the step's screen (the tests look at
    // its view tree).
    std::function<void(const Step&, const std::shared_ptr<kit::Window>&)> onStep;
};

struct Result {
    bool ok = false;
    // Why the tour stopped early: the step and what did not come.
    std::string error;
    std::vector<Step> steps;
};

Result run(const Options& options);

// `text` with the characters that mean something in HTML replaced by their entities.
std::string escapeHtml(std::string_view text);

}  // namespace tour
