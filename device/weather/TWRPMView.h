#pragma once
// The outdoor air-quality gauge: a dot that travels along a circular dial to the outdoor AQI,
// with the city, the AQI, its level word and the publication time written in its middle. It
// draws no dial of its own (the dial artwork belongs to the dashboard's layout).
//
// It observes "city", "pm25", "quality", "time" and "aqi" of the shared weather model from the
// moment it is made and rebuilds the matching label on every change; the observers go with the
// view. Main thread only.
//
// The dial starts at 0.6π (108°, lower left; angles in view coordinates, 0 pointing right and
// π/2 down), runs clockwise over the top and ends at 2.42π (75.6°, lower right): 0.936° per AQI
// unit from 0 to 350, and the end of the dial for 350 and more.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/weather/TWWeatherData.h"
#include "device/weather/WeatherObservations.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

class TWRPMView : public kit::View {
    struct PassKey {};

public:
    // Radius of the dot's path around the view's centre.
    static constexpr double kDialRadius = 48.5;
    // The dial's start and end angles, in radians.
    static constexpr double kDialStart = 0.6 * 3.14159265358979323846;
    static constexpr double kDialEnd = 7.6026545;
    // AQI values from this one on put the dot at the end of the dial.
    static constexpr float kDialTopValue = 350;
    // One sweep of the dot, in seconds.
    static constexpr double kSweepDuration = 1.0;

    // Green background (the dashboard makes it clear), the dot made but not shown yet, and the
    // observers of the shared weather model in place.
    static std::shared_ptr<TWRPMView> initWithFrame(const kit::Rect& frame);

    TWRPMView(PassKey, const kit::Rect& frame);

    // The change handler: `info` takes the new value, and the label of the key is made anew.
    // After the "aqi" label the dot sweeps to the new value.
    void observeValueForKeyPath_ofObject_change_context(std::string_view keyPath,
                                                        const TWWeatherData::Text& newValue);
    // Sweeps the dot along the dial to the angle of `value` (see the class comment).
    void animateCicleAlongPathWithRadian(float value);

    const std::shared_ptr<kit::ImageView>& circleView() const { return circleView_; }
    const std::shared_ptr<kit::Label>& locationLabel() const { return locationLabel_; }
    const std::shared_ptr<kit::Label>& pmLabel() const { return pmLabel_; }
    const std::shared_ptr<kit::Label>& greadLabel() const { return greadLabel_; }
    const std::shared_ptr<kit::Label>& timeLabel() const { return timeLabel_; }
    const TWWeatherData::Text& info() const { return info_; }
    // End angle of the last sweep that moved the dot; 0 before the first one.
    float lastPoint() const { return lastPoint_; }

private:
    void addKVO();
    std::shared_ptr<kit::Label> replaceLabel(const std::shared_ptr<kit::Label>& old,
                                             const std::string& text, double fontSize,
                                             double centerY);

    std::shared_ptr<kit::ImageView> circleView_;
    std::shared_ptr<kit::Label> locationLabel_;
    std::shared_ptr<kit::Label> pmLabel_;
    std::shared_ptr<kit::Label> greadLabel_;
    std::shared_ptr<kit::Label> timeLabel_;
    TWWeatherData::Text info_;
    float lastPoint_ = 0;
    WeatherObservations observations_;
};
