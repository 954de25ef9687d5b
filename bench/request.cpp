// One request to the stand-in of the maker's server on loopback: the app's client
// (TWNetWork::downLoadForURL_showData_failData, from the call to the reply on the main thread,
// the real run loop turning in between) against a bare libcurl handle reused for every request
// (curl_easy_perform of the same POST, the body kept and parsed as JSON with nlohmann, as the app
// hands its callers the parsed value). The runs alternate one request of each side.
//
//     build/default/bench/request [--runs N]
//     valgrind --tool=callgrind build/default/bench/request --instructions N
//
// The stand-in server runs in a child process, so that this process's processor time is the
// client's alone. Each side's processor time per request (every thread of this process, user and
// system: the app's main thread and its HTTP worker, or the bare handle's one thread) is the
// mean over all its requests, and the "cpu ratio" line compares the two; the context switches of a
// request (every thread, from getrusage) are a mean too; the wall time of a
// request is each side's median, compared on the "ratio" line. With --instructions it runs N
// requests of each side between callgrind marks (see BenchSupport.h); the counts take in every
// thread of this process.
#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "bench/BenchSupport.h"
#include "kit/core/Log.h"
#include "kit/core/RealTimeRunLoop.h"
#include "kit/core/RunLoop.h"
#include "kit/net/ManualReachabilitySource.h"
#include "kit/store/Settings.h"
#include "sim/server/StandInServer.h"

namespace {

constexpr const char* kPath = "nubrisa/cardAction/listCardType";

bool appRequest() {
    bool answered = false;
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        kPath,
        [&answered](const kit::Value&) {
            answered = true;
            kit::RunLoop::stop();
        },
        [](const kit::HttpError&) { kit::RunLoop::stop(); });
    kit::RunLoop::run();
    return answered;
}

// Context switches of every thread of this process so far: the ones where a thread gave the
// processor up to wait (voluntary) and the ones where it was taken away (involuntary).
struct Switches {
    double voluntary = 0;
    double involuntary = 0;
};

Switches contextSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
}

void addSwitches(Switches& total, const Switches& before, const Switches& after) {
    total.voluntary += after.voluntary - before.voluntary;
    total.involuntary += after.involuntary - before.involuntary;
}

double processCpuMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The stand-in server in a child process: answers its address, or an empty text (with the
// reason on standard error) when it did not start. The child serves until this process closes
// its end of `lifeline`, that is until this process ends.
std::string startServerProcess(pid_t& child) {
    int address[2];
    int lifeline[2];
    if (::pipe(address) != 0 || ::pipe(lifeline) != 0) return {};
    child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(address[0]);
        ::close(lifeline[1]);
        kit::setLogWriter([](std::string_view) {});
        std::string error;
        auto fixture = sim::StandInServer::loadFixture(sim::StandInServer::demoFixturePath(), &error);
        if (!fixture) {
            std::fprintf(stderr, "request: %s\n", error.c_str());
            ::_exit(1);
        }
        sim::StandInServer server(*fixture);
        if (!server.start(0, &error)) {
            std::fprintf(stderr, "request: the stand-in server did not start: %s\n", error.c_str());
            ::_exit(1);
        }
        const std::string url = server.baseURL() + "\n";
        if (::write(address[1], url.data(), url.size()) != static_cast<ssize_t>(url.size())) ::_exit(1);
        ::close(address[1]);
        char ignored;
        while (::read(lifeline[0], &ignored, 1) > 0) {
        }
        server.stop();
        ::_exit(0);
    }
    ::close(address[1]);
    ::close(lifeline[0]);
    // The write end stays open, unused, for this process's life.
    std::string url;
    char c;
    while (::read(address[0], &c, 1) == 1 && c != '\n') url += c;
    ::close(address[0]);
    return url;
}

size_t keepBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

