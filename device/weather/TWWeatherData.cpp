#include "device/weather/TWWeatherData.h"

#include <cstdio>

#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/userMapLoactionModel.h"

TWWeatherData& TWWeatherData::sharedWeatherData() {
    static TWWeatherData weatherData;
    return weatherData;
}

void TWWeatherData::showWeatherInfo(const kit::Value& sender) {
    if (!sender.is_number() && !sender.is_boolean()) return;
    auto& location = userMapLoactionModel::sharedInstance();
    std::string cid = "beijing";
    if (location.isUserLocationPoint()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f:%.2f", location.userLocationPoint().latitude,
                      location.userLocationPoint().longitude);
        cid = text;
    }
    const std::string userId = NBUserModel::sharedInstance().userIDString().value_or("(null)");
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("weatherAction", "getWeatherInfo", {{"cid", cid}, {"userId", userId}}),
        [](const kit::Value&) {}, [](const kit::HttpError&) {});
}

std::string TWWeatherData::nubrisaQualityLevel(std::string_view aqi) {
    const int value = kit::leadingInt(aqi);
    if (value < 0) return {};
    if (value <= 50) return NBLocalizedString("Optimal");
    if (value <= 100) return NBLocalizedString("Good");
    if (value <= 150) return NBLocalizedString("LightPollution");
    if (value <= 200) return NBLocalizedString("ModeratePollution");
    if (value <= 300) return NBLocalizedString("SeverePollution");
    return NBLocalizedString("SeriousPollution");
}

void TWWeatherData::resetForTesting() {
    nubrisaParticlePm03.reset();
    nubrisaParticlePm25.reset();
    aqi.set(std::nullopt);
}
