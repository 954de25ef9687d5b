#include "kit/net/HttpClient.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/RunLoopImplementation.h"
#include "kit/net/Url.h"

namespace kit {

namespace {

// libcurl handles in RAII holders, so that no path can leak or double-free one.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, EasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, MultiDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, HeaderListDeleter>;

// How long the worker sleeps in one wait at most. Every submit() and stop() wakes it at once, and
// with transfers under way libcurl shortens the wait to its own next time-out.
constexpr int kLongestWaitMilliseconds = 1000;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError errorFor(CURLcode code) {
    HttpError error;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            error.domain = HttpError::Domain::TimedOut;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            error.domain = HttpError::Domain::BadAddress;
            break;
        default:
            error.domain = HttpError::Domain::Transport;
            break;
    }
    error.code = code;
    // libcurl's texts for its codes are fixed and name no host or address.
    error.description = curl_easy_strerror(code);
    return error;
}

// One request on its way: the easy handle and everything libcurl points into while it runs.
struct Transfer {
    HttpRequest request;
    CurlEasy easy;
    CurlHeaders headers;
    std::string body;
    // Set when the body passed HttpClient::maxBodyBytes and the transfer was stopped for it.
    bool bodyTooLarge = false;
    // One of the two is set.
    HttpClient::Completion completion;
    HttpClient::JsonCompletion jsonCompletion;
    std::weak_ptr<RunLoopImplementation> loop;
    // Keeps a manual clock from moving on while the transfer is under way; released once its
    // completion is on the loop's queue (or the transfer is abandoned).
    TimeHold hold;
    // The certificate authorities a test put in place when the request was sent; empty for the
    // system's.
    std::string authorities;
    // Everything configure() set on `easy` apart from the address and this transfer's own
    // pointers (see shapeOf).
    std::string shape;
};

// A finished transfer's handle, kept set up as its request left it, with the header list it
// points to.
struct KeptHandle {
    CurlEasy easy;
    CurlHeaders headers;
    std::string shape;
};

size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    // libcurl hands the body over decompressed, in pieces of at most CURL_MAX_WRITE_SIZE, so the
    // limit holds however small the reply was on the wire.
    const size_t length = size * count;
    if (length > HttpClient::maxBodyBytes - transfer->body.size()) {
        transfer->bodyTooLarge = true;
        // Answering less than was given makes libcurl abort the transfer with an error.
        return 0;
    }
    try {
        transfer->body.append(data, length);
    } catch (...) {
        return 0;
    }
    return length;
}

HttpError bodyTooLargeError() {
    return HttpError{
        HttpError::Domain::Decoding, 0,
        "The reply is larger than " + std::to_string(HttpClient::maxBodyBytes) + " bytes"};
}

// The trusted certificate authorities a test has put in place of the system's; empty for the
// system's own.
std::mutex certificateAuthoritiesMutex;
std::string certificateAuthoritiesForTesting;

std::string certificateAuthorities() {
    std::lock_guard lock(certificateAuthoritiesMutex);
    return certificateAuthoritiesForTesting;
}

// True when libcurl reads `url` as a plain http address (a missing scheme is guessed the way
// libcurl guesses it). Anything else, an address it cannot read included, counts as not plain, so
// that a doubt never lets a redirect leave TLS.
bool isPlainHttp(const std::string& url) {
    // The common case without a parse: an address that starts with "https://" is TLS whatever
    // follows. One that starts with "http://" is plain when libcurl can read it at all, and one it
    // cannot read never leaves this machine, so calling it plain lets nothing out in the clear.
    if (url.starts_with("https://")) return false;
    if (url.starts_with("http://")) return true;
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    char* scheme = nullptr;
    bool plain = curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                              CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                 curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
                 std::string_view(scheme) == "http";
    curl_free(scheme);
    curl_url_cleanup(parsed);
    return plain;
}

long timeoutMilliseconds(const HttpRequest& request) {
    const double timeout = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0
                               ? request.timeoutSeconds
                               : HttpRequest::defaultTimeoutSeconds;
    return static_cast<long>(std::ceil(timeout * 1000.0));
}

// What configure() sets for `request` apart from the address and the transfer's own pointers
// (the body it fills, the header list it owns): every option it sets depends on these alone.
std::string shapeOf(const HttpRequest& request, const std::string& authorities) {
    std::string shape;
    shape += request.method == HttpRequest::Method::Post ? 'P' : 'G';
    shape += request.cachePolicy == HttpRequest::CachePolicy::ReloadIgnoringCache ? 'R' : 'U';
    shape += isPlainHttp(request.url) ? 'h' : 's';
    shape += std::to_string(timeoutMilliseconds(request));
    shape += ' ';
    shape += authorities;
    return shape;
}

