#pragma once
// The slider dot of the history screen: a small picture moved along a track of 150 points to
// where a particle count lies on the track's three stages (0 to 300000, to 750000, to 1500000).
// Main thread only.
#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

class TWRPMView1 : public kit::View {
public:
    // A clear view whose dot (the picture "滑动点_03") has the frame's size, at (1, 1).
    explicit TWRPMView1(const kit::Rect& frame);

    // Keeps the text and moves the dot to its number (the number the text starts with).
    void setInfo(std::string text);
    const std::string& info() const { return info_; }

    // Moves the dot from the track's start to the offset of `value` in one second, eased in and
    // out; the dot stays at the end.
    void animateCicleAlongPathWithRadian(float value);

    // The dot's offset along the track for a count: at least Min_Radina; a third of Max_Radina
    // per stage, reached at 300000, 750000 and 1500000. A value that is not a number counts as 0.
    double offsetForValue(float value) const;

    std::shared_ptr<kit::ImageView> circleView;
    // The track's length and the dot's smallest offset, in points.
    int Max_Radina = 150;
    int Min_Radina = 3;
    // Nothing fills these.
    std::shared_ptr<kit::Label> locationLabel;
    std::shared_ptr<kit::Label> pmLabel;
    std::shared_ptr<kit::Label> greadLabel;
    std::shared_ptr<kit::Label> timeLabel;

    static constexpr double kDotY = 5;
    static constexpr double kAnimationDuration = 1;

private:
    std::string info_;
};
