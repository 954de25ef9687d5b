#pragma once
// An HTTP client on libcurl, in the manner of the platform's URL session.
//
// Contract:
// - send() may be called from any thread. The request runs on the client's own worker thread
//   (one thread driving every transfer through a curl multi handle), and its completion runs once,
//   on the main thread, through the main run loop that was installed when send() was called. When
//   that loop has been shut down by the time the transfer ends (a test that has finished, say),
//   the completion is dropped: a reply never reaches a loop that did not ask for it.
// - On the manual clock (tests) a transfer holds the loop's time from send() until its completion
//   is queued: virtual time does not move while a reply is on its way (see
//   RunLoopImplementation::hold). A stalled transfer is named by its method and path only. The
//   request carries the id of its hold (kTimeHoldHeader), so that a server of the test's world
//   that delays its answer on purpose excuses that hold alone (RunLoopImplementation::waitExcused).
// - Completions of different requests run in the order their transfers end, not the order sent.
// - The worker keeps its libcurl handles between requests (and with them libcurl's open
//   connections); each request is configured afresh on it.
// - Destroying the client stops its worker: transfers under way are abandoned and their
//   completions never run.
// - Only http and https are spoken, also across redirects. For https, libcurl's certificate and
//   host-name checks stay on, and a redirect is followed only to another https address: a request
//   sent over https never goes on in the clear. Which method a redirect goes on with is libcurl's
//   rule (a POST answered 301, 302 or 303 goes on as a GET; 307 and 308 keep it).
// - A reply body may hold at most HttpClient::maxBodyBytes once decompressed; a larger one ends
//   the request in an error of the Decoding domain as soon as the limit is passed, so a reply that
//   unpacks to gigabytes never gets the memory.
// - Every request has a time limit (HttpRequest::timeoutSeconds, 60 s unless set), so a stalled
//   server ends in an error of the TimedOut domain instead of a request that never ends.
// - Addresses often carry user data and the server's base address is a setting; neither the
//   client nor its errors ever log or describe an address.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Value.h"

namespace kit {

struct HttpRequest {
    enum class Method { Get, Post };
    enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringCache };

    // The platform's default time limit for a request.
    static constexpr double defaultTimeoutSeconds = 60.0;

    Method method = Method::Get;
    // The address as given by the caller. The client sends exactly this address; callers that
    // work with paths resolve them first.
    std::string url;
    double timeoutSeconds = defaultTimeoutSeconds;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
};

struct HttpResponse {
    long statusCode = 0;
    // The address the reply finally came from (after redirects).
    std::string url;
    std::string body;
};

struct HttpError {
    enum class Domain {
        // The transfer failed: no connection, connection lost, TLS failure and the like.
        Transport,
        // The request's time limit passed first.
        TimedOut,
        // The address could not be used: malformed, not http or https, or not configured.
        BadAddress,
        // A reply came, with a status outside 200-299.
        Status,
        // A reply came, but its body is not what the caller accepts: too large, or not JSON (say).
        Decoding,
    };

    Domain domain = Domain::Transport;
    // The libcurl result code for Transport, TimedOut and BadAddress; the HTTP status for Status;
    // 0 otherwise.
    long code = 0;
    // A fixed English text for the console; it never contains an address.
    std::string description;
};

// Exactly one of the two is set.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

// The platform's JSON reply decoder: a status of 200-299 and a body that is a JSON object or
// array nested at most maxJsonDepth deep. Answers the decoded value, or the error that refuses the
// reply. The depth is checked before anything is parsed: a deeper value would take a recursion per
// level wherever it is later copied, compared or written out.
struct JsonReply {
    std::optional<Value> json;
    std::optional<HttpError> error;
};
inline constexpr int maxJsonDepth = 64;
JsonReply decodeJsonReply(const HttpResponse& response);

// What a request sent with HttpClient::sendDecodingJson came to: the transfer's result and, when
// a reply came, decodeJsonReply's reading of it, made on the worker thread.
struct JsonResult {
    HttpResult result;
    std::optional<JsonReply> reply;
};

class HttpClient {
public:
    using Completion = std::function<void(HttpResult result)>;
    using JsonCompletion = std::function<void(JsonResult result)>;

    // The largest reply body accepted, counted after decompression: far above any JSON reply a
    // phone app asks for, far below the memory it may take.
    static constexpr size_t maxBodyBytes = 4 * 1024 * 1024;

    HttpClient();
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request; `completion` runs on the main thread as described above.
    void send(HttpRequest request, Completion completion);
    // The same, for a caller that reads the reply as JSON: the worker thread decodes it
    // (decodeJsonReply) before handing it to the main thread, which gets the value ready to use.
    void sendDecodingJson(HttpRequest request, JsonCompletion completion);

    // Runs the request on the calling thread and answers when it has ended, for the few callers
    // that need a synchronous answer. Blocks for at most the request's time limit.
    static HttpResult perform(const HttpRequest& request);

    // Tests only: requests prepared from now on trust the certificate authorities of the PEM file
    // `path` instead of the system's, so that a test can run an https server of its own on
    // loopback. The checks themselves stay on. An empty path restores the system's authorities.
    static void setCertificateAuthoritiesForTesting(std::string path);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

}  // namespace kit
