// The wait-alert variant of the server client: the same request as
// downLoadForURL_showData_failData, with an alert on screen while the reply is awaited.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Localization.h"
#include "app/net/TWNetWork.h"
#include "kit/core/Timer.h"
#include "kit/ui/AlertView.h"

namespace {

// How long the alert that reports a failure stays on screen.
constexpr double failureAlertSeconds = 2.0;

// A request path and the "Localization" key of the title shown for it.
struct TitledPath {
    std::string_view path;
    std::string_view titleKey;
};

constexpr TitledPath waitAlertTitles[] = {
    {"/nubrisa/userAction/login?", "isTheLogin"},
    {"/nubrisa/userAction/changeUserPassword?", "IsToModifyThePasswordPleaseWaitAMoment"},
};

constexpr TitledPath failureAlertTitles[] = {
    {"/nubrisa/cardAction/rechargeDevice?", "connectionFails"},
    {"/nubrisa/userAction/changeUserPassword?", "connectionFails"},
    {"/nubrisa/userAction/findPasswordVerificationCode?", "connectionFails"},
    {"/nubrisa/deviceAction/useOneTime?", "setting"},
};

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The title key of the first path that `text` holds, compared without regard to case, since
// callers differ in how they spell a path's case.
std::optional<std::string_view> titleKeyFor(const std::string& text,
                                            std::span<const TitledPath> table) {
    const std::string lowerText = lowercased(text);
    for (const TitledPath& entry : table) {
        if (lowerText.find(lowercased(entry.path)) != std::string::npos) return entry.titleKey;
    }
    return std::nullopt;
}

// An alert without buttons; it goes away only when the code closes it.
std::shared_ptr<kit::AlertView> makeAlertWithoutButtons(std::string title) {
    return std::make_shared<kit::AlertView>(std::move(title), std::string(),
                                            std::weak_ptr<kit::AlertViewDelegate>(), std::nullopt,
                                            std::vector<std::string>());
}

// What one wait-alert request needs when its reply comes. Only the request's handler holds it,
// so it lives exactly as long as the request is on its way.
struct WaitingRequest {
    std::shared_ptr<kit::AlertView> waitAlert;
    TWNetWork::SuccessCallback success;
    std::optional<std::string_view> failureTitleKey;
};

}  // namespace

void TWNetWork::downLoadForURL_showData(const std::string& text, SuccessCallback success) {
    auto waiting = std::make_shared<WaitingRequest>();
    const std::optional<std::string_view> waitTitleKey = titleKeyFor(text, waitAlertTitles);
    waiting->waitAlert =
        makeAlertWithoutButtons(waitTitleKey ? NBLocalizedString(*waitTitleKey) : std::string());
    waiting->success = success;
    waiting->failureTitleKey = titleKeyFor(text, failureAlertTitles);
    std::shared_ptr<kit::AlertView> waitAlert = waiting->waitAlert;

    const bool sent = send(text, [waiting = std::move(waiting), asker = delegate_](
                                     TWNetWork& client, const Outcome& outcome) {
        // The request's own alert and callback are used, not the fields, which a later request
        // may have taken over meanwhile.
        const auto finishWaiting = [&] {
            waiting->waitAlert->dismissWithClickedButtonIndex(0, kit::Animated::Yes);
            if (client.alert_ == waiting->waitAlert) {
                client.alert_.reset();
                client.showData_ = nullptr;
            }
        };

        if (outcome.json) {
            if (auto* delegate = asker.get()) {
                delegate->downloadSuccessful_response_json(outcome.request, *outcome.response,
                                                           *outcome.json);
            }
            finishWaiting();
            if (waiting->success) waiting->success(*outcome.json);
            return;
        }

        if (auto* delegate = asker.get()) {
            delegate->downloadFailed_response_error(
                &outcome.request, outcome.response ? &*outcome.response : nullptr, &*outcome.error);
        }
        finishWaiting();
        if (waiting->failureTitleKey) {
            auto failureAlert =
                makeAlertWithoutButtons(NBLocalizedString(*waiting->failureTitleKey));
            failureAlert->show();
            dismissAlertView_time(std::move(failureAlert), failureAlertSeconds);
        }
    });

    // No reply would ever close a wait alert shown for a request the reachability gate stopped,
    // so none is shown then. Replies arrive on a later turn of the loop, after the alert shows.
    if (!sent) return;
    showData_ = std::move(success);
    alert_ = std::move(waitAlert);
    alert_->show();
}

void TWNetWork::dismissAlertView_time(std::shared_ptr<kit::AlertView> alert, double seconds) {
    // The loop keeps the timer until it fires; the timer keeps the alert until then.
    kit::Timer::scheduleOneShot(
        seconds, [alert = std::move(alert)](kit::Timer&) { performDismiss(*alert); });
}

void TWNetWork::performDismiss(kit::AlertView& alert) {
    alert.dismissWithClickedButtonIndex(0, kit::Animated::Yes);
}
