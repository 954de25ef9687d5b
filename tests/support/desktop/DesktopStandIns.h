#pragma once
// Small stand-ins of the desktop's services, each on a connection of its own to a test's private
// bus (nbtest::PrivateBus), owning the service's well-known name:
//
// - NotificationServiceStandIn: org.freedesktop.Notifications (Notify, CloseNotification,
//   GetCapabilities; clicks and closings as signals);
// - GeoClueStandIn: org.freedesktop.GeoClue2 (the manager, one client, Location objects);
// - PortalStandIn: org.freedesktop.portal.Desktop with OpenURI;
// - ScreenSaverStandIn: org.freedesktop.ScreenSaver (Inhibit, UnInhibit, SimulateUserActivity),
//   recording who asked it to keep the screen awake.
//
// Their methods run on their bus's thread; what they record is read under a lock, so a test
// waits for it with runUntil(predicate, bound). A stand-in told to refuse answers its method with
// the D-Bus error named.
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/dbus/Bus.h"

namespace nbtest {

inline constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";

class NotificationServiceStandIn {
public:
    struct Notice {
        std::uint32_t id = 0;
        std::string appName;
        std::uint32_t replacesId = 0;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        // Text hints as their text, booleans as "true" / "false".
        std::map<std::string, std::string> hints;
        std::int32_t timeout = 0;
    };

    // `capabilities` as GetCapabilities answers them.
    NotificationServiceStandIn(const std::string& address, std::vector<std::string> capabilities);

    bool ready() const { return bus_ != nullptr; }
    const std::string& uniqueName() const { return uniqueName_; }

    // Notify answers this D-Bus error from now on (empty: shows again).
    void failNotify(const std::string& errorName);

    std::vector<Notice> notices() const;
    // The ids of the notifications shown and not closed.
    std::set<std::uint32_t> open() const;
    std::vector<std::uint32_t> closeRequests() const;

    // The user clicks notification `id`: its default action, then its closing, as a real service
    // signals them.
    void click(std::uint32_t id);

    // Another app's notification appears; answers its id.
    std::uint32_t showForAnotherApp();

private:
    // The bus goes last and the objects first, so no method runs on a stand-in half gone.
    std::shared_ptr<kit::dbus::Bus> bus_;
    std::string uniqueName_;
    std::vector<std::string> capabilities_;
    mutable std::mutex mutex_;
    std::string notifyError_;
    std::vector<Notice> notices_;
    std::set<std::uint32_t> open_;
    std::vector<std::uint32_t> closeRequests_;
    std::uint32_t nextId_ = 1;
    std::unique_ptr<sdbus::IObject> object_;
};

class GeoClueStandIn {
public:
    static constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";

    explicit GeoClueStandIn(const std::string& address);

    bool ready() const { return bus_ != nullptr; }

    // GetClient / Start answer this D-Bus error from now on (empty: they work).
    void refuseClient(const std::string& errorName);
    void refuseStart(const std::string& errorName);
    // From now on Start waits, as while GeoClue's agent asks the user, until answerStart(): the
    // client is active from then on and every waiting Start answers.
    void holdStart();
    // How many Start calls wait.
    std::size_t startsWaiting() const;
    void answerStart();

    std::string desktopId() const;
    std::uint32_t accuracyLevel() const;
    std::uint32_t distanceThreshold() const;
    bool active() const;
    int stops() const;

    // A new position: a Location object with these properties, then LocationUpdated(old, new).
    void publish(double latitude, double longitude, double accuracy);

private:
    std::shared_ptr<kit::dbus::Bus> bus_;
    mutable std::mutex mutex_;
    std::string clientError_;
    std::string startError_;
    bool holdStart_ = false;
    std::vector<sdbus::Result<>> waitingStarts_;
    std::string desktopId_;
    std::uint32_t accuracyLevel_ = 0;
    std::uint32_t distanceThreshold_ = 0;
    bool active_ = false;
    int stops_ = 0;
    std::string lastLocation_ = "/";
    std::unique_ptr<sdbus::IObject> manager_;
    std::unique_ptr<sdbus::IObject> client_;
    std::vector<std::unique_ptr<sdbus::IObject>> locations_;
};

class PortalStandIn {
public:
    explicit PortalStandIn(const std::string& address);

    bool ready() const { return bus_ != nullptr; }

    // OpenURI answers this D-Bus error from now on (empty: it opens).
    void failOpen(const std::string& errorName);

    // The addresses OpenURI was asked to open (those it refused included), oldest first.
    std::vector<std::string> requests() const;

private:
    std::shared_ptr<kit::dbus::Bus> bus_;
    mutable std::mutex mutex_;
    std::string openError_;
    std::vector<std::string> requests_;
    int handles_ = 0;
    std::unique_ptr<sdbus::IObject> object_;
};

class ScreenSaverStandIn {
public:
    explicit ScreenSaverStandIn(const std::string& address);

    bool ready() const { return bus_ != nullptr; }

    // The methods called on it, oldest first ("Inhibit", "UnInhibit", "SimulateUserActivity").
    std::vector<std::string> calls() const;

private:
    std::shared_ptr<kit::dbus::Bus> bus_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::uint32_t nextCookie_ = 1;
    // The service's object under both paths it is known by.
    std::vector<std::unique_ptr<sdbus::IObject>> objects_;
};

// Sends signal `member` of `interface` from `path` on `bus` to the connection `destination` only,
// as a stranger on the bus could.
template <typename... Args>
void sendDirectedSignal(kit::dbus::Bus& bus, const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& member, const Args&... args) {
    auto object = sdbus::createObject(bus.connection(), path);
    auto signal = object->createSignal(interface, member);
    signal.setDestination(destination);
    (signal << ... << args);
    object->emitSignal(signal);
}

}  // namespace nbtest
