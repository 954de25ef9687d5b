#pragma once
// A D-Bus daemon of the test's own: a session-type bus listening on a socket in a fresh
// temporary folder, started at construction and stopped at destruction. Services under test
// (stand-ins, gnome-keyring-daemon) and the code being tested connect to it by `address()`.
//
// The start waits for the daemon to print its address, bounded by a few seconds; a daemon that
// does not come up leaves `started()` false and `error()` saying why.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nbtest {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& error() const { return error_; }
    // "unix:path=...,guid=..."
    const std::string& address() const { return address_; }
    // A folder of the bus's own, removed with it, for the files of services started on it.
    const std::filesystem::path& folder() const { return folder_; }
    // The daemon's pid, for a test that makes the bus stall (SIGSTOP, SIGCONT); -1 when not started.
    pid_t daemonPid() const { return daemon_; }

    // Starts `argv` (argv[0] a path or a name looked up in PATH) with DBUS_SESSION_BUS_ADDRESS set
    // to this bus, `environment` added to the test's own, its standard input from `input` (empty:
    // /dev/null) and its output to a log file in folder(). It is stopped (SIGTERM, then waited
    // for) when the bus goes. Answers the child's pid, or -1 with error() set.
    pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                const std::string& input = {});
    // Stops a child started by spawn() now.
    void stop(pid_t child);

    // The full path of `name` found in PATH (or `name` itself when it is a path to a program), or
    // empty.
    static std::string findProgram(const std::string& name);

private:
    std::filesystem::path folder_;
    std::string address_;
    std::string error_;
    pid_t daemon_ = -1;
    std::vector<pid_t> children_;
};

}  // namespace nbtest
