#pragma once
// Observers of the shared weather model's properties, held together and removed when the holder
// goes, so that a view that is gone is never told again. Main thread only.
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "device/weather/TWWeatherData.h"

class WeatherObservations {
public:
    // Told of every assignment of an observed property, with its key and its new value.
    using Handler = std::function<void(std::string_view key, const TWWeatherData::Text& newValue)>;

    WeatherObservations() = default;
    ~WeatherObservations() {
        for (auto& [property, token] : tokens_) property->removeObserver(token);
    }
    WeatherObservations(const WeatherObservations&) = delete;
    WeatherObservations& operator=(const WeatherObservations&) = delete;

    // Observes each property named in `keys` (names that are no property are skipped).
    void observe(std::initializer_list<const char*> keys, const Handler& handler) {
        auto& data = TWWeatherData::sharedWeatherData();
        for (const char* key : keys) {
            TWWeatherData::Property* property = data.property(key);
            if (!property) continue;
            tokens_.emplace_back(
                property, property->observe([handler, key](const TWWeatherData::Text&,
                                                           const TWWeatherData::Text& newValue) {
                    handler(key, newValue);
                }));
        }
    }

private:
    std::vector<std::pair<TWWeatherData::Property*, TWWeatherData::Property::Token>> tokens_;
};
