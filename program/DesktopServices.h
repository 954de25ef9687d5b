#pragma once
// The desktop's own services for the app run against a configured server on the user's desktop
// (the embedded world keeps the kit's stand-ins: notices on the console, no position, links
// recorded):
//
// - links: the OpenURI portal on the session bus, else xdg-open (kit::DesktopURLOpener);
// - position: the `location` setting when it gives one (kit::LocationSource::settingsPosition:
//   a setting that is not a position counts as none), else GeoClue2 on the system bus, whose
//   first position, arriving after the weather was first asked for, refreshes the weather at
//   once (later moves wait for the regular refresh);
// - notices: desktop notifications, once the notification service has answered.
//
// A bus or service that is not there leaves that part as the kit has it, with a log line. Main
// thread; made before the app launches (the position model reads the source when it is made)
// and ended before the run loop goes.
#include <memory>

#include "kit/core/WeakPtr.h"

namespace kit {
class DesktopNotificationPresenter;
class LocationSource;
namespace dbus {
class Bus;
}
}  // namespace kit

class DesktopServices {
public:
    struct Buses {
        std::shared_ptr<kit::dbus::Bus> session;
        std::shared_ptr<kit::dbus::Bus> system;
    };

    // The user's session and system buses; either may be null when it cannot be reached.
    static Buses openBuses();

    explicit DesktopServices(Buses buses);
    // Puts the kit's stand-ins back.
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // The presenter once the notification service has answered; nullptr before and without one.
    std::shared_ptr<kit::DesktopNotificationPresenter> notificationPresenter() const;

private:
    Buses buses_;
    bool installedLocation_ = false;
    std::shared_ptr<kit::DesktopNotificationPresenter> presenter_;
    bool presenterInstalled_ = false;
    kit::WeakPtrFactory<DesktopServices> weakFactory_{this};
};

// `source` with the weather following its first position: the report that gives the app its
// first valid position asks the server for the weather of that place at once, instead of at the
// next half-hourly refresh. Later moves change the place at that refresh.
std::shared_ptr<kit::LocationSource> withWeatherFollowing(std::shared_ptr<kit::LocationSource> source);
