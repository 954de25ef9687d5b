/*
 * Builds the outdoor gauge view. initWithFrame makes the view, its dot image and the weather
 * observers. Each observed change replaces that key's label and, for "aqi", starts a keyframe
 * sweep of the dot. lastPoint_ carries one sweep's end angle into the next.
 */
#include "device/weather/TWRPMView.h"

#include <cmath>

#include "app/views/UILabel+TextFont.h"
#include "kit/core/Path.h"
#include "kit/core/Value.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Image.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Target.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The label of each observed key: font size and the y of its centre.
struct LabelPlace {
    double fontSize;
    double centerY;
};
constexpr LabelPlace kCityPlace{12, 30};
constexpr LabelPlace kAqiPlace{26, 52};
constexpr LabelPlace kQualityPlace{15, 75.334};
constexpr LabelPlace kTimePlace{11, 93.229};

// A sweep whose end lies within this angle of the last one leaves the dot where it is.
constexpr double kSameAngle = 0.01;

}  // namespace

// PassKey is private, so only the class's own initWithFrame can reach this public constructor
// through make_shared.
TWRPMView::TWRPMView(PassKey, const kit::Rect& frame) : kit::View(frame) {}

std::shared_ptr<TWRPMView> TWRPMView::initWithFrame(const kit::Rect& frame) {
    auto view = std::make_shared<TWRPMView>(PassKey{}, frame);
    view->setBackgroundColor(kit::Color::rgba(0, 1, 0, 1));
    // The dot is placed at 1,1 with size 20 but is not yet a subview; the first sweep adds it.
    view->circleView_ = std::make_shared<kit::ImageView>(kit::Rect{1, 1, 20, 20});
    view->circleView_->setImage(kit::Image::named("圆3-1"));
    view->addKVO();
    return view;
}

void TWRPMView::addKVO() {
    observations_.observe(
        {"city", "pm25", "quality", "time", "aqi"},
        [weak = kit::weakSelf(this)](std::string_view key, const TWWeatherData::Text& newValue) {
            if (auto self = weak.lock())
                self->observeValueForKeyPath_ofObject_change_context(key, newValue);
        });
}

std::shared_ptr<kit::Label> TWRPMView::replaceLabel(const std::shared_ptr<kit::Label>& old,
                                                    const std::string& text, double fontSize,
                                                    double centerY) {
    // Each change removes the previous label and adds a fresh one, centred horizontally at the
    // given y.
    if (old) old->removeFromSuperview();
    auto label = TextFont::createLabelWithPoint_text_fontSzie({0, 0}, text, fontSize);
    label->setCenter({bounds().width() / 2, centerY});
    addSubview(label);
    return label;
}

void TWRPMView::observeValueForKeyPath_ofObject_change_context(
    std::string_view keyPath, const TWWeatherData::Text& newValue) {
    // Every observed key sets info_, "pm25" included, although "pm25" rebuilds no label.
    info_ = newValue;
    const std::string text = newValue.value_or("");
    if (keyPath == "city") {
        locationLabel_ = replaceLabel(locationLabel_, text, kCityPlace.fontSize, kCityPlace.centerY);
    } else if (keyPath == "aqi") {
        pmLabel_ = replaceLabel(pmLabel_, text, kAqiPlace.fontSize, kAqiPlace.centerY);
        animateCicleAlongPathWithRadian(kit::floatValue(kit::Value(text)));
    } else if (keyPath == "quality") {
        greadLabel_ =
            replaceLabel(greadLabel_, text, kQualityPlace.fontSize, kQualityPlace.centerY);
    } else if (keyPath == "time") {
        timeLabel_ = replaceLabel(timeLabel_, text, kTimePlace.fontSize, kTimePlace.centerY);
    }
}

void TWRPMView::animateCicleAlongPathWithRadian(float value) {
    kit::KeyframeAnimation sweep("position");
    sweep.calculationMode = kit::CalculationMode::Paced;
    sweep.fillMode = kit::FillMode::Forwards;
    sweep.removedOnCompletion = false;
    sweep.duration = kSweepDuration;
    sweep.repeatCount = 1;

    const kit::Point center{bounds().width() / 2, bounds().height() / 2};
    kit::Path path;
    if (value < kDialTopValue) {
        // Maps 0..350 linearly over 1.82π. For example, value 100 gives 100 × 2.6 / 500 × π + 0.6π
        // = 1.12π, about 3.52 radians.
        const float end = static_cast<float>(value * 2.6 / 500 * pi + kDialStart);
        double start = lastPoint_;
        // Before the first sweep lastPoint_ is 0, below 0.6π, so the sweep starts at the dial
        // start. It also starts there when the new end differs from the last by more than 0.01.
        if (lastPoint_ < kDialStart || std::fabs(lastPoint_ - end) > kSameAngle) start = kDialStart;
        path.addArc(center, kDialRadius, start, end, kit::ArcDirection::Clockwise);
        lastPoint_ = end;
    } else {
        // 350 and above sweep the whole dial and leave lastPoint_ as it was.
        path.addArc(center, kDialRadius, kDialStart, kDialEnd, kit::ArcDirection::Clockwise);
    }
    sweep.path = std::move(path);

    // The dot joins the view only here, so it shows once an "aqi" value has arrived.
    addSubview(circleView_);
    circleView_->layer()->addAnimation(sweep, "");
}
