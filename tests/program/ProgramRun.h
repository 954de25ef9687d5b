#pragma once
// Running the program `nubrisa` (NB_PROGRAM) as a child process, as a user starts it, with a bound
// on how long it may take.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace programtest {

struct ProgramRun {
    bool finished = false;  // false: it was still running at the bound and was killed
    int exitCode = -1;
    std::string errors;  // what it wrote to standard error
    std::string output;  // what it wrote to standard output
};

// Appends what one read of `fd` gives to `text`; answers read's count (0 at the end).
inline ssize_t readInto(int fd, std::string& text) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
    return count;
}

// What names the session bus to a program.
inline constexpr const char* kSessionBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};

// Runs the program with `arguments` and the environment changed by `environment` (an empty
// value unsets the variable), for at most `bound`. The run has no session bus unless
// `environment` names one: the tests' own may be the developer's desktop's, whose keyring the
// program would use.
inline ProgramRun runProgram(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment,
                             std::chrono::seconds bound = std::chrono::seconds(60)) {
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return {};
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return {};
    }
    // Read without waiting: the run ends with standard error, and whatever the program wrote
    // to standard output is in the pipe by then (something it started may hold the pipe open).
    ::fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    const pid_t child = ::fork();
    if (child == 0) {
        for (const char* name : kSessionBusVariables) ::unsetenv(name);
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::dup2(outputPipe[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        std::vector<char*> argv{const_cast<char*>(NB_PROGRAM)};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(NB_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    ::close(outputPipe[1]);
    ProgramRun run;
    bool outputOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Standard output is polled until its end (a negative descriptor is left out).
        pollfd readable[2] = {{errorPipe[0], POLLIN, 0}, {outputOpen ? outputPipe[0] : -1, POLLIN, 0}};
        if (::poll(readable, 2, static_cast<int>(left.count())) <= 0) continue;
        if (readable[1].revents != 0) {
            const ssize_t count = readInto(outputPipe[0], run.output);
            if (count == 0 || (count < 0 && errno != EAGAIN)) outputOpen = false;
        }
        if (readable[0].revents != 0 && readInto(errorPipe[0], run.errors) <= 0) {
            run.finished = true;
            break;
        }
    }
    while (outputOpen && readInto(outputPipe[0], run.output) > 0) {
    }
    ::close(errorPipe[0]);
    ::close(outputPipe[0]);
    if (!run.finished) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (run.finished && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace programtest
