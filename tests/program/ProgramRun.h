#pragma once
// Running the program `nubrisa` (NB_PROGRAM) as a child process, as a user starts it, with a bound
// on how long it may take.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace programtest {

struct ProgramRun {
    bool finished = false;  // false: it was still running at the bound and was killed
    int exitCode = -1;
    std::string errors;  // what it wrote to standard error
    std::string output;  // what it wrote to standard output
};

// What names the session bus to a program.
inline constexpr const char* kSessionBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};

// The program started as a child process with `arguments` and the environment changed by
// `environment` (an empty value unsets the variable), its standard output and error read as it
// writes them. The run has no session bus unless `environment` names one: the tests' own may be
// the developer's desktop's, whose keyring the program would use. A program still running when
// the object goes is killed.
class StartedProgram {
public:
    StartedProgram(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment) {
        int outputPipe[2];
        int errorPipe[2];
        if (::pipe2(outputPipe, O_CLOEXEC) != 0) return;
        if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
            ::close(outputPipe[0]);
            ::close(outputPipe[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            for (const char* name : kSessionBusVariables) ::unsetenv(name);
            for (const auto& [name, value] : environment) {
                if (value.empty()) {
                    ::unsetenv(name.c_str());
                } else {
                    ::setenv(name.c_str(), value.c_str(), 1);
                }
            }
            ::dup2(outputPipe[1], STDOUT_FILENO);
            ::dup2(errorPipe[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            std::vector<char*> argv{const_cast<char*>(NB_PROGRAM)};
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(NB_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(outputPipe[1]);
        ::close(errorPipe[1]);
        pipes_[0] = outputPipe[0];
        pipes_[1] = errorPipe[0];
        if (child_ < 0) closePipes();
    }
    ~StartedProgram() { kill(); }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Reads what it writes until its standard output holds `text` or `bound` has passed;
    // whether it came.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (run_.output.find(text) == std::string::npos) {
            if (!readUntil(deadline)) return false;
        }
        return true;
    }

    // Whether it has not ended yet.
    bool running() {
        if (child_ <= 0) return false;
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == 0) return true;
        child_ = -1;
        return false;
    }

    // Reads what it writes until it closes its output and error (it ended) or `bound` has
    // passed, when it is killed; what it wrote, and how it ended.
    ProgramRun finish(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (readUntil(deadline)) {
        }
        run_.finished = pipes_[0] < 0 && pipes_[1] < 0;
        if (!run_.finished) ::kill(child_, SIGKILL);
        closePipes();
        int status = 0;
        if (child_ > 0 && ::waitpid(child_, &status, 0) == child_ && run_.finished && WIFEXITED(status)) {
            run_.exitCode = WEXITSTATUS(status);
        }
        child_ = -1;
        return run_;
    }

    // Ends it at once (SIGKILL), as a crash or the system would.
    void kill() {
        closePipes();
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    // Reads one piece of output or error, or takes note of one that has closed; false once both
    // have closed or the deadline has passed.
    bool readUntil(std::chrono::steady_clock::time_point deadline) {
        if (pipes_[0] < 0 && pipes_[1] < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable[2] = {{pipes_[0], POLLIN, 0}, {pipes_[1], POLLIN, 0}};
        if (::poll(readable, 2, static_cast<int>(left.count())) <= 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (readable[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t count = ::read(pipes_[i], buffer, sizeof buffer);
            if (count <= 0) {
                ::close(pipes_[i]);
                pipes_[i] = -1;
                continue;
            }
            (i == 0 ? run_.output : run_.errors).append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    void closePipes() {
        for (int& pipe : pipes_) {
            if (pipe >= 0) ::close(pipe);
            pipe = -1;
        }
    }

    pid_t child_ = -1;
    int pipes_[2] = {-1, -1};
    ProgramRun run_;
};

// Runs the program with `arguments` and the environment changed by `environment` (see
// StartedProgram) to its end, for at most `bound`.
inline ProgramRun runProgram(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment,
                             std::chrono::seconds bound = std::chrono::seconds(60)) {
    return StartedProgram(arguments, environment).finish(bound);
}

}  // namespace programtest
