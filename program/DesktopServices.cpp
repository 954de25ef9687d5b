#include "program/DesktopServices.h"

#include <string>
#include <vector>

#include "app/store/userMapLoactionModel.h"
#include "device/weather/TWWeatherData.h"
#include "kit/core/Log.h"
#include "kit/core/Timer.h"
#include "kit/dbus/Bus.h"
#include "kit/services/Application.h"
#include "kit/services/DesktopNotificationPresenter.h"
#include "kit/services/DesktopURLOpener.h"
#include "kit/services/GeoClueLocationSource.h"
#include "kit/services/LocalNotificationCenter.h"
#include "kit/services/LocationSource.h"
#include "kit/store/Bundle.h"

namespace {

std::string infoText(const char* key, const char* fallback) {
    const kit::Value* value = kit::lookup(kit::Bundle::main().infoDictionary(), key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Hands each report on, then asks for the weather when the report gave the first position: the
// weather asked for before it went to the default city. Later moves wait for the regular
// refresh, so a position wavering across the edge of two places asks nothing by itself.
class WeatherFollowingSource : public kit::LocationSource {
public:
    explicit WeatherFollowingSource(std::shared_ptr<kit::LocationSource> source)
        : source_(std::move(source)) {}

    std::unique_ptr<Updates> startUpdates(Report report) override {
        return source_->startUpdates([report = std::move(report)](const std::vector<kit::Location>& locations) {
            const auto& position = userMapLoactionModel::sharedInstance();
            const bool known = position.isUserLocationPoint();
            report(locations);
            if (!known && position.isUserLocationPoint()) {
                TWWeatherData::sharedWeatherData().showWeatherInfo(kit::Value(true));
            }
        });
    }

private:
    std::shared_ptr<kit::LocationSource> source_;
};

}  // namespace

std::shared_ptr<kit::LocationSource> withWeatherFollowing(std::shared_ptr<kit::LocationSource> source) {
    return std::make_shared<WeatherFollowingSource>(std::move(source));
}

DesktopServices::Buses DesktopServices::openBuses() {
    // The system bus serves only GeoClue, which a position in the settings makes needless.
    const bool positionGiven = kit::LocationSource::settingsPosition().has_value();
    return {kit::dbus::Bus::open(kit::dbus::Bus::Kind::session),
            positionGiven ? nullptr : kit::dbus::Bus::open(kit::dbus::Bus::Kind::system)};
}

DesktopServices::DesktopServices(Buses buses) : buses_(std::move(buses)) {
    const std::string appName = infoText("CFBundleName", "NuBrisa");
    const std::string desktopId = infoText("CFBundleIdentifier", "com.tarnwell.nubrisa");

    kit::Application::shared().setURLOpener(
        std::make_shared<kit::DesktopURLOpener>(buses_.session, kit::DesktopURLOpener::Options{}));

    if (kit::LocationSource::settingsPosition()) {
        kit::log("Location: the position comes from the settings");
    } else if (buses_.system) {
        kit::GeoClueLocationSource::Options options;
        options.desktopId = desktopId;
        kit::LocationSource::install(withWeatherFollowing(
            std::make_shared<kit::GeoClueLocationSource>(buses_.system, options)));
        installedLocation_ = true;
    } else {
        kit::log("Location: no system bus, so no position from GeoClue");
    }

    if (!buses_.session) {
        kit::log("Notifications: no session bus; notices stay on the console");
        return;
    }
    kit::DesktopNotificationPresenter::Options options;
    options.appName = appName;
    const auto icon = kit::Bundle::main().pathForResource("AppIcon", "png");
    // Without a picture of its own the app's icon is the theme's icon named after the app.
    options.appIcon = icon ? icon->string() : desktopId;
    options.desktopEntry = desktopId;
    options.soundFolder = kit::Bundle::main().root();
    presenter_ = std::make_shared<kit::DesktopNotificationPresenter>(buses_.session, options);
    presenter_->start([weak = weakFactory_.getWeakPtr()](bool answered) {
        auto self = weak.lock();
        if (!self) return;
        if (!answered) {
            self->presenter_.reset();
            return;
        }
        kit::LocalNotificationCenter::shared().setPresenter(self->presenter_);
        self->presenterInstalled_ = true;
    });
}

DesktopServices::~DesktopServices() {
    if (presenterInstalled_) kit::LocalNotificationCenter::shared().setPresenter(nullptr);
    if (installedLocation_) {
        // GeoClue's client is stopped while the bus and the run loop are still there.
        userMapLoactionModel::sharedInstance().stopUserLocation();
        kit::LocationSource::uninstall();
    }
    kit::Application::shared().setURLOpener(nullptr);
}

std::shared_ptr<kit::DesktopNotificationPresenter> DesktopServices::notificationPresenter() const {
    return presenterInstalled_ ? presenter_ : nullptr;
}
