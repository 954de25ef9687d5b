/*
 * Tests HttpClient against servers inside the test process. LoopbackServer answers plain HTTP from
 * a built-in table or per-path handlers and records every request it receives; SelfSignedServer
 * answers TLS with a certificate made at test time, which TrustedCertificate can make the client
 * accept. The fixture's sendAndWait sends one request, runs the main loop until the callback
 * stores a result, and checks it ran on the main thread. Other tests read thread wake-ups from
 * /proc, swap TaskEnvironments under a pending request, and call the blocking perform and
 * decodeJsonReply directly.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/HttpClient.h"

namespace kit {
namespace {

// Bound on real time for replies from the loopback server.
constexpr double replyTimeout = 10.0;

// A loopback server in the test's process that answers every path from a small table, or with a
// reply a test set for it, and records what it was sent.
class LoopbackServer {
public:
    // One received request, copied out of httplib's Request under the lock.
    struct Seen {
        std::string method;
        std::string target;
        std::string body;
        httplib::Headers headers;
    };

    LoopbackServer() {
        // Runs on httplib's worker threads; mutex_ guards seen_, replies_ and release_ between
        // them and the test thread.
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.method, request.target, request.body, request.headers});
            }
            // The handler is copied under the lock and called after it is released, so a slow
            // custom reply does not block seen() or setReply().
            httplib::Server::Handler reply;
            {
                std::lock_guard lock(mutex_);
                if (auto found = replies_.find(request.path); found != replies_.end())
                    reply = found->second;
            }
            if (reply) {
                reply(request, response);
                return;
            }
            // /slow holds its worker until releaseSlowReplies or five seconds, then falls through
            // to the default JSON answer.
            if (request.path == "/slow") {
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, std::chrono::seconds(5), [this] { return release_; });
            }
            if (request.path == "/missing") {
                response.status = 404;
                response.set_content("no such page", "text/plain");
                return;
            }
            response.set_content(R"({"message":"1"})", "application/json");
        };
        // The pattern .* routes every GET and POST path to the one handler.
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        // The system picks a free loopback port; url() builds addresses from it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it gets its own thread; the constructor then spins until
        // the server runs, so a request sent right after construction is accepted.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~LoopbackServer() {
        // Releases any /slow handler first, so none is left waiting while the server stops and its
        // thread is joined.
        releaseSlowReplies();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

    // Returns a copy, so the caller can read it while handlers keep appending.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Answers `path` with `reply` from now on.
    void setReply(const std::string& path, httplib::Server::Handler reply) {
        std::lock_guard lock(mutex_);
        // A later call for the same path replaces the earlier handler; the key is the path without
        // its query.
        replies_[path] = std::move(reply);
    }

    void releaseSlowReplies() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock before notifying, so a handler checking the predicate cannot miss
            // the release.
            release_ = true;
        }
        released_.notify_all();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<Seen> seen_;
    std::map<std::string, httplib::Server::Handler> replies_;
};

// A loopback port on which nothing listens: bound once by the system's choice, then closed.
int closedPort() {
    // Port 0 lets the kernel choose a free port, getsockname reads which one, and closing frees
    // it, so a connection there is refused unless another socket takes the port meanwhile.
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

std::string header(const LoopbackServer::Seen& seen, const std::string& name) {
    auto found = seen.headers.find(name);
    // An absent header reads as empty text, so tests can compare absence with "".
    return found == seen.headers.end() ? std::string() : found->second;
}

// A POST with no body, the form most tests send.
HttpRequest post(std::string url) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = std::move(url);
    return request;
}

class HttpClientTest : public testing::Test {
protected:
    // Runs the main loop for up to replyTimeout seconds until the callback stores a result; an
    // empty optional means no reply came in time.
    std::optional<HttpResult> sendAndWait(HttpRequest request) {
        std::optional<HttpResult> outcome;
        bool onMainThread = false;
        client.send(std::move(request), [&](HttpResult result) {
            onMainThread = RunLoop::isMainThread();
            outcome = std::move(result);
        });
        EXPECT_TRUE(env.runUntil([&] { return outcome.has_value(); }, replyTimeout));
        // Passes when no outcome came, since the timeout was already reported above.
        EXPECT_TRUE(!outcome || onMainThread);
        return outcome;
    }

    // Declared first, so the environment is built before the server and client and destroyed after
    // both.
    TaskEnvironment env;
    LoopbackServer server;
    HttpClient client;
};

TEST_F(HttpClientTest, PostWithoutBodyKeepsTheQueryInTheAddressAndAnswersOnTheMainThread) {
    auto outcome = sendAndWait(
        post(server.url("/nubrisa/userAction/login?loginName=13800138000&password=ab")));
    // A 200 reply with its body and no error.
    ASSERT_TRUE(outcome && outcome->response);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->response->statusCode, 200);
    EXPECT_EQ(outcome->response->body, R"({"message":"1"})");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/nubrisa/userAction/login?loginName=13800138000&password=ab");
    EXPECT_EQ(seen[0].body, "");
    // An empty POST body still announces a length of zero.
    EXPECT_EQ(header(seen[0], "Content-Length"), "0");
    // No form content type is claimed for an empty body.
    EXPECT_FALSE(seen[0].headers.count("Content-Type"));
}

TEST_F(HttpClientTest, ReloadIgnoringCacheAsksEveryCacheOnTheWayToRevalidate) {
    HttpRequest request;
    request.url = server.url("/probe");
    request.cachePolicy = HttpRequest::CachePolicy::ReloadIgnoringCache;
    ASSERT_TRUE(sendAndWait(request));

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(header(seen[0], "Cache-Control"), "no-cache");
    EXPECT_EQ(header(seen[0], "Pragma"), "no-cache");
}

// The client keeps finished transfers' handles; one set up for a request of the same kind is
// reused as it is. Each request must still go out as its own: its method, its cache headers, its
// address, and its reply to its own caller.
TEST_F(HttpClientTest, KeptHandlesSendEachRequestAsItsOwn) {
    struct Step {
        HttpRequest::Method method;
        HttpRequest::CachePolicy cache;
        const char* path;
    };
    using Method = HttpRequest::Method;
    using Cache = HttpRequest::CachePolicy;
    // Methods and cache policies alternate, so a handle kept from one kind of request is next used
    // for another and any setting carried over shows up in the checks below.
    const Step steps[] = {
        {Method::Post, Cache::UseProtocolCachePolicy, "/a"},
        {Method::Post, Cache::UseProtocolCachePolicy, "/b"},
        {Method::Get, Cache::ReloadIgnoringCache, "/c"},
        {Method::Get, Cache::UseProtocolCachePolicy, "/d"},
        {Method::Get, Cache::ReloadIgnoringCache, "/e"},
        {Method::Post, Cache::UseProtocolCachePolicy, "/f"},
        {Method::Get, Cache::UseProtocolCachePolicy, "/g"},
    };
    for (const Step& step : steps) {
        // Each path answers with a body naming itself, so a reply handed to the wrong caller fails
        // the body check.
        server.setReply(step.path, [path = std::string(step.path)](const httplib::Request&,
                                                                   httplib::Response& response) {
            response.set_content("reply to " + path, "text/plain");
        });
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        HttpRequest request;
        request.method = step.method;
        request.cachePolicy = step.cache;
        request.url = server.url(step.path);
        auto outcome = sendAndWait(request);
        ASSERT_TRUE(outcome && outcome->response);
        EXPECT_EQ(outcome->response->body, std::string("reply to ") + step.path);
        // seen() grows by one per request, so its last entry is the one this step sent.
        const auto seen = server.seen().back();
        EXPECT_EQ(seen.target, step.path);
        EXPECT_EQ(seen.method, step.method == Method::Post ? "POST" : "GET");
        const bool reload = step.cache == Cache::ReloadIgnoringCache;
        // The no-cache headers must be gone again after a reload step, and Content-Length appears
        // only on POSTs.
        EXPECT_EQ(header(seen, "Cache-Control"), reload ? "no-cache" : "");
        EXPECT_EQ(header(seen, "Pragma"), reload ? "no-cache" : "");
        EXPECT_EQ(header(seen, "Content-Length"), step.method == Method::Post ? "0" : "");
    }
}

TEST_F(HttpClientTest, AnHttpErrorStatusIsStillAResponse) {
    // A 404 comes back as a response with its body, not as an HttpError.
    auto outcome = sendAndWait(post(server.url("/missing")));
    ASSERT_TRUE(outcome && outcome->response);
    EXPECT_EQ(outcome->response->statusCode, 404);
    EXPECT_EQ(outcome->response->body, "no such page");
}

TEST_F(HttpClientTest, FailuresAreSortedByDomainAndNeverNameTheAddress) {
    // A closed port's address; every error description is checked not to contain it.
    const std::string secretHost = "127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        const char* name;
        HttpRequest request;
        HttpError::Domain domain;
    };
    HttpRequest slow = post(server.url("/slow"));
    // Shorter than the wait of /slow, so the client gives up first and reports TimedOut.
    slow.timeoutSeconds = 0.2;
    const Case cases[] = {
        {"nothing listens", post("http://" + secretHost + "/nubrisa/x?userId=1"),
         HttpError::Domain::Transport},
        {"stalled server", slow, HttpError::Domain::TimedOut},
        {"not http", post("ftp://" + secretHost + "/file"), HttpError::Domain::BadAddress},
        {"local file", post("file:///etc/passwd"), HttpError::Domain::BadAddress},
        {"no address", post(""), HttpError::Domain::BadAddress},
    };
    // Every case must fail with no response and an error whose description is non-empty and never
    // names the loopback address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = sendAndWait(c.request);
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->response);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->domain, c.domain);
        EXPECT_FALSE(outcome->error->description.empty());
        EXPECT_EQ(outcome->error->description.find("127.0.0.1"), std::string::npos);
    }
    // Frees the /slow handler still waiting after the client gave up, so the server can stop
    // promptly.
    server.releaseSlowReplies();
}

TEST_F(HttpClientTest, AStalledTransferIsNamedByItsMethodAndPathAlone) {
    // Every reply on "/" and "/slow" waits until the test opens the gate.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // Blocks each reply until the gate opens or five seconds pass, keeping the transfer under way
    // long enough to be reported.
    const auto hang = [gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
        response.set_content("{}", "application/json");
    };
    server.setReply("/", hang);
    server.setReply("/slow", hang);
    std::vector<std::string> stalls;
    // Stall reports go into stalls instead of the usual handler; the returned previous handler is
    // put back after the cases.
    auto previous = RunLoopImplementation::setStallHandler(
        [&](const std::string& what) { stalls.push_back(what); });
    // The hold bound drops to 100 ms, far under the one second each case runs the loop.
    RunLoop::implementation()->setHoldBoundForTesting(std::chrono::milliseconds(100));

    struct Case {
        const char* name;
        HttpRequest request;
        std::string named;
    };
    HttpRequest query;
    // Queries and fragments that contain slashes with no path before them; the report must name
    // the path /, not take /secret from them.
    query.url = server.url("?userId=/secret");
    HttpRequest fragment;
    fragment.url = server.url("#/secret");
    const Case cases[] = {
        {"a path with a query and a fragment", post(server.url("/slow?userId=1#top")),
         "an HTTP POST of /slow"},
        {"a query with a slash and no path", query, "an HTTP GET of /"},
        {"a fragment with a slash and no path", fragment, "an HTTP GET of /"},
    };
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stalls.clear();
        client.send(c.request, [&](HttpResult) { ++answered; });
        env.runFor(1);
        // One report per stalled transfer, naming method and path but never the query, fragment,
        // or host.
        EXPECT_EQ(stalls.size(), 1u);
        for (const std::string& stall : stalls) {
            EXPECT_NE(stall.find(c.named), std::string::npos) << stall;
            EXPECT_EQ(stall.find("secret"), std::string::npos) << stall;
            EXPECT_EQ(stall.find("127.0.0.1"), std::string::npos) << stall;
        }
    }
    // Restored before the gate opens; all three replies must still reach their callbacks
    // afterwards.
    RunLoopImplementation::setStallHandler(std::move(previous));
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_TRUE(env.runUntil([&] { return answered == 3; }, replyTimeout));
}

TEST_F(HttpClientTest, ConcurrentRequestsEachGetTheirOwnReply) {
    std::vector<std::string> bodies(5);
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        // Five requests are in flight at once, each writing to its own slot i, so a lost or
        // crossed reply leaves a slot wrong.
        client.send(post(server.url("/n?i=" + std::to_string(i))), [&, i](HttpResult result) {
            if (result.response) bodies[i] = result.response->body;
            ++done;
        });
    }
    ASSERT_TRUE(env.runUntil([&] { return done == 5; }, replyTimeout));
    for (const auto& body : bodies) EXPECT_EQ(body, R"({"message":"1"})");
    // The server saw each request exactly once.
    EXPECT_EQ(server.seen().size(), 5u);
}

// How often a thread has gone to sleep of its own accord (blocked in a wait, a poll, a sleep),
// from the kernel's count of its voluntary context switches; none when it cannot be read.
std::optional<long> voluntarySwitches(const std::filesystem::path& task) {
    // Reads the kernel's status file under task line by line and parses the number after the key.
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line)) {
        constexpr std::string_view key = "voluntary_ctxt_switches:";
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    }
    return std::nullopt;
}

// /proc/thread-self is the calling thread's own task directory.
std::optional<long> ownVoluntarySwitches() { return voluntarySwitches("/proc/thread-self"); }

// The same for the process's thread named `name`.
std::optional<long> namedThreadVoluntarySwitches(const std::string& name) {
    // Each entry under /proc/self/task is one thread of this process; its comm file holds the
    // name, compared whole.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        std::getline(comm, found);
        if (found == name) return voluntarySwitches(task.path());
    }
    return std::nullopt;
}

// While a reply is on its way the main loop sleeps, and after it, until the next request, the
// client's worker sleeps: neither polls for the other. Counted in wake-ups, not processor time,
// so that the machine's speed and load do not matter. The server takes 5 ms over each reply, and
// the main loop waits 3 ms before the next request. A thread that waits by sleeping goes to sleep
// once or twice a wait; one that polls wakes again and again (a poll every millisecond: five
// times a reply), and one that spins never goes to sleep at all.
TEST(HttpClientWaitTest, NoThreadBurnsTheProcessorWhileItWaits) {
    // Real time, so the waits are real sleeps that the kernel counts.
    TaskEnvironment env(TaskEnvironment::TimeSource::RealTime);
    LoopbackServer server;
    server.setReply("/later", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(R"({"message":"1"})", "application/json");
    });
    HttpClient client;
    // Sleeps of the main thread while it waits for the reply; of the worker over the whole
    // request and while it is idle from the reply until the next request.
    long mainWaiting = 0;
    long workerInRequest = 0;
    long workerIdle = 0;
    auto request = [&] {
        bool answered = false;
        // The worker is looked up by the thread name nb-http; when no thread carries it, the sums
        // below fall back to values that fail the test.
        const auto workerStart = namedThreadVoluntarySwitches("nb-http");
        client.send(post(server.url("/later")), [&](HttpResult result) {
            answered = result.response.has_value();
            // Stops the RunLoop::run below once the reply arrives.
            RunLoop::stop();
        });
        const auto mainBefore = ownVoluntarySwitches();
        RunLoop::run();
        const auto mainAfter = ownVoluntarySwitches();
        // An unreadable count adds 1000, far over the upper bound of 60, so missing data fails
        // rather than passes.
        mainWaiting += mainBefore && mainAfter ? *mainAfter - *mainBefore : 1000;
        const auto workerBefore = namedThreadVoluntarySwitches("nb-http");
        // A 3 ms pause with no request in flight, during which the worker should stay asleep.
        RunLoop::postAfter(0.003, [] { RunLoop::stop(); });
        RunLoop::run();
        const auto workerAfter = namedThreadVoluntarySwitches("nb-http");
        workerIdle += workerBefore && workerAfter ? *workerAfter - *workerBefore : 1000;
        // The worker's sleeps from before send to after the reply; an unreadable count adds 0,
        // which fails the lower bound.
        workerInRequest += workerStart && workerBefore ? *workerBefore - *workerStart : 0;
        return answered;
    };
    // The first request also opens the connection, so its counts are thrown away.
    ASSERT_TRUE(request());  // the connection is made once
    mainWaiting = workerIdle = workerInRequest = 0;

    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(request());
    // Each waits by sleeping: a thread descheduled past a whole reply may miss one sleep, a thread
    // that spins misses them all.
    EXPECT_GE(mainWaiting, kRequests / 2) << "main thread, sleeps in " << kRequests << " replies";
    EXPECT_GE(workerInRequest, kRequests / 2) << "the client's worker, sleeps in " << kRequests << " requests";
    // ... and does not wake to poll.
    EXPECT_LE(mainWaiting, 3 * kRequests) << "main thread, sleeps in " << kRequests << " replies";
    EXPECT_LE(workerIdle, kRequests) << "the client's worker, sleeps in " << kRequests << " 3 ms pauses";
}

// No shared environment here: the first one ends with the request pending, and a second is
// installed before the reply is let through.
TEST(HttpClientLifetimeTest, AReplyNeverReachesALoopOtherThanTheOneThatAsked) {
    LoopbackServer server;
    HttpClient client;
    std::atomic<bool> called = false;
    {
        TaskEnvironment finished;
        client.send(post(server.url("/slow")), [&](HttpResult) { called = true; });
        // The test ends with the request still on its way.
    }
    TaskEnvironment next;
    server.releaseSlowReplies();
    // The reply now arrives while another test's loop is installed; it must be dropped there.
    EXPECT_FALSE(next.runUntil([&] { return called.load(); }, 0.5));
}

TEST(HttpClientLifetimeTest, DestroyingTheClientAbandonsTransfersUnderWay) {
    TaskEnvironment env;
    LoopbackServer server;
    std::atomic<bool> called = false;
    {
        HttpClient client;
        client.send(post(server.url("/slow")), [&](HttpResult) { called = true; });
        // Waits until the server holds the request, so the transfer is under way when the client
        // is destroyed.
        ASSERT_TRUE(env.runUntil([&] { return !server.seen().empty(); }, replyTimeout));
    }
    server.releaseSlowReplies();
    // Once the reply is let through, the destroyed client's callback must not run.
    EXPECT_FALSE(env.runUntil([&] { return called.load(); }, 0.3));
}

// A TLS server on loopback whose certificate no authority signed, made at test time. It answers
// with `handler`, or with an empty JSON object without one.
class SelfSignedServer {
public:
    explicit SelfSignedServer(httplib::Server::Handler handler = nullptr) {
        key_ = EVP_RSA_gen(2048);
        certificate_ = X509_new();
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 3600);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equals subject, which makes the certificate self-signed.
        X509_set_issuer_name(certificate_, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate_, certificate_, nullptr, nullptr, 0);
        // Certificate checks match an IP address against the IP alternative name; if the extension
        // cannot be built, the certificate goes without it.
        if (X509_EXTENSION* altName =
                X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
            X509_add_ext(certificate_, altName, -1);
            X509_EXTENSION_free(altName);
        }
        X509_sign(certificate_, key_, EVP_sha256());
        server_ = std::make_unique<httplib::SSLServer>(certificate_, key_);
        auto answer = [handler = std::move(handler)](const httplib::Request& request,
                                                     httplib::Response& response) {
            if (handler) {
                handler(request, response);
            } else {
                response.set_content("{}", "application/json");
            }
        };
        server_->Get(".*", answer);
        server_->Post(".*", answer);
        // One request per connection, so that stopping never waits for a kept connection's
        // time-out.
        server_->set_keep_alive_max_count(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }
    // The server is stopped and its thread joined before the key and certificate it was built from
    // are freed.
    ~SelfSignedServer() {
        server_->stop();
        thread_.join();
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    std::string url(const std::string& target = "/") const {
        return "https://127.0.0.1:" + std::to_string(port_) + target;
    }
    // Writes the certificate as PEM to `path`, for a client that is to trust it.
    bool writeCertificate(const std::string& path) const {
        // Succeeds only when both the PEM write and the close succeed.
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) return false;
        bool written = PEM_write_X509(file, certificate_) == 1;
        return std::fclose(file) == 0 && written;
    }

private:
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Lets the client trust one server's certificate while it lives.
class TrustedCertificate {
public:
    // Writes the certificate to a fixed file in the test output folder and points the client's
    // authority list at it; the destructor passes an empty path and deletes the file.
    explicit TrustedCertificate(const SelfSignedServer& server)
        : path_(NB_TEST_OUTPUT_DIR "/loopback-authority.pem") {
        EXPECT_TRUE(server.writeCertificate(path_));
        HttpClient::setCertificateAuthoritiesForTesting(path_);
    }
    ~TrustedCertificate() {
        HttpClient::setCertificateAuthoritiesForTesting("");
        std::remove(path_.c_str());
    }

private:
    std::string path_;
};

TEST_F(HttpClientTest, HttpsKeepsTheCertificateChecksOn) {
    SelfSignedServer tls;
    HttpRequest request;
    request.url = tls.url();
    auto outcome = sendAndWait(request);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->response);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, HttpError::Domain::Transport);
    // A verification failure, rather than a connection error, shows the TLS handshake itself
    // refused the unknown certificate.
    EXPECT_EQ(outcome->error->code, CURLE_PEER_FAILED_VERIFICATION);
}

// A request sent over https must not go on in the clear, whatever the server answers; which
// method a followed redirect keeps stays libcurl's rule.
TEST_F(HttpClientTest, ARedirectIsFollowedOnlyWhereItKeepsHttps) {
    std::mutex mutex;
    std::vector<std::string> reachedOverTls;  // "METHOD /path" of each request the TLS server saw.
    const std::string plainLanding = server.url("/landing");
    // The TLS server logs each request and answers /to-http and /to-https with the status from the
    // query, sending the client to the plain landing page or to its own.
    SelfSignedServer tls([&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            reachedOverTls.push_back(request.method + " " + request.path);
        }
        if (request.path == "/to-http" || request.path == "/to-https") {
            response.status = std::stoi(request.get_param_value("status"));
            response.set_header("Location", request.path == "/to-http" ? plainLanding : "/landing");
            return;
        }
        response.set_content(R"({"message":"1"})", "application/json");
    });
    TrustedCertificate trusted(tls);
    // A plain page redirecting to the TLS server, the upgrade direction that must be followed.
    server.setReply("/to-tls", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", tls.url("/landing"));
    });

    struct Case {
        const char* name;
        std::string url;
        // The request the redirect led to, or none when it was refused.
        std::optional<std::string> landed;
    };
    // Both downgrade cases must fail whatever the status and without naming the address; after a
    // same-scheme 302 the POST arrives as GET, after a 307 it stays POST.
    const Case cases[] = {
        {"https to http, 302", tls.url("/to-http?status=302&loginName=1&password=ab"),
         std::nullopt},
        {"https to http, 307", tls.url("/to-http?status=307&loginName=1&password=ab"),
         std::nullopt},
        {"https to https, 302", tls.url("/to-https?status=302"), "GET /landing"},
        {"https to https, 307", tls.url("/to-https?status=307"), "POST /landing"},
        {"http to https", server.url("/to-tls"), "GET /landing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            reachedOverTls.clear();
        }
        auto outcome = sendAndWait(post(c.url));
        ASSERT_TRUE(outcome);
        // Held through the checks because the TLS handler thread may still write reachedOverTls.
        std::lock_guard lock(mutex);
        if (c.landed) {
            ASSERT_TRUE(outcome->response);
            EXPECT_EQ(outcome->response->statusCode, 200);
            // The final URL of a followed redirect must use https.
            EXPECT_EQ(outcome->response->url.rfind("https://", 0), 0u);
            ASSERT_FALSE(reachedOverTls.empty());
            EXPECT_EQ(reachedOverTls.back(), *c.landed);
        } else {
            EXPECT_FALSE(outcome->response);
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->domain, HttpError::Domain::Transport);
            EXPECT_EQ(outcome->error->description.find("127.0.0.1"), std::string::npos);
        }
    }
    // Nothing ever reached the plain address.
    for (const auto& seen : server.seen())
        EXPECT_EQ(seen.target.find("/landing"), std::string::npos);
}

// `size` zero bytes, gzip-compressed.
std::string gzipOfZeros(size_t size) {
    // Window bits 15 + 16 ask zlib for gzip framing; input comes from one reused 1 MiB block of
    // zeros, so a large size needs no large buffer, and output drains in 64 KiB pieces.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> buffer(1 << 16);
    std::string compressed;
    size_t left = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Refills only after zlib has taken the whole previous block.
        if (stream.avail_in == 0 && left > 0) {
            size_t piece = std::min(left, zeros.size());
            stream.next_in = zeros.data();
            stream.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        // Z_FINISH is passed once all input has been handed over; the loop then drains until
        // Z_STREAM_END.
        status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        // A stream error stops the loop with whatever was produced so far.
        if (status == Z_STREAM_ERROR) break;
        compressed.append(reinterpret_cast<const char*>(buffer.data()),
                          buffer.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return compressed;
}

// However a reply comes (its length announced, in chunks, or compressed far below the limit), a
// body past HttpClient::maxBodyBytes is refused as a bad reply instead of growing without bound.
TEST_F(HttpClientTest, AReplyBodyPastTheLimitFailsAsABadReply) {
    constexpr size_t limit = HttpClient::maxBodyBytes;
    auto plain = [](size_t size) {
        return [size](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(size, ' '), "application/octet-stream");
        };
    };
    auto chunked = [](size_t size) {
        return [size](const httplib::Request&, httplib::Response& response) {
            // Sends the body in pieces of at most 64 KiB with no announced length, so the client
            // cannot refuse it from a header alone.
            response.set_chunked_content_provider(
                "application/octet-stream", [size](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    std::string piece(std::min<size_t>(size - offset, 1 << 16), ' ');
                    return sink.write(piece.data(), piece.size());
                });
        };
    };
    auto gzipped = [](size_t size) {
        // Compressed once when the case is built and shared with the handler; zeros compress so
        // well that 16 times the limit goes out as a small body.
        auto body = std::make_shared<const std::string>(gzipOfZeros(size));
        return [body](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(*body, "application/octet-stream");
        };
    };
    struct Case {
        const char* name;
        httplib::Server::Handler reply;
        std::optional<size_t> acceptedSize;
    };
    const Case cases[] = {
        {"at the limit", plain(limit), limit},
        {"length announced past the limit", plain(limit + 1), std::nullopt},
        {"chunks past the limit", chunked(limit + 1), std::nullopt},
        {"gzip unpacking to the limit", gzipped(limit), limit},
        {"gzip unpacking to 16 times the limit", gzipped(16 * limit), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/reply", c.reply);
        auto outcome = sendAndWait(post(server.url("/reply")));
        ASSERT_TRUE(outcome);
        // Bodies at the limit arrive whole; anything past it fails as Decoding with no response.
        if (c.acceptedSize) {
            ASSERT_TRUE(outcome->response);
            EXPECT_EQ(outcome->response->body.size(), *c.acceptedSize);
        } else {
            EXPECT_FALSE(outcome->response);
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->domain, HttpError::Domain::Decoding);
        }
    }
}

TEST(HttpClientPerformTest, AnswersOnTheCallingThread) {
    LoopbackServer server;
    HttpRequest request;
    request.url = server.url("/probe");
    // perform blocks and returns its result on the calling thread, with no run loop involved.
    HttpResult reached = HttpClient::perform(request);
    ASSERT_TRUE(reached.response);
    EXPECT_EQ(reached.response->statusCode, 200);

    request.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    HttpResult refused = HttpClient::perform(request);
    EXPECT_FALSE(refused.response);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, HttpError::Domain::Transport);
}

TEST(DecodeJsonReplyTest, AcceptsObjectsAndArraysWithA2xxStatusOnly) {
    struct Case {
        long status;
        std::string body;
        std::optional<HttpError::Domain> refusal;
    };
    // arrays(3) is [[[]]], and objects(2) is {"a":{"a":1}} with two levels.
    auto arrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto objects = [](size_t depth) {
        std::string body;
        for (size_t i = 0; i < depth; ++i) body += R"({"a":)";
        return body + "1" + std::string(depth, '}');
    };
    // A string of 1000 open brackets that must not count toward nesting.
    const std::string brackets(1000, '[');
    // Only a 2xx status with an object or array body decodes; other statuses give Status with the
    // code, and bad bodies give Decoding. In the last case the tips text ends with an escaped
    // backslash, so the string closes and the following arrays add to the object's level, one past
    // maxJsonDepth.
    const Case cases[] = {
        {200, R"({"message":"1","list":[]})", std::nullopt},
        {201, "[1,2]", std::nullopt},
        {200, "", HttpError::Domain::Decoding},
        {200, "<html>busy</html>", HttpError::Domain::Decoding},
        {200, R"("just a text")", HttpError::Domain::Decoding},
        {200, R"({"message":"1")", HttpError::Domain::Decoding},
        {500, R"({"message":"1"})", HttpError::Domain::Status},
        {199, R"({})", HttpError::Domain::Status},
        {300, R"({})", HttpError::Domain::Status},
        // Nesting: up to maxJsonDepth levels, whatever nests; brackets in texts do not count.
        {200, arrays(maxJsonDepth), std::nullopt},
        {200, objects(maxJsonDepth), std::nullopt},
        {200, arrays(maxJsonDepth + 1), HttpError::Domain::Decoding},
        {200, objects(maxJsonDepth + 1), HttpError::Domain::Decoding},
        {200, "[" + arrays(maxJsonDepth) + "," + objects(maxJsonDepth) + "]",
         HttpError::Domain::Decoding},
        {200, arrays(1 << 20), HttpError::Domain::Decoding},  // 2 MB of nested arrays.
        {200, R"({"tips":")" + brackets + R"("})", std::nullopt},
        {200, R"({"tips":"\"}{\"[)" + brackets + R"(\\"})", std::nullopt},
        {200, R"({"tips":"a\\","list":)" + arrays(maxJsonDepth) + "}", HttpError::Domain::Decoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
        JsonReply reply = decodeJsonReply(HttpResponse{c.status, "", c.body});
        if (!c.refusal) {
            ASSERT_TRUE(reply.json);
            EXPECT_FALSE(reply.error);
            // A decoded body must equal Value::parse of the same text.
            EXPECT_EQ(*reply.json, Value::parse(c.body));
        } else {
            EXPECT_FALSE(reply.json);
            ASSERT_TRUE(reply.error);
            EXPECT_EQ(reply.error->domain, *c.refusal);
            if (*c.refusal == HttpError::Domain::Status) {
                EXPECT_EQ(reply.error->code, c.status);
            }
        }
    }
}

}  // namespace
}  // namespace kit
