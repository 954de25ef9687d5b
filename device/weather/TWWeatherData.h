#pragma once
// The outdoor weather model, shared by the dashboard's screens. Main thread only.
//
// For now it carries the outdoor particle counts that the in-car estimates start from, the AQI
// text, the refresh request and the level words; the weather record, its cache and the rest of
// its figures come with the outdoor weather panel.
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Observable.h"
#include "kit/core/Value.h"

class TWWeatherData {
public:
    using Text = std::optional<std::string>;
    using Property = kit::Observable<Text>;

    static TWWeatherData& sharedWeatherData();

    // Outdoor particle counts as the server gives them (texts); none before the first record.
    std::optional<std::string> nubrisaParticlePm03;
    std::optional<std::string> nubrisaParticlePm25;
    // The outdoor AQI as text; none before the first record.
    Property aqi;

    // The refresh entry: a number (a boolean included) asks the server for the weather of the
    // phone's position or of "beijing", whatever its value; any other sender does nothing.
    void showWeatherInfo(const kit::Value& sender);

    // The localised level word of an AQI text (its leading integer): 0-50 "Optimal", to 100
    // "Good", to 150 "LightPollution", to 200 "ModeratePollution", to 300 "SeverePollution",
    // above "SeriousPollution"; below 0 the empty text.
    static std::string nubrisaQualityLevel(std::string_view aqi);

    // For tests: back to the state at launch.
    void resetForTesting();
};