// The header list of `request`: what its method and cache policy ask for and, on the manual
// clock, the id of its hold, by which a server of the test's world that delays its answer on
// purpose excuses this transfer's hold alone (kTimeHoldHeader). Empty when there is none.
CurlHeaders headersFor(const HttpRequest& request, const TimeHold& hold) {
    curl_slist* headers = nullptr;
    auto addHeader = [&](const std::string& header) {
        if (curl_slist* grown = curl_slist_append(headers, header.c_str())) headers = grown;
    };
    if (request.method == HttpRequest::Method::Post) addHeader("Content-Type:");
    if (request.cachePolicy == HttpRequest::CachePolicy::ReloadIgnoringCache) {
        addHeader("Cache-Control: no-cache");
        addHeader("Pragma: no-cache");
    }
    if (hold) addHeader(std::string(kTimeHoldHeader) + ": " + std::to_string(hold.id()));
    return CurlHeaders(headers);
}

// Sets up `transfer.easy` for `request`; answers CURLE_OK or the first option libcurl refused.
CURLcode configure(Transfer& transfer, const HttpRequest& request) {
    CURL* easy = transfer.easy.get();
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };

    set(CURLOPT_URL, request.url.c_str());
    // Worker threads must not be interrupted by signals (name resolution time-outs use them).
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that went out over https may be redirected to https only: following a Location
    // to plain http would send the next address, and the query in it, in the clear.
    set(CURLOPT_REDIR_PROTOCOLS_STR, transfer.shape[2] == 'h' ? "http,https" : "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 16L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transfer.authorities.empty()) {
        // libcurl copies the text.
        set(CURLOPT_CAINFO, transfer.authorities.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_ACCEPT_ENCODING, "");
    // A reply that announces a larger body is refused before any of it is read; the write
    // callback holds the limit for the rest (no length announced, or compressed on the wire).
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpClient::maxBodyBytes));
    set(CURLOPT_TIMEOUT_MS, timeoutMilliseconds(request));
    set(CURLOPT_WRITEFUNCTION, appendBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));

    if (request.method == HttpRequest::Method::Post) {
        // A POST without a body: the query stays in the address, and no form content type is
        // claimed for the empty body.
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, "");
        set(CURLOPT_POSTFIELDSIZE, 0L);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    transfer.headers = headersFor(request, transfer.hold);
    if (transfer.headers) set(CURLOPT_HTTPHEADER, transfer.headers.get());
    return code;
}

HttpResult resultOf(CURLcode code, Transfer& transfer) {
    HttpResult result;
    if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = bodyTooLargeError();
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorFor(code);
        long redirects = 0;
        if (code == CURLE_UNSUPPORTED_PROTOCOL &&
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_REDIRECT_COUNT, &redirects) ==
                CURLE_OK &&
            redirects > 0) {
            // The address was fine; the server's redirect led where this request may not go
            // (plain http from https, or another protocol).
            result.error->domain = HttpError::Domain::Transport;
            result.error->description = "The server redirected the request to a refused address";
        }
        return result;
    }
    HttpResponse response;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &response.statusCode);
    char* effectiveUrl = nullptr;
    if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
        effectiveUrl) {
        response.url = effectiveUrl;
    }
    response.body = std::move(transfer.body);
    result.response = std::move(response);
    return result;
}

// Prepares a transfer on `kept` (a handle used before, or a new one when none is given); on
// failure answers the error and leaves `transfer` unusable. A kept handle set up for a request of
// the same shape only takes the new address and transfer; any other is reset first.
std::optional<HttpError> prepare(Transfer& transfer, const HttpRequest& request,
                                 KeptHandle kept = {}) {
    initializeCurlOnce();
    if (transfer.shape.empty()) transfer.shape = shapeOf(request, transfer.authorities);
    if (kept.easy && kept.shape == transfer.shape) {
        transfer.easy = std::move(kept.easy);
        // The headers name the transfer's own hold; the kept list goes once the handle no longer
        // points to it.
        transfer.headers = headersFor(request, transfer.hold);
        CURLcode code = curl_easy_setopt(transfer.easy.get(), CURLOPT_URL, request.url.c_str());
        if (code == CURLE_OK)
            code = curl_easy_setopt(transfer.easy.get(), CURLOPT_WRITEDATA,
                                    static_cast<void*>(&transfer));
        if (code == CURLE_OK)
            code = curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, transfer.headers.get());
        if (code != CURLE_OK) return errorFor(code);
        return std::nullopt;
    }
    if (kept.easy) {
        // Back to a new handle's options; libcurl's caches (connections, addresses) stay.
        curl_easy_reset(kept.easy.get());
        transfer.easy = std::move(kept.easy);
    } else {
        transfer.easy.reset(curl_easy_init());
    }
    if (!transfer.easy)
        return HttpError{HttpError::Domain::Transport, CURLE_FAILED_INIT,
                         "libcurl could not start"};
    if (CURLcode code = configure(transfer, request); code != CURLE_OK) return errorFor(code);
    return std::nullopt;
}

