#pragma once
// The guided tour: every screen and alert of the app, walked without a window, on the manual
// clock, against the embedded world (sim::World), in the order a person meets them: first launch
// and the guide's five pictures, the log-in, the password recovery, the vehicles, the purifier's
// connection with its filter reminder, the intelligent control, the times card's question,
// driving mode and passengers, the outdoor weather, the particle history, the share, the service
// cards, the network-error page, the recharge centre's two tabs, a month card bought and paid
// through the payment provider, a payment that fails, a bank remittance and its details, the
// orders with an open order's payment, a cancellation's question and a paid order's details, the
// message centre's two tabs, the settings with the help, about and update pages and the password
// change, and the log-out.
//
// Each step is a user action followed by the app's answer; the step ends when its screen shows
// (a bounded wait: real time for the server's replies over loopback, virtual time for the rest)
// and its animations have settled. The transcript (what the user does, each request the app
// sends, the purifier dialogue, the app's console lines) is printed as it happens; a PNG of each
// step's screen and an index.html showing them in order, each with its caption and the screen's
// class, beside the transcript, are written into one folder.
//
// Runs on the calling thread, which becomes the main thread: it installs its own manual-clock run
// loop and a fresh data folder, and leaves neither behind.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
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
    // The classes of the screens the picture shows, front first: an alert or the share sheet
    // when one is up, an open side menu, the top screen, then the window's root screen (the
    // side-menu container).
    std::vector<std::string> classes;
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
    // The screens the storyboards "Main" and "pay" register: "storyboard/identifier" and the
    // class of the screen it makes.
    std::map<std::string, std::string> registeredClasses;
};

Result run(const Options& options);

// The caption's name of the screens a step shows: the front one, "over" the one under it when
// the front one is an alert, the share sheet or a side menu.
std::string screenCaption(const Step& step);

// The class name of an object as C++ spells it ("HomeViewController", "kit::AlertView").
std::string className(const std::type_info& type);

// `text` with the characters that mean something in HTML replaced by their entities.
std::string escapeHtml(std::string_view text);

}  // namespace tour
