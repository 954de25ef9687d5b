/*
 * Reports positions from GeoClue2 over D-Bus. Each startUpdates makes a GeoClueSession that asks
 * the manager for a client, sets its properties and starts it, then reads every Location object
 * named by the client's LocationUpdated signal. Every D-Bus answer arrives off the main thread and
 * is posted to the main run loop, reaching the session through a weak pointer, so nothing runs on
 * a session that is gone. The GeoClueUpdates handle owns the session, and destroying it calls
 * end(), which stops the client. If Start is still unanswered at that point, the session keeps
 * itself alive until the answer comes, and a shared counter lets that late answer stop the client
 * only when no newer session has begun.
 */
#include "kit/services/GeoClueLocationSource.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cmath>
#include <map>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/dbus/Bus.h"

namespace kit {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
// Properties are set on the client and read from location objects through the standard properties
// interface.
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// The errors of a call that got no answer within its bound.
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
constexpr const char* kTimeout = "org.freedesktop.DBus.Error.Timeout";

// A number of the Location object's properties, when it is there and a double.
std::optional<double> number(const std::map<std::string, sdbus::Variant>& properties,
                             const char* name) {
    auto found = properties.find(name);
    // A property that is missing or holds another type gives nullopt, so the caller treats it as
    // absent instead of reading it.
    if (found == properties.end() || !found->second.containsValueOfType<double>()) return std::nullopt;
    return found->second.get<double>();
}

// The conversation with GeoClue for one run of updates. It lives while its Updates object does,
// and a little longer when the updates end while Start is still unanswered (GeoClue's agent may
// be asking the user): GeoClue starts the client once the user allows it, so the answer is
// waited for and the client stopped again then.
class GeoClueSession : public std::enable_shared_from_this<GeoClueSession> {
public:
    // `latest` counts the sessions of the source; this one is number `number`.
    GeoClueSession(std::shared_ptr<dbus::Bus> bus, GeoClueLocationSource::Options options,
                   LocationSource::Report report, std::shared_ptr<std::uint64_t> latest,
                   std::uint64_t number)
        : bus_(std::move(bus)),
          options_(std::move(options)),
          report_(std::move(report)),
          latest_(std::move(latest)),
          number_(number) {}

    // Called from the GeoClueUpdates constructor, after the session is owned by a shared_ptr;
    // weak_from_this needs that owner, so this cannot run in the session's own constructor.
    void begin() { askForClient(); }

    // The updates ended: no position is reported from now on, and the client is stopped without
    // waiting (GeoClue also drops it when this connection goes).
    void end() {
        // Set first, so answers already posted see it and drop their results.
        ended_ = true;
        // Clearing the report releases what it captured now, instead of when the last pending
        // answer lets the session go.
        report_ = nullptr;
        // No client yet: the pending GetClient answer finds ended_ set, and startClient makes no
        // client.
        if (!client_) return;
        stop();
        // The self-reference holds the session, which would otherwise be freed with its Updates,
        // until Start answers; that answer's handler resets it.
        if (startPending_) keepAlive_ = shared_from_this();
    }

private:
    void askForClient() {
        try {
            // The manager proxy is kept in manager_ because the reply arrives asynchronously
            // through it.
            manager_ = sdbus::createProxy(bus_->connection(), kService, kManagerPath);
            auto call = manager_->createMethodCall(kManagerInterface, "GetClient");
            manager_->callMethod(
                call,
                [weak = weak_from_this()](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    // A reply that cannot be read as an object path counts as an error carrying
                    // the parse error's name.
                    std::string errorName = error ? error->getName() : std::string();
                    sdbus::ObjectPath path;
                    if (!error) {
                        try {
                            reply >> path;
                        } catch (const sdbus::Error& bad) {
                            errorName = bad.getName();
                        }
                    }
                    // The sender is taken only from a real reply; after an error it stays empty.
                    RunLoop::post([weak, errorName, sender = error ? std::string() : reply.getSender(),
                                   path = std::string(path)] {
                        auto self = weak.lock();
                        if (!self) return;
                        if (!errorName.empty()) {
                            self->fail(errorName);
                        } else {
                            self->startClient(sender, path);
                        }
                    });
                },
                dbus::timeout(options_.timeoutSeconds));
        } catch (const sdbus::Error& error) {
            fail(error.getName());
        }
    }

