#pragma once
// The phone's screen: 320 x 568 points at two pixels per point, with a 20-point status bar
// whose style the screens set. Main thread only.
#include "kit/core/Geometry.h"

namespace kit {

enum class StatusBarStyle { Default, LightContent };

class Screen {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 568;
    static constexpr double kStatusBarHeight = 20;

    Screen() = delete;

    static Rect bounds() { return {0, 0, kWidth, kHeight}; }
    static double scale() { return 2; }

    static StatusBarStyle statusBarStyle();
    static void setStatusBarStyle(StatusBarStyle style);
    static bool isStatusBarHidden();
    static void setStatusBarHidden(bool hidden);
};

}  // namespace kit
