// standin-server: the stand-in of the maker's HTTP server, for the demo.
//
//     standin-server --port 8080 --fixture sim/server/fixtures/demo.json
//
// Listens on 127.0.0.1 only, prints one line with its address once it answers, and runs until
// interrupted (SIGINT or SIGTERM).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/server/StandInServer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: standin-server [--port N] [--fixture FILE]\n"
                 "  --port N        port on 127.0.0.1 (default 8080; 0 picks a free port)\n"
                 "  --fixture FILE  JSON fixture (default: the demo fixture of the source tree)\n");
    return 2;
}

bool parsePort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string fixturePath = sim::StandInServer::demoFixturePath().string();
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            if (!parsePort(argv[++i], port)) return usage();
        } else if (argument == "--fixture" && i + 1 < argc) {
            fixturePath = argv[++i];
        } else {
            return usage();
        }
    }

    std::string error;
    auto fixture = sim::StandInServer::loadFixture(fixturePath, &error);
    if (!fixture) {
        std::fprintf(stderr, "standin-server: %s\n", error.c_str());
        return 1;
    }

    // The signals are taken synchronously by sigwait below, so they are blocked before any
    // server thread starts (threads inherit the mask).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::StandInServer server(*fixture);
    if (!server.start(port, &error)) {
        std::fprintf(stderr, "standin-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("standin-server listening on %s\n", server.baseURL().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
