#pragma once
// An X server of a test's own (Xvfb) on a free display number, stopped with the object.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace programtest {

// Xvfb picks a free display number and writes it to a pipe once it accepts connections
// (-displayfd), so the wait is for that line, bounded.
class VirtualDisplay {
public:
    // Bound on real time for the X server to come up.
    static constexpr int kServerStartMillis = 10000;

    bool start(const std::string& program, std::string* error) {
        int fds[2];
        if (::pipe(fds) != 0) {
            *error = "no pipe";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {program, "-displayfd", fd, "-screen", "0", "800x1200x24",
                                         "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            *error = "Xvfb did not start";
            return false;
        }
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos &&
               ::poll(&waiting, 1, kServerStartMillis) > 0) {
            char buffer[16];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            *error = "Xvfb did not come up within " + std::to_string(kServerStartMillis / 1000) + " s";
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace programtest
