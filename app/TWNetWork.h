#pragma once
// The one client of the maker's HTTP server.
//
// Screens build a request text (NBRequest) and hand it over with callbacks or, without them,
// receive the reply through the NetWorkDelegate set here. What the client adds:
// - a reachability gate: while the shared monitor reports NotReachable nothing is sent and
//   neither a callback nor the delegate is told; any other status, Unknown included, sends;
// - the method: a POST with no body, the query staying in the address;
// - the base address: a text starting with a scheme ("http://...") is sent as it is, any other
//   text is a path put after the base address of the setting "serverBaseURL" (its own path, if
//   any, replaced). The setting is read at each request, so a changed setting holds from the next
//   request on. The base address is never logged;
// - a time limit of 60 s per request;
// - the JSON check: a status of 200-299 and a JSON object or array as body, anything else is a
//   failure;
// - the routing: replies and failures arrive on the main thread; a callback given with the
//   request always wins; without one, the delegate set at the moment of arrival is told, if any.
//
// The delegate slot holds a weak reference: a screen that is gone counts as no delegate.
#include <functional>
#include <optional>
#include <string>

#include "app/NetWorkDelegate.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/net/HttpClient.h"

class TWNetWork {
public:
    using SuccessCallback = std::function<void(const kit::Value& json)>;
    using FailureCallback = std::function<void(const kit::HttpError& error)>;

    static constexpr double requestTimeoutSeconds = kit::HttpRequest::defaultTimeoutSeconds;

    // The one client, made on first use.
    static TWNetWork& sharedInstance();

    void setDelegate(kit::WeakPtr<NetWorkDelegate> delegate);
    kit::WeakPtr<NetWorkDelegate> delegate() const;

    // Sends one request (see above). Either callback may be empty.
    void downLoadForURL_showData_failData(const std::string& text, SuccessCallback success,
                                          FailureCallback failure);

    // Sends the remote-control query. Its only outcome is NetWorkDelegate::needRefreshDate on the
    // delegate set at arrival: yes when the reply has an entry "controlFlag" equal to the text
    // "1", no for any other reply and for a failure.
    void upDataTypeWithServerPath(const std::string& text);

    // The server's base address from the settings, for the two callers that write it in front of
    // a path themselves; empty when not configured.
    std::string baseURL() const;

private:
    // What one request came to; exactly one of `json` and `error` is set.
    struct Outcome {
        kit::HttpRequest request;
        std::optional<kit::HttpResponse> response;
        std::optional<kit::Value> json;
        std::optional<kit::HttpError> error;
    };
    using OutcomeHandler = std::function<void(TWNetWork& client, const Outcome& outcome)>;

    TWNetWork() = default;

    // The steps every request shares: the reachability gate, the address, the POST and the JSON
    // check. `handler` runs on the main thread while the client is alive; it does not run at all
    // when the gate stops the request. (A variant that shows a wait alert reuses this.)
    void send(const std::string& text, OutcomeHandler handler);

    kit::HttpClient manager_;
    kit::WeakPtr<NetWorkDelegate> delegate_;
    kit::WeakPtrFactory<TWNetWork> weakFactory_{this};
};
