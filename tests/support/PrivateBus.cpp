/*
 * Runs a private dbus-daemon for a test and launches further programs attached to it. The
 * constructor makes a temporary folder, writes a bus configuration into it, spawns the daemon and
 * reads the address it prints on a pipe; any failure on the way sets error_ and leaves address_
 * empty. spawn() starts children with that address in their environment and records their pids,
 * and stop() ends one early. The destructor stops the remaining children, newest first, then the
 * daemon, then deletes the folder.
 */
#include "tests/support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace nbtest {

namespace {

// How long the constructor waits for the daemon's address line, in milliseconds; the error text
// gives it in whole seconds (10000 gives "10 s").
constexpr int kStartMillis = 10000;

// The daemon listens on a socket file at `socket`, authenticates by EXTERNAL, and its default
// policy allows owning any name, sending anywhere and eavesdropping.
std::string configFor(const std::filesystem::path& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// The null-terminated array of pointers into `texts` that posix_spawn takes; `texts` outlives it.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Polls every 10 ms up to 300 times, about 3 s, reaping the child as soon as it has exited; after
// that comes SIGKILL and a blocking wait. A pid of zero or below, such as a daemon_ of -1, is
// ignored.
void stopChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // A child that ignores SIGTERM for a few seconds is killed.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::poll(nullptr, 0, 10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// A name containing '/' is checked as it stands. Otherwise each ':'-separated PATH entry is tried
// in order, with "/usr/bin:/bin" when PATH is unset. Because the loop runs while start <= size, a
// trailing colon still yields an empty entry, and an empty entry joins to the bare name, resolved
// against the current folder: PATH "/a::/b" tries "/a/name", "name", then "/b/name".
std::string PrivateBus::findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        auto candidate = std::filesystem::path(paths.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

PrivateBus::PrivateBus() {
    // mkdtemp replaces the six X's in place, so `pattern` becomes the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "nb-bus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "no temporary folder for the bus";
        return;
    }
    // folder_ is set before anything else can fail, so the destructor removes the folder even when
    // the daemon never starts.
    folder_ = pattern;
    const auto config = folder_ / "bus.conf";
    std::ofstream(config) << configFor(folder_ / "bus");

    const std::string program = findProgram("dbus-daemon");
    if (program.empty()) {
        error_ = "dbus-daemon is not installed";
        return;
    }
    int fds[2];
    // Both ends are close-on-exec, so the daemon inherits neither; only the dup2 to descriptor 3
    // below, whose new descriptor lacks that flag, reaches it.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    // --print-address=3 makes the daemon write its address line to descriptor 3; --nofork keeps
    // the spawned pid the daemon's own, so stopChild ends the daemon itself.
    std::vector<std::string> args = {program, "--nofork", "--config-file=" + config.string(), "--print-address=3"};
    std::vector<char*> argv = pointersTo(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output goes to dbus-daemon.log; the dup2 after it must follow this open so standard
    // error shares that file.
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "dbus-daemon.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&daemon_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        daemon_ = -1;
        error_ = "dbus-daemon did not start";
        return;
    }
    std::string line;
    pollfd waiting{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMillis);
    // Stops at a newline, at the deadline, when poll fails or times out, or at end of file;
    // partial chunks accumulate in `line`.
    while (line.find('\n') == std::string::npos) {
        // The remaining time is recomputed each round, so several short reads together still wait
        // at most kStartMillis.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        error_ = "dbus-daemon did not give its address within " + std::to_string(kStartMillis / 1000) + " s";
        // A daemon that started but gave no full line is stopped here and daemon_ reset, so
        // daemonPid() answers -1 and the destructor does not stop it again.
        stopChild(daemon_);
        daemon_ = -1;
        return;
    }
    address_ = line.substr(0, line.find('\n'));
}

PrivateBus::~PrivateBus() {
    // Children go newest first and all before the daemon, so the bus is still up while each one
    // shuts down; folder removal errors are swallowed.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stopChild(*it);
    stopChild(daemon_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

pid_t PrivateBus::spawn(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment,
                        const std::string& input) {
    // Without a bus the error says so even when the command is also empty; only a running bus with
    // an empty command gets "nothing to start".
    if (!started() || command.empty()) {
        error_ = started() ? "nothing to start" : "the bus is not running";
        return -1;
    }
    const std::string program = findProgram(command[0]);
    if (program.empty()) {
        error_ = command[0] + " is not installed";
        return -1;
    }
    // Later assignments win: the test's own environment first (entries without '=' dropped), then
    // this bus's address, then `environment`, which can therefore override
    // DBUS_SESSION_BUS_ADDRESS too.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    merged["DBUS_SESSION_BUS_ADDRESS"] = address_;
    for (const auto& [key, value] : environment) merged[key] = value;
    std::vector<std::string> variables;
    for (const auto& [key, value] : merged) variables.push_back(key + "=" + value);
    std::vector<char*> envp = pointersTo(variables);
    std::vector<std::string> args = command;
    // argv[0] becomes the resolved path, since posix_spawn does no PATH search of its own.
    args[0] = program;
    std::vector<char*> argv = pointersTo(args);

    int fds[2] = {-1, -1};
    if (!input.empty() && ::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return -1;
    }
    // The log is named after the program's file name and opened for appending, so two children of
    // one program share one log.
    const auto log = folder_ / (std::filesystem::path(program).filename().string() + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The read end is closed in the parent either way; writing happens only after a successful
    // spawn, and closing the write end gives the child end of file after the input. A failed write
    // ends the loop silently.
    if (!input.empty()) {
        ::close(fds[0]);
        if (spawned == 0) {
            // Small inputs (a password) fit in the pipe's buffer, so this never blocks.
            std::size_t written = 0;
            while (written < input.size()) {
                const ssize_t n = ::write(fds[1], input.data() + written, input.size() - written);
                if (n <= 0) break;
                written += static_cast<std::size_t>(n);
            }
        }
        ::close(fds[1]);
    }
    if (spawned != 0) {
        error_ = command[0] + " did not start";
        return -1;
    }
    // Only a started child is recorded, so the destructor and stop() never act on -1.
    children_.push_back(child);
    return child;
}

void PrivateBus::stop(pid_t child) {
    // Pids not started by spawn() or already stopped are ignored; the pid leaves children_ before
    // it is stopped, so the destructor does not stop it a second time.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    stopChild(child);
}

}  // namespace nbtest
