#pragma once
// A meter: a fill that covers a share of the view given by its progress, from the bottom
// (vertical meters) or from the left (horizontal ones), over a track colour. The dashboard gives
// each meter a mask (a half disc) so that two meters make a ring. Progress is kept within 0 ... 1
// (anything else, NaN included, counts as 0 or 1); an animated change moves the fill over 0.5 s.
#include <memory>

#include "kit/ui/View.h"

namespace kit {

enum class MeterKind { Vertical, Horizontal };

class MeterView : public View {
public:
    static constexpr double kAnimationDuration = 0.5;

    explicit MeterView(const Rect& frame = {}, MeterKind kind = MeterKind::Vertical);

    MeterKind kind() const { return kind_; }
    double progress() const { return progress_; }
    void setProgress(double progress, Animated animated = Animated::No);
    Color fillColor() const { return fillLayer_->backgroundColor(); }
    void setFillColor(Color color) { fillLayer_->setBackgroundColor(color); }
    Color trackColor() const { return backgroundColor(); }
    void setTrackColor(Color color) { setBackgroundColor(color); }

    // The filled part, in the view's coordinates, and the layer that draws it.
    Rect fillRect() const;
    const std::shared_ptr<Layer>& fillLayer() const { return fillLayer_; }

protected:
    void boundsSizeChanged(Size oldSize) override;

private:
    MeterKind kind_;
    double progress_ = 0;
    std::shared_ptr<Layer> fillLayer_;
};

}  // namespace kit
