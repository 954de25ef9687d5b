#include "device/weather/TWWeatherData.h"

TWWeatherData& TWWeatherData::sharedWeatherData() {
    static TWWeatherData weatherData;
    return weatherData;
}

void TWWeatherData::resetForTesting() {
    nubrisaParticlePm03.reset();
    nubrisaParticlePm25.reset();
}
