#include "kit/services/DesktopNotificationPresenter.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/Utf8.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"

namespace kit {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
// The desktop's own sound for an incoming message (freedesktop sound theme).
constexpr const char* kMessageSoundName = "message-new-instant";

// A text as the service can carry it, whole: D-Bus ends a text at its first NUL, and XML markup
// holds no control character, so tab and newline stay, a carriage return becomes a newline (one
// for a CR LF pair), and every other control (C0, DEL, C1) and noncharacter (U+FDD0 to U+FDEF,
// U+xFFFE and U+xFFFF) is dropped. `text` is well-formed UTF-8.
std::string displayableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = codePointAt(text, i);
        if (code == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
        } else if (code == '\t' || code == '\n') {
            out += static_cast<char>(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) ||
                   (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
            // Dropped.
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// The body as the service shows it: a service that reads markup gets the text's own "<", ">" and
// "&" written as references, so a notice's text can never become markup.
std::string bodyText(const std::string& text, bool markup) {
    const std::string shown = displayableText(text);
    if (!markup) return shown;
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A sound file of the package: a regular file named exactly `name` in `folder` (no path parts).
std::optional<std::filesystem::path> soundFile(const std::filesystem::path& folder,
                                               const std::string& name) {
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..") {
        return std::nullopt;
    }
    std::error_code error;
    auto path = folder / name;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return std::filesystem::absolute(path, error);
}

void logNotUsed(const std::string& why) {
    kit::logf("Notifications: the desktop's notification service is not used (%s); notices stay "
              "on the console",
              why.c_str());
}

}  // namespace

DesktopNotificationPresenter::DesktopNotificationPresenter(std::shared_ptr<dbus::Bus> bus,
                                                           Options options)
    : bus_(std::move(bus)), options_(std::move(options)) {}

DesktopNotificationPresenter::~DesktopNotificationPresenter() = default;

void DesktopNotificationPresenter::start(std::function<void(bool answered)> ready) {
    try {
        proxy_ = sdbus::createProxy(bus_->connection(), kService, kPath);
        std::weak_ptr<DesktopNotificationPresenter> weak = weak_from_this();
        // Signals are handed to the main loop with their sender, which is checked there.
        proxy_->registerSignalHandler(kInterface, "ActionInvoked", [weak](sdbus::Signal& signal) {
            std::uint32_t id = 0;
            std::string action;
            try {
                signal >> id >> action;
            } catch (const sdbus::Error&) {
                return;
            }
            RunLoop::post([weak, sender = signal.getSender(), id, action] {
                if (auto self = weak.lock()) self->actionInvoked(sender, id, action);
            });
        });
        proxy_->registerSignalHandler(kInterface, "NotificationClosed", [weak](sdbus::Signal& signal) {
            std::uint32_t id = 0;
            std::uint32_t reason = 0;
            try {
                signal >> id >> reason;
            } catch (const sdbus::Error&) {
                return;
            }
            RunLoop::post([weak, sender = signal.getSender(), id] {
                if (auto self = weak.lock()) self->closed(sender, id);
            });
        });
        proxy_->finishRegistration();
        askCapabilities([ready](const std::string& errorName, bool alive) {
            if (!errorName.empty()) logNotUsed(errorName);
            ready(errorName.empty() && alive);
        });
    } catch (const sdbus::Error& error) {
        proxy_.reset();
        logNotUsed(error.getName());
        RunLoop::post([ready] { ready(false); });
    }
}

void DesktopNotificationPresenter::askCapabilities(
    std::function<void(const std::string& errorName, bool alive)> then) {
    auto call = proxy_->createMethodCall(kInterface, "GetCapabilities");
    proxy_->callMethod(
        call,
        [weak = weak_from_this(), then](sdbus::MethodReply& reply, const sdbus::Error* error) {
            std::string errorName = error ? error->getName() : std::string();
            std::vector<std::string> capabilities;
            std::string sender;
            if (!error) {
                try {
                    reply >> capabilities;
                    sender = reply.getSender();
                } catch (const sdbus::Error& bad) {
                    errorName = bad.getName();
                }
            }
            const bool markup = std::find(capabilities.begin(), capabilities.end(),
                                          "body-markup") != capabilities.end();
            RunLoop::post([weak, then, errorName, markup, sender] {
                auto self = weak.lock();
                if (self && errorName.empty()) {
                    self->bodyMarkup_ = markup;
                    self->capabilitiesSender_ = sender;
                }
                then(errorName, self != nullptr);
            });
        },
        dbus::timeout(options_.timeoutSeconds));
}

void DesktopNotificationPresenter::present(const LocalNotification& notification) {
    RunLoop::post([weak = weak_from_this(), notification] {
        if (auto self = weak.lock()) self->notify(notification);
    });
}

void DesktopNotificationPresenter::cancelAll() {
    RunLoop::post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->closeAll();
    });
}

