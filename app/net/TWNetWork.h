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
//   failure, as is a body past the HTTP client's size limit or nested past kit::maxJsonDepth
//   levels;
// - the routing: replies and failures arrive on the main thread; a callback given with the
//   request always wins; without one, the delegate that was set when the request was sent is
//   told, if it is still there: a reply goes to the screen that asked, even when another screen
//   has set itself as the delegate since.
//
// The delegate slot holds a weak reference: a screen that is gone counts as no delegate.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/net/NetWorkDelegate.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/net/HttpClient.h"

namespace kit {
class AlertView;
}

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

    // Sends one request while a wait alert without buttons is on screen. Its title is the
    // "Localization" text "isTheLogin" for a log-in, "IsToModifyThePasswordPleaseWaitAMoment" for a
    // password change (paths found without regard to case) and empty for any other request.
    // - On success the delegate set at sending is told first, then the wait alert closes and
    //   `success` (may be empty) gets the reply.
    // - On failure the delegate set at sending is told, the wait alert closes and, for a recharge,
    //   a password change or a verification code, an alert titled "connectionFails" shows for
    //   2 s; for a times-card use, one titled "setting". Other requests show nothing more.
    // - While the network is not reachable nothing is sent, nothing shows and nobody is told.
    // Each request keeps its own wait alert and callback: a second request sent while a first is
    // waiting never closes the first one's alert nor takes its reply. Both wait alerts stay on
    // screen, the newer on top, until their own replies come.
    // Defined with the views (TWNetWork+WaitAlert.cpp).
    void downLoadForURL_showData(const std::string& text, SuccessCallback success);

    // Sends the remote-control query. Its only outcome is NetWorkDelegate::needRefreshDate on the
    // delegate set at sending: yes when the reply has an entry "controlFlag" equal to the text
    // "1", no for any other reply and for a failure.
    void upDataTypeWithServerPath(const std::string& text);

    // The server's base address from the settings, for the two callers that write it in front of
    // a path themselves: its scheme and authority only, so that such a text reaches the address
    // its relative form reaches; empty when not configured.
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
    // when the gate stops the request. Answers whether the request went on its way (false when
    // the gate stopped it). (A variant that shows a wait alert reuses this.)
    bool send(const std::string& text, OutcomeHandler handler);

    // Closes `alert` after `seconds` through a one-shot timer that holds the alert until then;
    // performDismiss is that timer's handler. An alert already closed stays closed.
    static void dismissAlertView_time(std::shared_ptr<kit::AlertView> alert, double seconds);
    static void performDismiss(kit::AlertView& alert);

    kit::HttpClient manager_;
    kit::WeakPtr<NetWorkDelegate> delegate_;
    // The success callback and the wait alert of the latest wait-alert request still waiting for
    // its reply; both are let go when that reply has been handled. Each reply itself uses the
    // callback and alert of its own request.
    SuccessCallback showData_;
    std::shared_ptr<kit::AlertView> alert_;
    kit::WeakPtrFactory<TWNetWork> weakFactory_{this};
};