// True when the arrays and objects of the JSON text `text` nest deeper than `limit`. Brackets
// inside strings do not count. Only the brackets are read, so a text that is not JSON may pass;
// the parser refuses it after.
bool nestsDeeperThan(std::string_view text, int limit) {
    // Most of a reply is text between the few characters that matter here; a table lets the scan
    // pass over it with one look-up a character.
    static constexpr auto interesting = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : std::string_view("\"\\[]{}")) table[c] = true;
        return table;
    }();
    int depth = 0;
    bool inString = false;
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (!interesting[static_cast<unsigned char>(c)]) continue;
        if (inString) {
            if (c == '\\') {
                ++i;  // The escaped character cannot end the string.
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

JsonReply decodeJsonReply(const HttpResponse& response);

namespace {

// What a stalled transfer is called on the manual clock: the method and the path as libcurl reads
// it, never the host (a setting) nor the query or fragment (user data).
std::string holdName(const HttpRequest& request) {
    const std::optional<Url> url = parseUrl(request.url, UrlSchemes::Any);
    return std::string("an HTTP ") + (request.method == HttpRequest::Method::Post ? "POST" : "GET") +
           " of " + (url ? url->path : std::string("an address that cannot be read"));
}

// Hands `result` to the transfer's completion on its run loop; a JSON reply is decoded here
// first, on the calling (worker) thread. Releases the transfer's hold on the loop's clock once
// the completion is queued, so that time cannot move between the reply and its handling.
void deliver(Transfer& transfer, HttpResult result) {
    struct ReleaseHold {
        TimeHold& hold;
        ~ReleaseHold() { hold.release(); }
    } releaseHold{transfer.hold};
    auto loop = transfer.loop.lock();
    if (!loop) return;
    // A loop that has been shut down drops the task, and with it the completion.
    if (transfer.jsonCompletion) {
        JsonResult decoded{std::move(result), std::nullopt};
        if (decoded.result.response) decoded.reply = decodeJsonReply(*decoded.result.response);
        loop->post(loop->now(), [completion = std::move(transfer.jsonCompletion),
                                 decoded = std::move(decoded)]() mutable {
            completion(std::move(decoded));
        });
        return;
    }
    if (!transfer.completion) return;
    loop->post(loop->now(),
               [completion = std::move(transfer.completion), result = std::move(result)]() mutable {
                   completion(std::move(result));
               });
}

}  // namespace

JsonReply decodeJsonReply(const HttpResponse& response) {
    JsonReply reply;
    if (response.statusCode < 200 || response.statusCode > 299) {
        reply.error =
            HttpError{HttpError::Domain::Status, response.statusCode,
                      "Request failed with HTTP status " + std::to_string(response.statusCode)};
        return reply;
    }
    if (nestsDeeperThan(response.body, maxJsonDepth)) {
        reply.error =
            HttpError{HttpError::Domain::Decoding, 0,
                      "The reply nests deeper than " + std::to_string(maxJsonDepth) + " levels"};
        return reply;
    }
    Value json = Value::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !(json.is_object() || json.is_array())) {
        reply.error =
            HttpError{HttpError::Domain::Decoding, 0, "The reply is not a JSON object or array"};
        return reply;
    }
    reply.json = std::move(json);
    return reply;
}

struct HttpClient::Worker {
    Worker() {
        initializeCurlOnce();
        multi.reset(curl_multi_init());
    }

    void start() {
        // Called with `mutex` held.
        if (!thread.joinable()) {
            thread = std::thread([this] { run(); });
            // Named for whoever looks at the process's threads (top, a debugger, /proc).
            pthread_setname_np(thread.native_handle(), "nb-http");
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (multi) curl_multi_wakeup(multi.get());
        if (thread.joinable()) thread.join();
        pending.clear();
    }

    void run() {
        std::map<CURL*, std::unique_ptr<Transfer>> active;
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                incoming.swap(pending);
            }
            for (auto& transfer : incoming) {
                KeptHandle reused;
                transfer->shape = shapeOf(transfer->request, transfer->authorities);
                if (!idle.empty()) {
                    // The most recently kept handle of the same shape, else the most recent.
                    auto match = std::find_if(idle.rbegin(), idle.rend(), [&](const KeptHandle& k) {
                        return k.shape == transfer->shape;
                    });
                    auto chosen = match != idle.rend() ? std::prev(match.base()) : idle.end() - 1;
                    reused = std::move(*chosen);
                    idle.erase(chosen);
                }
                if (auto error = prepare(*transfer, transfer->request, std::move(reused))) {
                    HttpResult result;
                    result.error = std::move(error);
                    deliver(*transfer, std::move(result));
                    continue;
                }
                CURL* easy = transfer->easy.get();
                if (CURLMcode code = curl_multi_add_handle(multi.get(), easy); code != CURLM_OK) {
                    HttpResult result;
                    result.error =
                        HttpError{HttpError::Domain::Transport, code, curl_multi_strerror(code)};
                    deliver(*transfer, std::move(result));
                    continue;
                }
                active.emplace(easy, std::move(transfer));
            }

            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                CURLcode code = message->data.result;
                auto found = active.find(easy);
                if (found == active.end()) continue;
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                active.erase(found);
                curl_multi_remove_handle(multi.get(), easy);
                deliver(*transfer, resultOf(code, *transfer));
                keep(*transfer);
            }
            // Sleeps until a socket is ready, a time-out is due or submit()/stop() wakes it. A
            // wake-up that comes before the wait is kept by libcurl and ends the wait at once.
            curl_multi_poll(multi.get(), nullptr, 0, kLongestWaitMilliseconds, nullptr);
        }
        for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi.get(), easy);
    }

    // Queues `transfer` for the worker thread, which prepares and runs it.
    void submit(HttpRequest request, std::unique_ptr<Transfer> transfer) {
        auto loop = RunLoop::implementation();
        if (!loop) log("HttpClient: no main run loop is installed; the reply will be dropped");
        transfer->loop = loop;
        // The name parses the address: made only for a loop that keeps holds.
        if (loop && loop->keepsHolds()) transfer->hold = loop->hold(holdName(request));
        transfer->request = std::move(request);
        // The authorities in force when the request was sent, as if it were prepared here.
        transfer->authorities = certificateAuthorities();
        if (!multi) {
            HttpResult result;
            result.error = HttpError{HttpError::Domain::Transport, CURLE_FAILED_INIT,
                                     "libcurl could not start"};
            deliver(*transfer, std::move(result));
            return;
        }
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            pending.push_back(std::move(transfer));
            start();
        }
        curl_multi_wakeup(multi.get());
    }

    // Keeps a finished transfer's handle for the next request, up to a few of them.
    void keep(Transfer& transfer) {
        constexpr std::size_t kIdleHandles = 4;
        if (transfer.easy && idle.size() < kIdleHandles)
            idle.push_back(
                {std::move(transfer.easy), std::move(transfer.headers), std::move(transfer.shape)});
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> pending;
    // Handles of finished transfers, used by the worker thread only.
    std::vector<KeptHandle> idle;
    bool stopping = false;
    CurlMulti multi;
    std::thread thread;
};

HttpClient::HttpClient() : worker_(std::make_shared<Worker>()) {}

HttpClient::~HttpClient() { worker_->stop(); }

void HttpClient::send(HttpRequest request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->completion = std::move(completion);
    worker_->submit(std::move(request), std::move(transfer));
}

void HttpClient::sendDecodingJson(HttpRequest request, JsonCompletion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->jsonCompletion = std::move(completion);
    worker_->submit(std::move(request), std::move(transfer));
}

void HttpClient::setCertificateAuthoritiesForTesting(std::string path) {
    std::lock_guard lock(certificateAuthoritiesMutex);
    certificateAuthoritiesForTesting = std::move(path);
}

HttpResult HttpClient::perform(const HttpRequest& request) {
    Transfer transfer;
    transfer.authorities = certificateAuthorities();
    if (auto error = prepare(transfer, request)) {
        HttpResult result;
        result.error = std::move(error);
        return result;
    }
    CURLcode code = curl_easy_perform(transfer.easy.get());
    return resultOf(code, transfer);
}

}  // namespace kit
