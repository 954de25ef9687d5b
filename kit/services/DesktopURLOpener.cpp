/*
 * Opens an https link on the main run loop. When a session bus was given it uses the portal's
 * OpenURI call; otherwise it spawns the fallback program with the address as its only argument.
 * open() checks the address at once and posts the rest, so the work runs after it returns. A
 * portal error, or a failure to make the proxy, falls back to the program. Answers reach the
 * opener through weak pointers from weakFactory_, so an opener destroyed meanwhile drops them. The
 * spawned child is reaped on a detached thread that only logs.
 */
#include "kit/services/DesktopURLOpener.h"

#include <sdbus-c++/sdbus-c++.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/dbus/Bus.h"

// The process's environment, handed unchanged to the spawned program.
extern char** environ;

namespace kit {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenURIInterface = "org.freedesktop.portal.OpenURI";

}  // namespace

DesktopURLOpener::DesktopURLOpener(std::shared_ptr<dbus::Bus> sessionBus, Options options)
    : bus_(std::move(sessionBus)), options_(std::move(options)) {}

DesktopURLOpener::~DesktopURLOpener() = default;

void DesktopURLOpener::open(const std::string& url) {
    if (!Application::isOpenableURL(url)) {
        kit::log("URL opener: a link that is not an https address was not opened");
        return;
    }
    // Posted even for a valid address, so the caller never sees the opener work inside open(); the
    // weak pointer drops the link if the opener is gone by then.
    RunLoop::post([weak = weakFactory_.getWeakPtr(), url] {
        auto self = weak.lock();
        if (!self) return;
        if (self->bus_) {
            self->openWithPortal(url);
        } else {
            self->openWithProgram(url);
        }
    });
}

void DesktopURLOpener::openWithPortal(const std::string& url) {
    try {
        // The proxy is made on the first link and reused for every later one.
        if (!portal_) portal_ = sdbus::createProxy(bus_->connection(), kPortalService, kPortalPath);
        // The arguments are an empty parent window, the address and no options. The reply's object
        // path is not used: only an error leads to the fallback.
        portal_->callMethodAsync("OpenURI")
            .onInterface(kOpenURIInterface)
            .withTimeout(dbus::timeout(options_.timeoutSeconds))
            .withArguments(std::string(), url, std::map<std::string, sdbus::Variant>{})
            .uponReplyInvoke([weak = weakFactory_.getWeakPtr(), url](const sdbus::Error* error,
                                                                     sdbus::ObjectPath) {
                if (!error) return;
                RunLoop::post([weak, url, errorName = error->getName()] {
                    auto self = weak.lock();
                    if (!self) return;
                    kit::logf("URL opener: the desktop portal did not open the link (%s); trying %s",
                              errorName.c_str(), self->options_.fallbackProgram.c_str());
                    self->openWithProgram(url);
                });
            });
    } catch (const sdbus::Error& error) {
        kit::logf("URL opener: the desktop portal cannot be asked (%s); trying %s",
                  error.getName().c_str(), options_.fallbackProgram.c_str());
        openWithProgram(url);
    }
}

void DesktopURLOpener::openWithProgram(const std::string& url) {
    const std::string& program = options_.fallbackProgram;
    // argv takes non-const char*, so the program name and the address are copied into local
    // strings whose buffers live until the spawn returns.
    std::string programArgument = program;
    std::string urlArgument = url;
    char* argv[] = {programArgument.data(), urlArgument.data(), nullptr};
    pid_t child = -1;
    // A name without a slash is looked up in PATH by posix_spawnp; one with a slash is taken as a
    // path by posix_spawn. For example "xdg-open" goes through PATH, while "./bin/open" does not.
    const int result = program.find('/') == std::string::npos
                           ? posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ)
                           : posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    // posix_spawn returns an error number instead of setting errno, hence strerror(result).
    if (result != 0) {
        kit::logf("URL opener: %s could not be started (%s); the link was not opened",
                  program.c_str(), std::strerror(result));
        return;
    }
    // The child is collected on a thread of its own, so the main thread never waits for it.
    std::thread([child, program] {
        int status = 0;
        pid_t ended = -1;
        // waitpid is retried when a signal interrupts it; any other failure ends the loop with no
        // log line.
        do {
            ended = ::waitpid(child, &status, 0);
        } while (ended < 0 && errno == EINTR);
        // Only a child that exited with status 0 counts as success; a nonzero status or death by a
        // signal gives one log line.
        if (ended == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            kit::logf("URL opener: %s did not open the link", program.c_str());
        }
    }).detach();
}

}  // namespace kit
