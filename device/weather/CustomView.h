#pragma once
// A view that draws a white circle outline, 1 pt wide, of radius 30 around the centre of its
// bounds, and fills nothing (the history screen's layout holds one).
#include "kit/ui/View.h"

class CustomView : public kit::View {
public:
    static constexpr double kRadius = 30;
    static constexpr double kLineWidth = 1;

    explicit CustomView(const kit::Rect& frame = {}) : kit::View(frame) {}

    void drawRect(const kit::Rect& rect) override;
};