    void startClient(const std::string& sender, const std::string& path) {
        // The updates ended while GetClient was in flight: no client is made, so nothing needs
        // stopping.
        if (ended_) return;
        // An empty sender, an empty path or the root path is no client; for example a reply of "/"
        // fails with "no client".
        if (sender.empty() || path.empty() || path == "/") {
            fail("no client");
            return;
        }
        // The unique name of the connection that answered; later LocationUpdated signals must come
        // from it.
        service_ = sender;
        try {
            // Only the connection that made the client speaks for it (see locationUpdated).
            client_ = sdbus::createProxy(bus_->connection(), kService, path);
            client_->registerSignalHandler(
                kClientInterface, "LocationUpdated",
                [weak = weak_from_this()](sdbus::Signal& signal) {
                    sdbus::ObjectPath previous;
                    sdbus::ObjectPath current;
                    try {
                        signal >> previous >> current;
                    } catch (const sdbus::Error&) {
                        return;
                    }
                    // Only the new Location path is kept; the previous one is not needed.
                    RunLoop::post([weak, sender = signal.getSender(), path = std::string(current)] {
                        if (auto self = weak.lock()) self->locationUpdated(sender, path);
                    });
                });
            client_->finishRegistration();
            // The three Set calls go out before Start without waiting for their answers. A failed
            // Set fails the session but does not cancel Start. The accuracy level is sent as a
            // 32-bit unsigned value.
            setProperty("DesktopId", sdbus::Variant(options_.desktopId));
            setProperty("RequestedAccuracyLevel",
                        sdbus::Variant(static_cast<std::uint32_t>(options_.accuracy)));
            setProperty("DistanceThreshold", sdbus::Variant(options_.distanceThresholdMetres));
            // Marked before the call, so end() knows to keep the session until Start answers.
            startPending_ = true;
            client_->callMethodAsync("Start")
                .onInterface(kClientInterface)
                .withTimeout(dbus::timeout(options_.timeoutSeconds))
                .uponReplyInvoke([weak = weak_from_this()](const sdbus::Error* error) {
                    std::string errorName = error ? error->getName() : std::string();
                    RunLoop::post([weak, errorName] {
                        auto self = weak.lock();
                        if (!self) return;
                        self->startPending_ = false;
                        if (self->ended_) {
                            // Started after the updates ended: stopped again, unless updates begun
                            // since use it (GeoClue gives a connection the same client each
                            // time); the session goes.
                            if (errorName.empty() && *self->latest_ == self->number_) self->stop();
                            // Dropping the self-reference lets the session go once this handler's
                            // own lock is released.
                            self->keepAlive_.reset();
                        } else if (errorName == kNoReply || errorName == kTimeout) {
                            // GeoClue's agent may still be asking the user: a client it starts
                            // later sends its positions all the same.
                            kit::logf("Location: GeoClue has not started yet (%s: waiting for "
                                      "the user's permission?); its positions are taken when "
                                      "they come",
                                      errorName.c_str());
                        } else if (!errorName.empty()) {
                            // Any other error ends the session's positions: fail() sets failed_,
                            // which every later position check honours.
                            self->fail(errorName);
                        }
                    });
                });
        } catch (const sdbus::Error& error) {
            fail(error.getName());
        }
    }

    // Sets one client property through Properties.Set; success needs nothing, and only an error is
    // posted back, failing the session.
    void setProperty(const char* name, const sdbus::Variant& value) {
        client_->callMethodAsync("Set")
            .onInterface(kProperties)
            .withTimeout(dbus::timeout(options_.timeoutSeconds))
            .withArguments(std::string(kClientInterface), std::string(name), value)
            .uponReplyInvoke([weak = weak_from_this()](const sdbus::Error* error) {
                if (!error) return;
                RunLoop::post([weak, errorName = error->getName()] {
                    if (auto self = weak.lock()) self->fail(errorName);
                });
            });
    }

    void stop() {
        try {
            // Sent without waiting, and its answer is ignored. A failure to send is swallowed,
            // because end() runs from the GeoClueUpdates destructor.
            client_->callMethodAsync("Stop")
                .onInterface(kClientInterface)
                .withTimeout(dbus::timeout(options_.timeoutSeconds))
                .uponReplyInvoke([](const sdbus::Error*) {});
        } catch (const sdbus::Error&) {
        }
    }