class BareRequest {
public:
    explicit BareRequest(const std::string& url) : easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, static_cast<void*>(&body_));
    }
    ~BareRequest() { curl_easy_cleanup(easy_); }

    bool operator()() {
        body_.clear();
        long status = 0;
        if (curl_easy_perform(easy_) != CURLE_OK ||
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            return false;
        const kit::Value json = kit::Value::parse(body_, nullptr, /*allow_exceptions=*/false);
        return json.is_object() || json.is_array();
    }

private:
    CURL* easy_;
    std::string body_;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::intOption(argc, argv, "--runs", 401);
    const int instructions = bench::intOption(argc, argv, "--instructions", 0);

    // Before any thread starts: the server's process is forked from this one.
    pid_t serverProcess = -1;
    const std::string baseURL = startServerProcess(serverProcess);
    if (baseURL.empty()) {
        std::fprintf(stderr, "request: the stand-in server's process did not start\n");
        return 1;
    }
    kit::setLogWriter([](std::string_view) {});
    kit::RunLoop::install(std::make_shared<kit::RealTimeRunLoop>());
    kit::Settings::shared().replace(kit::Value{{"serverBaseURL", baseURL}});
    RZReachabilityManager::sharedManager().monitor().setSource(
        std::make_shared<kit::ManualReachabilitySource>(
            kit::Reachability::Status::ReachableViaWiFi));

    curl_global_init(CURL_GLOBAL_DEFAULT);
    BareRequest bare(baseURL + "/" + kPath);
    bool allAnswered = true;
    auto app = [&allAnswered](int) { allAnswered = appRequest() && allAnswered; };
    auto plain = [&allAnswered, &bare](int) { allAnswered = bare() && allAnswered; };

    // Both sides open their connection first.
    app(0);
    plain(0);
    if (instructions > 0) {
        bench::countInstructions("app", instructions, app);
        bench::countInstructions("bare", instructions, plain);
    } else {
        std::vector<double> appTimes;
        std::vector<double> bareTimes;
        double appCpu = 0;
        double bareCpu = 0;
        Switches appSwitches;
        Switches bareSwitches;
        for (int run = 0; run < runs; ++run) {
            Switches switches = contextSwitches();
            double cpu = processCpuMicroseconds();
            auto start = std::chrono::steady_clock::now();
            app(run);
            appTimes.push_back(bench::microsecondsSince(start));
            double cpuAfter = processCpuMicroseconds();
            Switches switchesAfter = contextSwitches();
            appCpu += cpuAfter - cpu;
            addSwitches(appSwitches, switches, switchesAfter);
            switches = switchesAfter;
            // A fresh start, so that neither side pays for the other's readings.
            cpu = processCpuMicroseconds();
            start = std::chrono::steady_clock::now();
            plain(run);
            bareTimes.push_back(bench::microsecondsSince(start));
            bareCpu += processCpuMicroseconds() - cpu;
            addSwitches(bareSwitches, switches, contextSwitches());
        }
        const double appMedian = bench::median(appTimes);
        const double bareMedian = bench::median(bareTimes);
        appCpu /= runs;
        bareCpu /= runs;
        std::printf("runs: %d requests per side\n", runs);
        std::printf("app request (median): %.1f us\n", appMedian);
        std::printf("bare reused libcurl handle and JSON parse (median): %.1f us\n", bareMedian);
        std::printf("app request cpu (mean): %.1f us\n", appCpu);
        std::printf("bare request cpu (mean): %.1f us\n", bareCpu);
        std::printf("app context switches (mean): %.2f voluntary, %.2f involuntary\n",
                    appSwitches.voluntary / runs, appSwitches.involuntary / runs);
        std::printf("bare context switches (mean): %.2f voluntary, %.2f involuntary\n",
                    bareSwitches.voluntary / runs, bareSwitches.involuntary / runs);
        std::printf("ratio: %.2f\n", appMedian / bareMedian);
        std::printf("cpu ratio: %.2f\n", appCpu / bareCpu);
    }
    ::kill(serverProcess, SIGTERM);
    ::waitpid(serverProcess, nullptr, 0);
    if (!allAnswered) {
        std::fprintf(stderr, "request: a request was not answered\n");
        return 1;
    }
    return 0;
}