void DesktopNotificationPresenter::notify(const LocalNotification& notification) {
    if (!proxy_) return;
    if (!isValidUtf8(notification.alertBody) || !isValidUtf8(options_.appName)) {
        kit::log("Notifications: a notice whose text is not UTF-8 stays on the console");
        return;
    }
    std::map<std::string, sdbus::Variant> hints;
    if (!options_.desktopEntry.empty()) hints["desktop-entry"] = sdbus::Variant(options_.desktopEntry);
    if (notification.soundName.empty()) {
        hints["suppress-sound"] = sdbus::Variant(true);
    } else if (auto file = soundFile(options_.soundFolder, notification.soundName)) {
        hints["sound-file"] = sdbus::Variant(file->string());
    } else {
        hints["sound-name"] = sdbus::Variant(std::string(kMessageSoundName));
    }
    const std::vector<std::string> actions = {kDefaultAction, options_.openLabel};
    const std::uint64_t sequence = ++lastSequence_;
    try {
        auto call = proxy_->createMethodCall(kInterface, "Notify");
        // The summary is plain text to every service; only the body may be read as markup.
        const std::string summary = displayableText(options_.appName);
        call << summary << std::uint32_t{0} << options_.appIcon << summary
             << bodyText(notification.alertBody, bodyMarkup_) << actions << hints
             << std::int32_t{-1};
        proxy_->callMethod(
            call,
            [weak = weak_from_this(), sequence, notification](sdbus::MethodReply& reply,
                                                              const sdbus::Error* error) {
                if (error) {
                    kit::logf("Notifications: the desktop did not show a notice (%s)",
                              error->getName().c_str());
                    return;
                }
                std::uint32_t id = 0;
                try {
                    reply >> id;
                } catch (const sdbus::Error&) {
                    kit::log("Notifications: the desktop's answer to a notice could not be read");
                    return;
                }
                RunLoop::post([weak, sequence, notification, sender = reply.getSender(), id] {
                    if (auto self = weak.lock()) self->answered(sequence, notification, sender, id);
                });
            },
            dbus::timeout(options_.timeoutSeconds));
    } catch (const sdbus::Error& error) {
        kit::logf("Notifications: the desktop did not show a notice (%s)", error.getName().c_str());
    }
}

void DesktopNotificationPresenter::answered(std::uint64_t sequence,
                                            const LocalNotification& notification,
                                            const std::string& sender, std::uint32_t id) {
    if (sender != capabilitiesSender_) {
        // Another service has taken the name since it was asked what it reads: asked again, for
        // the notices from now on.
        capabilitiesSender_ = sender;
        try {
            askCapabilities([](const std::string& errorName, bool) {
                if (!errorName.empty()) {
                    kit::logf("Notifications: the desktop's new notification service did not say "
                              "what it shows (%s)",
                              errorName.c_str());
                }
            });
        } catch (const sdbus::Error& error) {
            kit::logf("Notifications: the desktop's new notification service could not be asked "
                      "what it shows (%s)",
                      error.getName().c_str());
        }
    }
    if (sequence <= cancelledThrough_) {
        // Cancelled while the service was still answering: it goes at once.
        close(sender, id);
        return;
    }
    shown_[id] = Shown{notification, sender};
}

void DesktopNotificationPresenter::closeAll() {
    cancelledThrough_ = lastSequence_;
    auto shown = std::move(shown_);
    shown_.clear();
    for (const auto& [id, entry] : shown) close(entry.sender, id);
}

void DesktopNotificationPresenter::close(const std::string& sender, std::uint32_t id) {
    if (!proxy_ || sender.empty()) return;
    try {
        // Asked of the connection that showed it: a service that has since replaced it numbers
        // its own (other apps') notifications afresh, and one of those must not go.
        if (!closer_ || closerSender_ != sender) {
            closer_ = sdbus::createProxy(bus_->connection(), sender, kPath);
            closerSender_ = sender;
        }
        closer_->callMethodAsync("CloseNotification")
            .onInterface(kInterface)
            .withTimeout(dbus::timeout(options_.timeoutSeconds))
            .withArguments(id)
            .uponReplyInvoke([](const sdbus::Error*) {});
    } catch (const sdbus::Error& error) {
        kit::logf("Notifications: a notice could not be closed (%s)", error.getName().c_str());
    }
}

void DesktopNotificationPresenter::actionInvoked(const std::string& sender, std::uint32_t id,
                                                 const std::string& action) {
    // The service tells every listener of every click; other apps' notifications are not ours.
    auto found = shown_.find(id);
    if (found == shown_.end()) return;
    if (found->second.sender != sender) {
        kit::log("Notifications: a click from a sender that is not the notification service was "
                 "ignored");
        return;
    }
    if (action != kDefaultAction) return;
    const LocalNotification notification = found->second.notification;
    Application::shared().receiveLocalNotification(notification);
}

void DesktopNotificationPresenter::closed(const std::string& sender, std::uint32_t id) {
    auto found = shown_.find(id);
    if (found != shown_.end() && found->second.sender == sender) shown_.erase(found);
}

}  // namespace kit
