#include "kit/services/GeoClueLocationSource.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cmath>
#include <map>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/WeakPtr.h"
#include "kit/dbus/Bus.h"

namespace kit {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

std::chrono::microseconds bound(double seconds) {
    return std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

// A number of the Location object's properties, when it is there and a double.
std::optional<double> number(const std::map<std::string, sdbus::Variant>& properties,
                             const char* name) {
    auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<double>()) return std::nullopt;
    return found->second.get<double>();
}

class GeoClueUpdates : public LocationSource::Updates {
public:
    GeoClueUpdates(std::shared_ptr<dbus::Bus> bus, GeoClueLocationSource::Options options,
                   LocationSource::Report report)
        : bus_(std::move(bus)), options_(std::move(options)), report_(std::move(report)) {
        askForClient();
    }

    ~GeoClueUpdates() override {
        if (!client_ || !started_) return;
        // Stopped without waiting: GeoClue also drops the client when this connection goes.
        try {
            client_->callMethodAsync("Stop")
                .onInterface(kClientInterface)
                .withTimeout(bound(options_.timeoutSeconds))
                .uponReplyInvoke([](const sdbus::Error*) {});
        } catch (const sdbus::Error&) {
        }
    }

private:
    void askForClient() {
        try {
            manager_ = sdbus::createProxy(bus_->connection(), kService, kManagerPath);
            auto call = manager_->createMethodCall(kManagerInterface, "GetClient");
            manager_->callMethod(
                call,
                [weak = weakFactory_.getWeakPtr()](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    std::string errorName = error ? error->getName() : std::string();
                    sdbus::ObjectPath path;
                    if (!error) {
                        try {
                            reply >> path;
                        } catch (const sdbus::Error& bad) {
                            errorName = bad.getName();
                        }
                    }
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
                bound(options_.timeoutSeconds));
        } catch (const sdbus::Error& error) {
            fail(error.getName());
        }
    }

    void startClient(const std::string& sender, const std::string& path) {
        if (sender.empty() || path.empty() || path == "/") {
            fail("no client");
            return;
        }
        service_ = sender;
        try {
            // Only the connection that made the client speaks for it (see locationUpdated).
            client_ = sdbus::createProxy(bus_->connection(), kService, path);
            client_->registerSignalHandler(
                kClientInterface, "LocationUpdated",
                [weak = weakFactory_.getWeakPtr()](sdbus::Signal& signal) {
                    sdbus::ObjectPath previous;
                    sdbus::ObjectPath current;
                    try {
                        signal >> previous >> current;
                    } catch (const sdbus::Error&) {
                        return;
                    }
                    RunLoop::post([weak, sender = signal.getSender(), path = std::string(current)] {
                        if (auto self = weak.lock()) self->locationUpdated(sender, path);
                    });
                });
            client_->finishRegistration();
            setProperty("DesktopId", sdbus::Variant(options_.desktopId));
            setProperty("RequestedAccuracyLevel",
                        sdbus::Variant(static_cast<std::uint32_t>(options_.accuracy)));
            client_->callMethodAsync("Start")
                .onInterface(kClientInterface)
                .withTimeout(bound(options_.timeoutSeconds))
                .uponReplyInvoke([weak = weakFactory_.getWeakPtr()](const sdbus::Error* error) {
                    std::string errorName = error ? error->getName() : std::string();
                    RunLoop::post([weak, errorName] {
                        auto self = weak.lock();
                        if (!self) return;
                        if (errorName.empty()) {
                            self->started_ = true;
                        } else {
                            self->fail(errorName);
                        }
                    });
                });
        } catch (const sdbus::Error& error) {
            fail(error.getName());
        }
    }

    void setProperty(const char* name, const sdbus::Variant& value) {
        client_->callMethodAsync("Set")
            .onInterface(kProperties)
            .withTimeout(bound(options_.timeoutSeconds))
            .withArguments(std::string(kClientInterface), std::string(name), value)
            .uponReplyInvoke([weak = weakFactory_.getWeakPtr()](const sdbus::Error* error) {
                if (!error) return;
                RunLoop::post([weak, errorName = error->getName()] {
                    if (auto self = weak.lock()) self->fail(errorName);
                });
            });
    }

    void locationUpdated(const std::string& sender, const std::string& path) {
        if (failed_) return;
        if (sender != service_) {
            kit::log("Location: a position from a sender that is not GeoClue was ignored");
            return;
        }
        if (path.empty() || path == "/") return;
        try {
            // The newest position replaces any whose properties are still being read.
            location_ = sdbus::createProxy(bus_->connection(), kService, path);
            location_->callMethodAsync("GetAll")
                .onInterface(kProperties)
                .withTimeout(bound(options_.timeoutSeconds))
                .withArguments(std::string(kLocationInterface))
                .uponReplyInvoke([weak = weakFactory_.getWeakPtr()](
                                     const sdbus::Error* error,
                                     std::map<std::string, sdbus::Variant> properties) {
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
        if (failed_) return;
        if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) ||
            std::abs(*latitude) > 90 || std::abs(*longitude) > 180) {
            kit::log("Location: GeoClue gave a position that is not one; ignored");
            return;
        }
        Location location{{*latitude, *longitude}};
        if (accuracy && std::isfinite(*accuracy) && *accuracy >= 0) {
            location.horizontalAccuracy = *accuracy;
        }
        report_({location});
    }

    void fail(const std::string& why) {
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
    bool started_ = false;
    bool failed_ = false;
    WeakPtrFactory<GeoClueUpdates> weakFactory_{this};
};

}  // namespace

GeoClueLocationSource::GeoClueLocationSource(std::shared_ptr<dbus::Bus> bus, Options options)
    : bus_(std::move(bus)), options_(std::move(options)) {}

std::unique_ptr<LocationSource::Updates> GeoClueLocationSource::startUpdates(Report report) {
    return std::make_unique<GeoClueUpdates>(bus_, options_, std::move(report));
}

}  // namespace kit
