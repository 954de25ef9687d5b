#pragma once
// Shows the app's local notices as desktop notifications (org.freedesktop.Notifications on the
// session bus): the app's name as the summary, the notice's text as the body, the app's icon, and
// its sound as a hint (the sound file of the app's package when it has one, else the desktop's
// own message sound by name; a silent notice asks for no sound). A click on a notification (its
// default action) reaches the app as a tapped notice does on the phone:
// Application::receiveLocalNotification with the notice that was shown.
//
// - Only the connection that answered the Notify call for a notification may click or close it:
//   a signal about it from any other sender (a stranger on the bus) is ignored.
// - cancelAll() closes every notification this presenter has shown and not seen closed, and
//   those whose Notify is still unanswered as soon as their answer comes; each is closed by the
//   connection that showed it, never by a service that has replaced it since.
// - present() and cancelAll() may be called on any thread; they hand their work to the main run
//   loop, where every D-Bus call is made and every answer handled. Nothing waits for the service.
// - A service that answers an error or not at all within the bound leaves the notice on the
//   console (the centre's log line) with one log line more saying why.
// - A notice's text is escaped when the service reads markup ("body-markup"); a service that
//   takes over the name is asked again once its first answer shows it.
// - A notice's text and the summary go whole, NULs included: tab and newline are kept, a carriage
//   return becomes a newline, and the other controls (NUL, the rest of C0, DEL, C1) and the
//   noncharacters, which neither XML markup nor every service carries, are dropped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kit/services/LocalNotificationCenter.h"

namespace sdbus {
class IProxy;
}

namespace kit::dbus {
class Bus;
}

namespace kit {

class DesktopNotificationPresenter : public LocalNotificationPresenter,
                                     public std::enable_shared_from_this<DesktopNotificationPresenter> {
public:
    struct Options {
        // The summary of every notification and the app name the service is given.
        std::string appName;
        // A path to a picture, or an icon name of the desktop's theme; empty for none.
        std::string appIcon;
        // The app's desktop entry (its identifier), given as the "desktop-entry" hint; may be empty.
        std::string desktopEntry;
        // Where a notice's sound file is looked for (the app's package).
        std::filesystem::path soundFolder;
        // The label of the default action, for services that show it as a button.
        std::string openLabel = "Open";
        // Bound on every call to the service.
        double timeoutSeconds = 10;
    };

    // Main thread; made with std::make_shared (its answers reach it through weak pointers).
    // `bus` must not be null.
    DesktopNotificationPresenter(std::shared_ptr<dbus::Bus> bus, Options options);
    ~DesktopNotificationPresenter() override;
    DesktopNotificationPresenter(const DesktopNotificationPresenter&) = delete;
    DesktopNotificationPresenter& operator=(const DesktopNotificationPresenter&) = delete;

    void present(const LocalNotification& notification) override;
    void cancelAll() override;

    // Main thread. Asks the service for its capabilities; `ready` runs on the main run loop with
    // true when it answers, false (with one log line) when it answers an error or nothing within
    // the bound. The owner keeps the presenter meanwhile; install it only once it is ready.
    void start(std::function<void(bool answered)> ready);

    // Main thread, for tests: the notifications shown and not yet closed.
    std::size_t openCount() const { return shown_.size(); }
    // Main thread, for tests: whether notices' texts are sent as markup (escaped).
    bool readsMarkup() const { return bodyMarkup_; }

private:
    // Asks the service for its capabilities; `then` runs on the main run loop with the error's
    // name (empty when it answered) and whether the presenter is still there.
    void askCapabilities(std::function<void(const std::string& errorName, bool alive)> then);
    void notify(const LocalNotification& notification);
    void closeAll();
    void answered(std::uint64_t sequence, const LocalNotification& notification,
                  const std::string& sender, std::uint32_t id);
    void actionInvoked(const std::string& sender, std::uint32_t id, const std::string& action);
    void closed(const std::string& sender, std::uint32_t id);
    void close(const std::string& sender, std::uint32_t id);

    struct Shown {
        LocalNotification notification;
        // The unique name of the connection that answered the Notify call.
        std::string sender;
    };

    std::shared_ptr<dbus::Bus> bus_;
    Options options_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    // Closes notifications, addressed to the unique name of the connection that showed them.
    std::unique_ptr<sdbus::IProxy> closer_;
    std::string closerSender_;
    bool bodyMarkup_ = false;
    // The unique name of the connection whose capabilities bodyMarkup_ describes.
    std::string capabilitiesSender_;
    std::map<std::uint32_t, Shown> shown_;
    std::uint64_t lastSequence_ = 0;
    // Notifications asked for up to this sequence number were cancelled before they were shown.
    std::uint64_t cancelledThrough_ = 0;
};

}  // namespace kit
