#pragma once
// The receiver of server replies for requests sent without callbacks (see TWNetWork).
//
// The request handed to these operations is the caller's request text as it was given (relative
// for most requests), so that a delegate can tell its replies apart by the path in it.
#include "kit/core/Value.h"
#include "kit/net/HttpClient.h"

class NetWorkDelegate {
public:
    virtual ~NetWorkDelegate() = default;

    virtual void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                  const kit::HttpResponse& response,
                                                  const kit::Value& json) = 0;

    // `response` is none when no reply came. Screens may also call this themselves with none for
    // every argument (the dashboard does so at launch).
    virtual void downloadFailed_response_error(const kit::HttpRequest* request,
                                               const kit::HttpResponse* response,
                                               const kit::HttpError* error) = 0;

    // Optional: the answer of the remote-control query. A delegate that implements it overrides
    // it and answers true; this default answers false, which stands for "not implemented".
    virtual bool needRefreshDate(bool flag) {
        (void)flag;
        return false;
    }
};
