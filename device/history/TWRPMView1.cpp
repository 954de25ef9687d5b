/*
 * Moves a dot picture to a track offset for a particle count. setInfo keeps the text and animates
 * to the number the text starts with. offsetForValue maps the count onto three equal stages of
 * Max_Radina, and the animation leaves the dot at its end position.
 */
#include "device/history/TWRPMView1.h"

#include <algorithm>
#include <cmath>

#include "kit/core/Log.h"
#include "kit/core/Value.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Image.h"

TWRPMView1::TWRPMView1(const kit::Rect& frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
    circleView = std::make_shared<kit::ImageView>(kit::Rect{1, 1, frame.width(), frame.height()});
    circleView->setImage(kit::Image::named("滑动点_03"));
}

void TWRPMView1::setInfo(std::string text) {
    info_ = std::move(text);
    animateCicleAlongPathWithRadian(static_cast<float>(kit::leadingDouble(info_)));
}

double TWRPMView1::offsetForValue(float value) const {
    const double third = Max_Radina / 3;
    const double v = std::isnan(value) ? 0 : value;
    // With Max_Radina 150 each stage is 50: 150000 gives 25, 600000 gives 83.3, 1000000 gives
    // 116.7, and negative or tiny counts give 3.
    if (v < 300000) return std::max(v / 300000 * third, static_cast<double>(Min_Radina));
    if (v < 750000) return third + (v - 300000) / 450000 * third;
    if (v < 1500000) return 2 * third + (v - 750000) / 750000 * third;
    return Max_Radina;
}

void TWRPMView1::animateCicleAlongPathWithRadian(float value) {
    const double offset = offsetForValue(value);
    kit::logf("weigth = %f, float f = %f ", offset, static_cast<double>(value));
    addSubview(circleView);
    kit::BasicAnimation animation("position");
    animation.fromValue = kit::Point{0, kDotY};
    animation.toValue = kit::Point{offset, kDotY};
    animation.duration = kAnimationDuration;
    animation.repeatCount = 1;
    animation.timingFunction = kit::TimingFunction(kit::TimingFunction::Name::EaseInEaseOut);
    // The animation is kept after it finishes so the dot stays at its offset; each new value
    // starts again from x 0.
    animation.removedOnCompletion = false;
    animation.fillMode = kit::FillMode::Forwards;
    circleView->layer()->addAnimation(animation, "position");
}
