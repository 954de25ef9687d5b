#pragma once
// The weather panel below the outdoor gauge: a top row with a title, the temperature, the
// weather text, the wind and the humidity, and six vertical bars (PM10, PM2.5, NO2, SO2, O3, CO)
// with their values on square markers standing on the bars.
//
// It observes "wind", "weather", "temp", "humidity", "pm10", "pm25", "no2", "so2", "o3" and "co"
// of the shared weather model from the moment it is made; the observers go with the view. Each
// text of the top row is placed 10 pt right of the one before it, as measured when it arrives, so
// the row relies on the model assigning temp, weather, wind and humidity in this order.
//
// Bars keep their lower edge at y 170 and grow upwards by 1 pt per 10 units of their value; a
// bar never reaches above the panel's top edge nor below zero height, whatever the value
// (negative, huge or no number). Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "device/weather/TWWeatherData.h"
#include "device/weather/WeatherObservations.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

class TWWeatherView : public kit::View {
    struct PassKey {};

public:
    // Tags of the six bars (PM10 ... CO); each bar's value label has the tag + 90.
    static constexpr int kFirstBarTag = 10;
    static constexpr int kBarCount = 6;
    static constexpr int kValueLabelTagOffset = 90;
    // The bars' lower edge.
    static constexpr double kBarBottom = 170;
    static constexpr double kBarWidth = 30;
    static constexpr double kBarStartHeight = 5;

    // The title, the observers of the shared weather model and the six bars.
    static std::shared_ptr<TWWeatherView> initWithFrame(const kit::Rect& frame);

    TWWeatherView(PassKey, const kit::Rect& frame);

    // Builds the six bars with their markers, value labels and names.
    void showPM();
    // The change handler (see the class comment).
    void observeValueForKeyPath_ofObject_change_context(std::string_view keyPath,
                                                        const TWWeatherData::Text& newValue);
    // Sets the bar with `tag` to the height of `value` and writes the value on its marker.
    void changHeightWithTag_dict(int tag, const TWWeatherData::Text& value);

    const std::shared_ptr<kit::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<kit::Label>& temp() const { return temp_; }
    const std::shared_ptr<kit::Label>& weather() const { return weather_; }
    const std::shared_ptr<kit::Label>& wind() const { return wind_; }
    const std::shared_ptr<kit::Label>& humidity() const { return humidity_; }
    // The last value received that was not none.
    const TWWeatherData::Text& height() const { return height_; }

private:
    void addKVO();
    std::shared_ptr<kit::Label> replaceRowLabel(const std::shared_ptr<kit::Label>& old,
                                                const std::string& text, double x);

    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::Label> temp_;
    std::shared_ptr<kit::Label> weather_;
    std::shared_ptr<kit::Label> wind_;
    std::shared_ptr<kit::Label> humidity_;
    TWWeatherData::Text height_;
    WeatherObservations observations_;
};