    void locationUpdated(const std::string& sender, const std::string& path) {
        if (failed_ || ended_) return;
        // A signal from any other connection is ignored, so only the connection that made the
        // client can feed positions.
        if (sender != service_) {
            kit::log("Location: a position from a sender that is not GeoClue was ignored");
            return;
        }
        // An empty or root path names no location and is skipped silently.
        if (path.empty() || path == "/") return;
        try {
            // The newest position replaces any whose properties are still being read.
            location_ = sdbus::createProxy(bus_->connection(), kService, path);
            location_->callMethodAsync("GetAll")
                .onInterface(kProperties)
                .withTimeout(dbus::timeout(options_.timeoutSeconds))
                .withArguments(std::string(kLocationInterface))
                .uponReplyInvoke([weak = weak_from_this()](
                                     const sdbus::Error* error,
                                     std::map<std::string, sdbus::Variant> properties) {
                    // A failed read is dropped without a log line; the next signal brings a fresh
                    // location.
                    if (error) return;
                    auto latitude = number(properties, "Latitude");
                    auto longitude = number(properties, "Longitude");
                    auto accuracy = number(properties, "Accuracy");
                    RunLoop::post([weak, latitude, longitude, accuracy] {
                        if (auto self = weak.lock()) self->position(latitude, longitude, accuracy);
                    });
                });
        } catch (const sdbus::Error& error) {
            kit::logf("Location: a position from GeoClue could not be read (%s)",
                      error.getName().c_str());
        }
    }

    void position(std::optional<double> latitude, std::optional<double> longitude,
                  std::optional<double> accuracy) {
        if (failed_ || ended_) return;
        // Rejects missing or non-finite coordinates and any out of range, for example latitude 91
        // or longitude -180.5.
        if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) ||
            std::abs(*latitude) > 90 || std::abs(*longitude) > 180) {
            kit::log("Location: GeoClue gave a position that is not one; ignored");
            return;
        }
        Location location{{*latitude, *longitude}};
        // Accuracy is optional: a missing, non-finite or negative value leaves horizontalAccuracy
        // unset here.
        if (accuracy && std::isfinite(*accuracy) && *accuracy >= 0) {
            location.horizontalAccuracy = *accuracy;
        }
        // report_ is still set here, since ended_ is false and only end() clears it.
        report_({location});
    }

    void fail(const std::string& why) {
        // Only the first failure is logged; later ones change nothing.
        if (failed_) return;
        failed_ = true;
        kit::logf("Location: GeoClue gives no position (%s)", why.c_str());
    }

    std::shared_ptr<dbus::Bus> bus_;
    GeoClueLocationSource::Options options_;
    LocationSource::Report report_;
    std::unique_ptr<sdbus::IProxy> manager_;
    std::unique_ptr<sdbus::IProxy> client_;
    std::unique_ptr<sdbus::IProxy> location_;
    // The unique name of the connection that gave the client.
    std::string service_;
    bool startPending_ = false;
    bool failed_ = false;
    bool ended_ = false;
    // Set while the updates have ended and Start is still unanswered.
    std::shared_ptr<GeoClueSession> keepAlive_;
    // Shared with the source and holds the newest session's number; comparing it with number_
    // tells whether this session is still the newest.
    std::shared_ptr<std::uint64_t> latest_;
    std::uint64_t number_;
};

class GeoClueUpdates : public LocationSource::Updates {
public:
    // The constructor starts the session, so updates begin as soon as the handle exists.
    explicit GeoClueUpdates(std::shared_ptr<GeoClueSession> session) : session_(std::move(session)) {
        session_->begin();
    }
    // Ends the session; it may outlive this handle through its own keepAlive_.
    ~GeoClueUpdates() override { session_->end(); }

private:
    std::shared_ptr<GeoClueSession> session_;
};

}  // namespace

GeoClueLocationSource::GeoClueLocationSource(std::shared_ptr<dbus::Bus> bus, Options options)
    : bus_(std::move(bus)), options_(std::move(options)) {}

std::unique_ptr<LocationSource::Updates> GeoClueLocationSource::startUpdates(Report report) {
    // The counter is incremented before the session is made, so the first session is number 1 and
    // each later one is the new highest. The session shares ownership of the counter.
    return std::make_unique<GeoClueUpdates>(std::make_shared<GeoClueSession>(
        bus_, options_, std::move(report), sessions_, ++*sessions_));
}

}  // namespace kit
