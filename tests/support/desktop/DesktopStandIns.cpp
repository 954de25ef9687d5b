/*
 * D-Bus services a test can drive. Each class opens its own connection to the given bus address,
 * registers its objects, methods, properties and signals, finishes registration, claims the
 * well-known name and only then stores the connection in bus_, so ready() is true only for a fully
 * set-up service; when the connection cannot be opened the constructor returns early and nothing
 * is registered. Method handlers run on the connection's thread and record what callers sent under
 * mutex_, and the test's accessors copy that state out under the same lock. A stored error name
 * makes a handler answer with that D-Bus error; an empty name restores normal answers.
 */
#include "tests/support/desktop/DesktopStandIns.h"

#include <utility>

namespace nbtest {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

constexpr const char* kGeoClue = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenURI = "org.freedesktop.portal.OpenURI";

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

// Strings keep their text, booleans become "true" or "false", and any other type becomes the type
// reported by peekValueType in parentheses, so a test still sees that the hint was sent.
std::string hintText(const sdbus::Variant& value) {
    if (value.containsValueOfType<std::string>()) return value.get<std::string>();
    if (value.containsValueOfType<bool>()) return value.get<bool>() ? "true" : "false";
    return "(" + std::string(value.peekValueType()) + ")";
}

// A property of `interface` that callers read and write, kept in `value` under `mutex`.
template <typename T>
void registerStoredProperty(sdbus::IObject& object, const char* interface, const char* name,
                            std::mutex& mutex, T& value) {
    // The getter and setter hold references to `mutex` and `value`, which must outlive `object`;
    // in GeoClueStandIn both are members declared before client_, so client_ is destroyed first.
    object.registerProperty(name)
        .onInterface(interface)
        .withGetter([&mutex, &value] {
            std::lock_guard lock(mutex);
            return value;
        })
        .withSetter([&mutex, &value](const T& newValue) {
            std::lock_guard lock(mutex);
            value = newValue;
        });
}

}  // namespace

