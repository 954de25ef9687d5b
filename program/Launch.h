#pragma once
// Starting the app the way the phone starts it, shared by the program's window, its headless
// run and the tour: the storyboards "Main" and "pay" registered, the window made with the main
// storyboard's first screen (the side-menu container over the dashboard) and made key, then the
// application object launched with a new AppDelegate, which prepares the menus and the services.
//
// Main thread, with a run loop installed; the app's settings and data folder are set first.
#include <memory>
#include <optional>
#include <string>

#include "sim/world/World.h"

class AppDelegate;

// Where the keychain keeps the saved log-in: the file store in the data folder, or the desktop's
// Secret Service when one answers (the saved log-in moved there from the file store).
enum class KeychainChoice { fileStore, secretServiceWhenPresent };

// Prepares the data folder (kit::DataFolder) and the keychain's store, then starts the app.
std::shared_ptr<AppDelegate> launchApplication(KeychainChoice keychain = KeychainChoice::fileStore);

// Loads the settings of a run against a configured server: the file given on the command line
// (`commandLineFile`, --settings) when there is one, else the file that NB_SETTINGS names.
// `configured` tells whether either names a file. False, with `error` set to the same text
// whichever way the file was named, when a named file cannot be used (missing, unreadable, not
// a JSON object, without an http:// or https:// address under "serverBaseURL"): the app does not
// start without the settings it was meant to run with.
bool loadConfiguredSettings(const std::optional<std::string>& commandLineFile, bool& configured,
                            std::string* error);

// The embedded world the app runs against unless a server is configured: the other ends
// started in this process (sim::World), their address given to the app as its settings, and the
// network seen as reachable over Wi-Fi, since the server answers on loopback whatever the
// machine's own network is doing. None, with `error` set, when the world cannot start.
std::unique_ptr<sim::World> startEmbeddedWorld(const sim::World::Options& options,
                                               std::string* error);
