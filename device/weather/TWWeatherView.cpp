/*
 * Builds the weather panel: a title, six bars tagged 10 to 15 with square markers and value labels
 * tagged 100 to 105, and the bar names, then observes ten keys of the shared model. Each change of
 * a row key removes that key's label and adds a new one, placed from the measured widths or right
 * edges of the labels before it. Each change of a bar key finds the bar and its value label by
 * tag, resizes the bar about its fixed lower edge and writes the text on the marker.
 */
#include "device/weather/TWWeatherView.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/Localization.h"
#include "app/views/UILabel+TextFont.h"
#include "kit/core/Value.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Target.h"

namespace {

constexpr double kRowFontSize = 15;
constexpr kit::Point kTitleOrigin{10, 20};
// Space between the texts of the top row.
constexpr double kRowGap = 10;
// Horizontal distance between the bars' centres; the first one is at x 30.
constexpr double kBarSpacing = 53;
constexpr double kFirstBarX = 30;
constexpr double kBarCornerRadius = 2;
constexpr double kNameFontSize = 11;

constexpr std::array<const char*, TWWeatherView::kBarCount> kBarNames = {"PM10", "PM2.5", "NO2",
                                                                         "SO2",  "O3",    "CO"};
// The model's keys of the bars, in the order of their tags.
constexpr std::array<std::string_view, TWWeatherView::kBarCount> kBarKeys = {"pm10", "pm25", "no2",
                                                                             "so2",  "o3",   "co"};

// None is written as "(null)", as the model writes missing values.
std::string textOf(const TWWeatherData::Text& value) { return value.value_or("(null)"); }

// A label not yet made counts as 0 wide.
double widthOf(const std::shared_ptr<kit::Label>& label) {
    return label ? label->frame().width() : 0;
}

}  // namespace

TWWeatherView::TWWeatherView(PassKey, const kit::Rect& frame) : kit::View(frame) {}

std::shared_ptr<TWWeatherView> TWWeatherView::initWithFrame(const kit::Rect& frame) {
    auto view = std::make_shared<TWWeatherView>(PassKey{}, frame);
    // The title sits at (10, 20); every row label takes its y.
    view->titleLabel_ = TextFont::createLabelWithPoint_text_fontSzie(
        kTitleOrigin, NBLocalizedString("CarAirQuality"), kRowFontSize);
    view->addSubview(view->titleLabel_);
    view->addKVO();
    view->showPM();
    return view;
}

void TWWeatherView::addKVO() {
    observations_.observe(
        {"wind", "weather", "temp", "humidity", "pm10", "pm25", "no2", "so2", "o3", "co"},
        [weak = kit::weakSelf(this)](std::string_view key, const TWWeatherData::Text& newValue) {
            if (auto self = weak.lock())
                self->observeValueForKeyPath_ofObject_change_context(key, newValue);
        });
}

void TWWeatherView::showPM() {
    for (int i = 0; i < kBarCount; ++i) {
        const double x = kFirstBarX + kBarSpacing * i;

        auto bar = std::make_shared<kit::View>();
        bar->setBackgroundColor(kit::Color::whiteColor());
        bar->layer()->setCornerRadius(kBarCornerRadius);
        bar->setClipsToBounds(false);
        bar->setBounds({0, 0, kBarWidth, kBarStartHeight});
        // The bar starts 5 pt high with its centre at y 167.5, so its lower edge is at 170 like
        // every later height.
        bar->setCenter({x, kBarBottom - kBarStartHeight / 2});
        bar->setTag(kFirstBarTag + i);

        // The marker stands on the bar's top edge and moves with it.
        auto marker = std::make_shared<kit::ImageView>(kit::Rect{5, -21, 21, 21});
        marker->setImage(kit::Image::named("正方形"));

        // In the marker's coordinates the 31 pt label runs from -5 to 26, so its centre matches
        // the 21 pt marker's centre.
        auto value = std::make_shared<kit::Label>(kit::Rect{-5, 0, 31, 17});
        // Tags 100 to 105, found again by changHeightWithTag_dict().
        value->setTag(kFirstBarTag + kValueLabelTagOffset + i);
        value->setBackgroundColor(kit::Color::clear());
        value->setLineBreakMode(kit::LineBreakMode::Clip);
        value->setFont(kit::Font::systemFont(kNameFontSize));
        value->setTextColor(kit::Color::whiteColor());
        value->setTextAlignment(kit::TextAlignment::Center);

        // Its centre is x - 0.5, about under the bar, and its top is 5 pt below the bars' lower
        // edge.
        auto name = std::make_shared<kit::Label>(kit::Rect{x - 18, 175, 35, 10});
        name->setText(kBarNames[i]);
        name->setFont(kit::Font::systemFont(kNameFontSize));
        name->setTextColor(kit::Color::whiteColor());
        name->setTextAlignment(kit::TextAlignment::Center);

        marker->addSubview(value);
        bar->addSubview(marker);
        addSubview(name);
        addSubview(bar);
    }
}

