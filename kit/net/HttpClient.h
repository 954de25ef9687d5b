#pragma once
// An HTTP client on libcurl, in the manner of the platform's URL session.
//
// Contract:
// - send() may be called from any thread. The request runs on the client's own worker thread
//   (one thread driving every transfer through a curl multi handle), and its completion runs once,
//   on the main thread, through the main run loop that was installed when send() was called. When
//   that loop has been shut down by the time the transfer ends (a test that has finished, say),
//   the completion is dropped: a reply never reaches a loop that did not ask for it.
// - Completions of different requests run in the order their transfers end, not the order sent.
// - Destroying the client stops its worker: transfers under way are abandoned and their
//   completions never run.
// - Only http and https are spoken, also across redirects. For https, libcurl's certificate and
//   host-name checks stay on.
// - Every request has a time limit (HttpRequest::timeoutSeconds, 60 s unless set), so a stalled
//   server ends in an error of the TimedOut domain instead of a request that never ends.
// - Addresses often carry user data and the server's base address is a setting; neither the
//   client nor its errors ever log or describe an address.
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
        // A reply came, but its body is not what the caller accepts (JSON, say).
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
// array. Answers the decoded value, or the error that refuses the reply.
struct JsonReply {
    std::optional<Value> json;
    std::optional<HttpError> error;
};
JsonReply decodeJsonReply(const HttpResponse& response);

class HttpClient {
public:
    using Completion = std::function<void(HttpResult result)>;

    HttpClient();
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request; `completion` runs on the main thread as described above.
    void send(HttpRequest request, Completion completion);

    // Runs the request on the calling thread and answers when it has ended, for the few callers
    // that need a synchronous answer. Blocks for at most the request's time limit.
    static HttpResult perform(const HttpRequest& request);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

}  // namespace kit
