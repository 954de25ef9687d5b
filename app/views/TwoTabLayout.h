#pragma once
// The two-tab list layout of the message centre, the recharge centre and the orders: two tab buttons under the
// navigation bar, an underline under the chosen one, and a paged area of two 320-wide pages that
// a finger cannot scroll, so the pages change only through the tabs. A page control with two
// pages sits at the bottom of the screen.
//
// A screen with this layout derives from it, so the views are its outlets; it builds them with
// layoutTabs and says what each tab's touch does (chooseTab moves the underline and the pages).
// Main thread only.
#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

class TwoTabLayout {
public:
    static constexpr double kPageWidth = 320;
    // Under the status bar and the navigation bar.
    static constexpr double kTabsY = 64;
    static constexpr double kTabsHeight = 36;
    static constexpr double kPagesY = 104;
    static constexpr double kPageControlHeight = 20;
    static constexpr double kUnderlineDuration = 0.3;
    static constexpr kit::Rect kFirstUnderline{0, 100, 160, 4};
    static constexpr kit::Rect kSecondUnderline{159, 100, 161, 4};

    // Tab 0 or 1: the underline moves in a 0.3 s animation, the paged area to page `tab`
    // (animated or at once) and the page control follows.
    void chooseTab(int tab, kit::Animated scroll) const;
    // The page the paged area shows: 1 from x 320 on, else 0.
    int shownTab() const;
    // The frame of page 0 or 1 inside the paged area.
    kit::Rect pageFrame(int tab) const;

    std::shared_ptr<kit::Button> couponButton;
    std::shared_ptr<kit::Button> groupbuyButton;
    std::shared_ptr<kit::Label> slidLabel;
    std::shared_ptr<kit::ScrollView> nibScrollView;
    std::shared_ptr<kit::PageControl> pageControl;

protected:
    // Builds the views into `root` (a 320 x 568 screen view) with the two tab titles; `screen` is
    // the paged area's delegate.
    void layoutTabs(const std::shared_ptr<kit::View>& root, const std::string& firstTitle,
                    const std::string& secondTitle, std::weak_ptr<kit::ScrollViewDelegate> screen);
};