NotificationServiceStandIn::NotificationServiceStandIn(const std::string& address,
                                                       std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {
    auto bus = kit::dbus::Bus::openAddress(address);
    if (!bus) return;
    object_ = sdbus::createObject(bus->connection(), kNotificationsPath);
    object_->registerMethod("GetCapabilities").onInterface(kNotifications).implementedAs([this] {
        return capabilities_;
    });
    object_->registerMethod("Notify")
        .onInterface(kNotifications)
        .implementedAs([this](const std::string& appName, std::uint32_t replacesId,
                              const std::string& icon, const std::string& summary,
                              const std::string& body, const std::vector<std::string>& actions,
                              const std::map<std::string, sdbus::Variant>& hints,
                              std::int32_t timeout) -> std::uint32_t {
            std::lock_guard lock(mutex_);
            // The error is checked before an id is taken, so a refused Notify records nothing and
            // leaves nextId_ unchanged.
            if (!notifyError_.empty()) throw sdbus::Error(notifyError_, "refused by the test");
            // Ids count up from 1 across all Notify calls; replacesId is only recorded, and a
            // fresh id is answered regardless.
            Notice notice{nextId_++, appName, replacesId, icon, summary, body, actions, {}, timeout};
            for (const auto& [key, value] : hints) notice.hints[key] = hintText(value);
            notices_.push_back(notice);
            open_.insert(notice.id);
            return notice.id;
        });
    object_->registerMethod("CloseNotification")
        .onInterface(kNotifications)
        .implementedAs([this](std::uint32_t id) {
            // Every request is recorded, unknown or already closed ids included, but
            // NotificationClosed with reason 3 goes out only for an id that was still open.
            bool wasOpen = false;
            {
                std::lock_guard lock(mutex_);
                closeRequests_.push_back(id);
                wasOpen = open_.erase(id) > 0;
            }
            // The signal is emitted after the lock is released, so mutex_ is never held while
            // emitting.
            if (wasOpen) {
                object_->emitSignal("NotificationClosed")
                    .onInterface(kNotifications)
                    .withArguments(id, std::uint32_t{3});
            }
        });
    object_->registerSignal("ActionInvoked").onInterface(kNotifications).withParameters<std::uint32_t, std::string>();
    object_->registerSignal("NotificationClosed").onInterface(kNotifications).withParameters<std::uint32_t, std::uint32_t>();
    object_->finishRegistration();
    // The name is requested only after finishRegistration, so no caller can reach the name before
    // its methods exist.
    bus->connection().requestName(kNotifications);
    uniqueName_ = bus->uniqueName();
    // bus_ is assigned last, which is what turns ready() true.
    bus_ = std::move(bus);
}

void NotificationServiceStandIn::failNotify(const std::string& errorName) {
    std::lock_guard lock(mutex_);
    notifyError_ = errorName;
}

std::vector<NotificationServiceStandIn::Notice> NotificationServiceStandIn::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::set<std::uint32_t> NotificationServiceStandIn::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::vector<std::uint32_t> NotificationServiceStandIn::closeRequests() const {
    std::lock_guard lock(mutex_);
    return closeRequests_;
}

void NotificationServiceStandIn::click(std::uint32_t id) {
    {
        std::lock_guard lock(mutex_);
        // Erased without a check, so clicking an id that is not open still sends both signals.
        open_.erase(id);
    }
    // ActionInvoked with the "default" action comes before NotificationClosed with reason 2,
    // unlike the reason 3 that CloseNotification sends, so a test can tell the two closings apart.
    object_->emitSignal("ActionInvoked").onInterface(kNotifications).withArguments(id, std::string("default"));
    object_->emitSignal("NotificationClosed").onInterface(kNotifications).withArguments(id, std::uint32_t{2});
}

std::uint32_t NotificationServiceStandIn::showForAnotherApp() {
    std::lock_guard lock(mutex_);
    // Draws from the same counter as Notify, so later notifications never reuse this id, but no
    // Notice is recorded and no signal sent.
    const std::uint32_t id = nextId_++;
    open_.insert(id);
    return id;
}

GeoClueStandIn::GeoClueStandIn(const std::string& address) {
    auto bus = kit::dbus::Bus::openAddress(address);
    if (!bus) return;
    manager_ = sdbus::createObject(bus->connection(), kManagerPath);
    // Answers the single client path on every call unless refuseClient set an error name, so
    // repeated calls share one client.
    manager_->registerMethod("GetClient").onInterface(kManagerInterface).implementedAs([this] {
        std::lock_guard lock(mutex_);
        if (!clientError_.empty()) throw sdbus::Error(clientError_, "refused by the test");
        return sdbus::ObjectPath(kClientPath);
    });
    manager_->finishRegistration();

    client_ = sdbus::createObject(bus->connection(), kClientPath);
    // Answered through sdbus::Result so a reply can wait: an error name wins over holdStart, and a
    // held call is parked in waitingStarts_ with active_ left false until answerStart().
    client_->registerMethod("Start").onInterface(kClientInterface).implementedAs([this](sdbus::Result<>&& result) {
        std::lock_guard lock(mutex_);
        if (!startError_.empty()) {
            result.returnError(sdbus::Error(startError_, "refused by the test"));
        } else if (holdStart_) {
            waitingStarts_.push_back(std::move(result));
        } else {
            active_ = true;
            result.returnResults();
        }
    });
    // Needs no prior Start: every call clears active_ and is counted.
    client_->registerMethod("Stop").onInterface(kClientInterface).implementedAs([this] {
        std::lock_guard lock(mutex_);
        active_ = false;
        ++stops_;
    });
    registerStoredProperty(*client_, kClientInterface, "DesktopId", mutex_, desktopId_);
    registerStoredProperty(*client_, kClientInterface, "RequestedAccuracyLevel", mutex_, accuracyLevel_);
    registerStoredProperty(*client_, kClientInterface, "DistanceThreshold", mutex_, distanceThreshold_);
    // Read-only; answers lastLocation_, which is "/" until the first publish().
    client_->registerProperty("Location").onInterface(kClientInterface).withGetter([this] {
        std::lock_guard lock(mutex_);
        return sdbus::ObjectPath(lastLocation_);
    });
    client_->registerSignal("LocationUpdated")
        .onInterface(kClientInterface)
        .withParameters<sdbus::ObjectPath, sdbus::ObjectPath>();
    client_->finishRegistration();
    bus->connection().requestName(kGeoClue);
    bus_ = std::move(bus);
}

void GeoClueStandIn::refuseClient(const std::string& errorName) {
    std::lock_guard lock(mutex_);
    clientError_ = errorName;
}

void GeoClueStandIn::refuseStart(const std::string& errorName) {
    std::lock_guard lock(mutex_);
    startError_ = errorName;
}

void GeoClueStandIn::holdStart() {
    std::lock_guard lock(mutex_);
    holdStart_ = true;
}

std::size_t GeoClueStandIn::startsWaiting() const {
    std::lock_guard lock(mutex_);
    return waitingStarts_.size();
}

void GeoClueStandIn::answerStart() {
    // The waiting results are taken out and the hold cleared under the lock, then answered after
    // it is released; with none waiting, active_ keeps its value.
    std::vector<sdbus::Result<>> waiting;
    {
        std::lock_guard lock(mutex_);
        holdStart_ = false;
        waiting = std::exchange(waitingStarts_, {});
        if (!waiting.empty()) active_ = true;
    }
    for (const auto& result : waiting) result.returnResults();
}

std::string GeoClueStandIn::desktopId() const {
    std::lock_guard lock(mutex_);
    return desktopId_;
}

std::uint32_t GeoClueStandIn::distanceThreshold() const {
    std::lock_guard lock(mutex_);
    return distanceThreshold_;
}

std::uint32_t GeoClueStandIn::accuracyLevel() const {
    std::lock_guard lock(mutex_);
    return accuracyLevel_;
}

bool GeoClueStandIn::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

int GeoClueStandIn::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

void GeoClueStandIn::publish(double latitude, double longitude, double accuracy) {
    // Paths count from the number of Location objects already made: the first call makes
    // kClientPath + "/Location/1", the next "/Location/2".
    const std::string path =
        std::string(kClientPath) + "/Location/" + std::to_string(locations_.size() + 1);
    // bus_ is dereferenced, so publish() needs a ready service; locations_ is touched only here
    // and is not guarded by mutex_.
    auto location = sdbus::createObject(bus_->connection(), path);
    location->registerProperty("Latitude").onInterface(kLocationInterface).withGetter([latitude] {
        return latitude;
    });
    location->registerProperty("Longitude").onInterface(kLocationInterface).withGetter([longitude] {
        return longitude;
    });
    location->registerProperty("Accuracy").onInterface(kLocationInterface).withGetter([accuracy] {
        return accuracy;
    });
    location->finishRegistration();
    // Every Location object is kept for the service's lifetime, so earlier positions' properties
    // stay readable.
    locations_.push_back(std::move(location));
    std::string previous;
    {
        std::lock_guard lock(mutex_);
        // The previous path, "/" before the first position, becomes LocationUpdated's first
        // argument, matching what the Location property answered before this call.
        previous = std::exchange(lastLocation_, path);
    }
    client_->emitSignal("LocationUpdated")
        .onInterface(kClientInterface)
        .withArguments(sdbus::ObjectPath(previous), sdbus::ObjectPath(path));
}

PortalStandIn::PortalStandIn(const std::string& address) {
    auto bus = kit::dbus::Bus::openAddress(address);
    if (!bus) return;
    object_ = sdbus::createObject(bus->connection(), kPortalPath);
    object_->registerMethod("OpenURI")
        .onInterface(kOpenURI)
        .implementedAs([this](const std::string&, const std::string& uri,
                              const std::map<std::string, sdbus::Variant>&) {
            // The address is recorded before the error check, so refused calls appear in
            // requests() too.
            std::lock_guard lock(mutex_);
            requests_.push_back(uri);
            if (!openError_.empty()) throw sdbus::Error(openError_, "refused by the test");
            // The handle counter advances only on success: the first address actually opened gets
            // ".../request/t1", however many refusals came before.
            return sdbus::ObjectPath(std::string(kPortalPath) + "/request/t" + std::to_string(++handles_));
        });
    object_->finishRegistration();
    bus->connection().requestName(kPortal);
    bus_ = std::move(bus);
}

void PortalStandIn::failOpen(const std::string& errorName) {
    std::lock_guard lock(mutex_);
    openError_ = errorName;
}

std::vector<std::string> PortalStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

ScreenSaverStandIn::ScreenSaverStandIn(const std::string& address) {
    auto bus = kit::dbus::Bus::openAddress(address);
    if (!bus) return;
    // Both paths get the same three methods sharing calls_ and nextCookie_, so calls through
    // either path land in one list.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        auto object = sdbus::createObject(bus->connection(), path);
        object->registerMethod("Inhibit")
            .onInterface(kScreenSaver)
            .implementedAs([this](const std::string&, const std::string&) {
                std::lock_guard lock(mutex_);
                calls_.push_back("Inhibit");
                // Cookies count up from 1 across both paths; UnInhibit ignores the cookie it gets
                // and only records the call.
                return nextCookie_++;
            });
        object->registerMethod("UnInhibit").onInterface(kScreenSaver).implementedAs([this](std::uint32_t) {
            std::lock_guard lock(mutex_);
            calls_.push_back("UnInhibit");
        });
        object->registerMethod("SimulateUserActivity").onInterface(kScreenSaver).implementedAs([this] {
            std::lock_guard lock(mutex_);
            calls_.push_back("SimulateUserActivity");
        });
        object->finishRegistration();
        objects_.push_back(std::move(object));
    }
    bus->connection().requestName(kScreenSaver);
    bus_ = std::move(bus);
}

std::vector<std::string> ScreenSaverStandIn::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace nbtest