std::shared_ptr<kit::Label> TWWeatherView::replaceRowLabel(const std::shared_ptr<kit::Label>& old,
                                                           const std::string& text, double x) {
    // Removing the old label keeps one label per key in the row.
    if (old) old->removeFromSuperview();
    auto label =
        TextFont::createLabelWithPoint_text_fontSzie({x, titleLabel_->frame().y()}, text,
                                                      kRowFontSize);
    addSubview(label);
    return label;
}

void TWWeatherView::observeValueForKeyPath_ofObject_change_context(
    std::string_view keyPath, const TWWeatherData::Text& newValue) {
    if (newValue) height_ = newValue;
    const std::string text = textOf(newValue);
    if (keyPath == "temp") {
        // 20 pt past the title's width: a 100 pt wide title at x 10 puts the temperature at x 120,
        // 10 pt after its right edge.
        temp_ = replaceRowLabel(temp_, text + "°c", widthOf(titleLabel_) + 20);
    } else if (keyPath == "weather") {
        // Placed from widths alone, so it follows the temperature only when temp arrived first;
        // with no temp label it starts 30 pt past the title's width.
        weather_ = replaceRowLabel(weather_, text, widthOf(titleLabel_) + widthOf(temp_) + 30);
    } else if (keyPath == "wind") {
        // Without a weather label the wind starts at the row's left margin, x 10.
        const double x = weather_ ? weather_->frame().maxX() + kRowGap : kTitleOrigin.x;
        wind_ = replaceRowLabel(wind_, text, x);
    } else if (keyPath == "humidity") {
        const double x = wind_ ? wind_->frame().maxX() + kRowGap : kTitleOrigin.x;
        humidity_ = replaceRowLabel(humidity_, NBLocalizedString("Humidity") + text, x);
    } else {
        for (int i = 0; i < kBarCount; ++i) {
            if (keyPath == kBarKeys[i]) changHeightWithTag_dict(kFirstBarTag + i, height_);
        }
    }
}

void TWWeatherView::changHeightWithTag_dict(int tag, const TWWeatherData::Text& value) {
    const std::string text = textOf(value);
    // One point per 10 units: "80" gives 8 pt.
    double h = kit::floatValue(kit::Value(text)) / 10;
    // The bar stays between no height and the panel's top edge, whatever the value.
    if (!std::isfinite(h) || h < 0) h = h > 0 ? kBarBottom : 0;
    // "2500" gives 250 pt, capped at 170, so the bar's top reaches y 0.
    h = std::min(h, kBarBottom);
    if (auto bar = viewWithTag(tag)) {
        bar->setBounds({0, 0, kBarWidth, h});
        // tag * 53 - 500 equals 30 + 53 * (tag - 10): tag 10 gives 30 and tag 15 gives 295, the
        // same centres as showPM(); the y keeps the lower edge at 170.
        bar->setCenter({tag * kBarSpacing - 500, kBarBottom - h / 2});
    }
    // The marker shows the text, not the clamped height; a view under that tag that is not a label
    // is skipped.
    if (auto label = std::dynamic_pointer_cast<kit::Label>(viewWithTag(tag + kValueLabelTagOffset)))
        label->setText(text);
}
