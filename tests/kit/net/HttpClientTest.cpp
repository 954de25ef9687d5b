#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/net/HttpClient.h"

namespace kit {
namespace {

// Bound on real time for replies from the loopback server.
constexpr double replyTimeout = 10.0;

// A loopback server in the test's process that answers every path from a small table and
// records what it was sent.
class LoopbackServer {
public:
    struct Seen {
        std::string method;
        std::string target;
        std::string body;
        httplib::Headers headers;
    };

    LoopbackServer() {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.method, request.target, request.body, request.headers});
            }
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
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~LoopbackServer() {
        releaseSlowReplies();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    void releaseSlowReplies() {
        {
            std::lock_guard lock(mutex_);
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
};

// A loopback port on which nothing listens: bound once by the system's choice, then closed.
int closedPort() {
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
    return found == seen.headers.end() ? std::string() : found->second;
}

HttpRequest post(std::string url) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = std::move(url);
    return request;
}

class HttpClientTest : public testing::Test {
protected:
    std::optional<HttpResult> sendAndWait(HttpRequest request) {
        std::optional<HttpResult> outcome;
        bool onMainThread = false;
        client.send(std::move(request), [&](HttpResult result) {
            onMainThread = RunLoop::isMainThread();
            outcome = std::move(result);
        });
        EXPECT_TRUE(env.runUntil([&] { return outcome.has_value(); }, replyTimeout));
        EXPECT_TRUE(!outcome || onMainThread);
        return outcome;
    }

    TaskEnvironment env;
    LoopbackServer server;
    HttpClient client;
};

TEST_F(HttpClientTest, PostWithoutBodyKeepsTheQueryInTheAddressAndAnswersOnTheMainThread) {
    auto outcome = sendAndWait(
        post(server.url("/nubrisa/userAction/login?loginName=13800138000&password=ab")));
    ASSERT_TRUE(outcome && outcome->response);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(outcome->response->statusCode, 200);
    EXPECT_EQ(outcome->response->body, R"({"message":"1"})");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/nubrisa/userAction/login?loginName=13800138000&password=ab");
    EXPECT_EQ(seen[0].body, "");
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

TEST_F(HttpClientTest, AnHttpErrorStatusIsStillAResponse) {
    auto outcome = sendAndWait(post(server.url("/missing")));
    ASSERT_TRUE(outcome && outcome->response);
    EXPECT_EQ(outcome->response->statusCode, 404);
    EXPECT_EQ(outcome->response->body, "no such page");
}

TEST_F(HttpClientTest, FailuresAreSortedByDomainAndNeverNameTheAddress) {
    const std::string secretHost = "127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        const char* name;
        HttpRequest request;
        HttpError::Domain domain;
    };
    HttpRequest slow = post(server.url("/slow"));
    slow.timeoutSeconds = 0.2;
    const Case cases[] = {
        {"nothing listens", post("http://" + secretHost + "/nubrisa/x?userId=1"),
         HttpError::Domain::Transport},
        {"stalled server", slow, HttpError::Domain::TimedOut},
        {"not http", post("ftp://" + secretHost + "/file"), HttpError::Domain::BadAddress},
        {"local file", post("file:///etc/passwd"), HttpError::Domain::BadAddress},
        {"no address", post(""), HttpError::Domain::BadAddress},
    };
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
    server.releaseSlowReplies();
}

TEST_F(HttpClientTest, ConcurrentRequestsEachGetTheirOwnReply) {
    std::vector<std::string> bodies(5);
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        client.send(post(server.url("/n?i=" + std::to_string(i))), [&, i](HttpResult result) {
            if (result.response) bodies[i] = result.response->body;
            ++done;
        });
    }
    ASSERT_TRUE(env.runUntil([&] { return done == 5; }, replyTimeout));
    for (const auto& body : bodies) EXPECT_EQ(body, R"({"message":"1"})");
    EXPECT_EQ(server.seen().size(), 5u);
}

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
        ASSERT_TRUE(env.runUntil([&] { return !server.seen().empty(); }, replyTimeout));
    }
    server.releaseSlowReplies();
    EXPECT_FALSE(env.runUntil([&] { return called.load(); }, 0.3));
}

// A TLS server on loopback whose certificate no authority signed, made at test time.
class SelfSignedServer {
public:
    SelfSignedServer() {
        key_ = EVP_RSA_gen(2048);
        certificate_ = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 3600);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate_, name);
        X509_sign(certificate_, key_, EVP_sha256());
        server_ = std::make_unique<httplib::SSLServer>(certificate_, key_);
        server_->Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }
    ~SelfSignedServer() {
        server_->stop();
        thread_.join();
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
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
    EXPECT_EQ(outcome->error->code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(HttpClientPerformTest, AnswersOnTheCallingThread) {
    LoopbackServer server;
    HttpRequest request;
    request.url = server.url("/probe");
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
        const char* body;
        std::optional<HttpError::Domain> refusal;
    };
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        JsonReply reply = decodeJsonReply(HttpResponse{c.status, "", c.body});
        if (!c.refusal) {
            ASSERT_TRUE(reply.json);
            EXPECT_FALSE(reply.error);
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
