#include "app/net/TWNetWork.h"

#include <cctype>
#include <optional>

#include "app/net/RZReachabilityManager.h"
#include "kit/core/RunLoop.h"
#include "kit/store/Settings.h"

namespace {

constexpr const char* baseURLSetting = "serverBaseURL";

// True when `text` starts with a URL scheme and "//" ("http://", "https://", ...).
bool hasScheme(const std::string& text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The scheme and authority of `base` ("http://host:port"), without any path, query or closing
// slash.
std::string originOf(const std::string& base) {
    size_t authorityStart = base.find("://") + 3;
    size_t pathStart = base.find_first_of("/?#", authorityStart);
    return base.substr(0, pathStart);
}

// The address `text` stands for: itself when absolute, otherwise the path after the base's
// scheme and authority. None when a path has no base to go with.
std::optional<std::string> resolve(const std::string& text, const std::string& base) {
    if (hasScheme(text)) return text;
    if (!hasScheme(base)) return std::nullopt;
    std::string origin = originOf(base);
    return text.starts_with('/') ? origin + text : origin + "/" + text;
}

}  // namespace

TWNetWork& TWNetWork::sharedInstance() {
    // Never destroyed: its worker thread must not be stopped while the process exits and other
    // statics go away.
    static TWNetWork* const instance = new TWNetWork();
    return *instance;
}

void TWNetWork::setDelegate(kit::WeakPtr<NetWorkDelegate> delegate) {
    delegate_ = std::move(delegate);
}

kit::WeakPtr<NetWorkDelegate> TWNetWork::delegate() const { return delegate_; }

std::string TWNetWork::baseURL() const {
    std::string base = kit::Settings::shared().string(baseURLSetting).value_or("");
    // Callers write a path after this text; a base written with a closing slash or a path of its
    // own must bring them to the same address that a relative path reaches.
    return hasScheme(base) ? originOf(base) : base;
}

bool TWNetWork::send(const std::string& text, OutcomeHandler handler) {
    if (RZReachabilityManager::sharedManager().status() ==
        RZReachabilityManager::Status::NotReachable)
        return false;

    kit::HttpRequest request;
    request.method = kit::HttpRequest::Method::Post;
    request.url = text;
    request.timeoutSeconds = requestTimeoutSeconds;

    auto weakClient = weakFactory_.getWeakPtr();
    std::optional<std::string> address = resolve(text, baseURL());
    if (!address) {
        // Reported like any other failure, and like any other reply on a later turn of the loop.
        kit::RunLoop::post([weakClient, request, handler = std::move(handler)] {
            auto client = weakClient.lock();
            if (!client) return;
            Outcome outcome{request, std::nullopt, std::nullopt,
                            kit::HttpError{kit::HttpError::Domain::BadAddress, 0,
                                           "The server's base address is not configured"}};
            handler(*client, outcome);
        });
        return true;
    }

    kit::HttpRequest sent = request;
    sent.url = std::move(*address);
    // The reply is decoded on the client's worker thread; this thread only routes it.
    manager_.sendDecodingJson(std::move(sent), [weakClient, request, handler = std::move(handler)](
                                                   kit::JsonResult result) {
        auto client = weakClient.lock();
        if (!client) return;
        Outcome outcome{request, std::move(result.result.response), std::nullopt,
                        std::move(result.result.error)};
        if (result.reply) {
            outcome.json = std::move(result.reply->json);
            outcome.error = std::move(result.reply->error);
        }
        handler(*client, outcome);
    });
    return true;
}

void TWNetWork::downLoadForURL_showData_failData(const std::string& text, SuccessCallback success,
                                                 FailureCallback failure) {
    // The reply goes to whoever asked: the delegate set when the request leaves, not whichever
    // screen has set itself since (another screen's request, the dashboard's remote-control query).
    send(text, [success = std::move(success), failure = std::move(failure),
                asker = delegate_](TWNetWork&, const Outcome& outcome) {
        if (outcome.json) {
            if (success) {
                success(*outcome.json);
            } else if (auto* delegate = asker.get()) {
                delegate->downloadSuccessful_response_json(outcome.request, *outcome.response,
                                                           *outcome.json);
            }
            return;
        }
        if (failure) {
            failure(*outcome.error);
        } else if (auto* delegate = asker.get()) {
            delegate->downloadFailed_response_error(
                &outcome.request, outcome.response ? &*outcome.response : nullptr, &*outcome.error);
        }
    });
}

void TWNetWork::upDataTypeWithServerPath(const std::string& text) {
    send(text, [asker = delegate_](TWNetWork&, const Outcome& outcome) {
        bool flag = false;
        if (outcome.json && outcome.json->is_object() && !outcome.json->empty()) {
            const kit::Value* controlFlag = kit::lookup(*outcome.json, "controlFlag");
            flag =
                controlFlag && controlFlag->is_string() && controlFlag->get<std::string>() == "1";
        }
        if (auto* delegate = asker.get()) delegate->needRefreshDate(flag);
    });
}
