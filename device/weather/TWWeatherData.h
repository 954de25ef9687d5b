#pragma once
// The outdoor weather model, shared by the dashboard's screens. Main thread only.
//
// For now it carries the outdoor particle counts that the in-car estimates start from; the
// weather record, its cache and its refresh come with the outdoor weather panel.
#include <optional>
#include <string>

class TWWeatherData {
public:
    static TWWeatherData& sharedWeatherData();

    // Outdoor particle counts as the server gives them (texts); none before the first record.
    std::optional<std::string> nubrisaParticlePm03;
    std::optional<std::string> nubrisaParticlePm25;

    // For tests: back to the state at launch.
    void resetForTesting();
};
