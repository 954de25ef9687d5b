#pragma once
// A row of page dots. A tap on the left half goes one page back, on the right half one page on,
// and sends ValueChanged; setting the current page in code sends nothing.
#include "kit/ui/Control.h"

namespace kit {

class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 9;

    explicit PageControl(const Rect& frame = {});

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    // Kept within 0 ... numberOfPages - 1.
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) {
        hidesForSinglePage_ = hides;
        setNeedsDisplay();
    }
    Color pageIndicatorTintColor() const { return indicatorColor_; }
    void setPageIndicatorTintColor(Color color) {
        indicatorColor_ = color;
        setNeedsDisplay();
    }
    Color currentPageIndicatorTintColor() const { return currentIndicatorColor_; }
    void setCurrentPageIndicatorTintColor(Color color) {
        currentIndicatorColor_ = color;
        setNeedsDisplay();
    }

    // The dots to draw, centred in the bounds (none for a single page that hides).
    std::vector<Rect> dotRects() const;
    Size sizeForNumberOfPages(int pages) const;

    void touchesEnded(const std::vector<Touch>& touches) override;

private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
    bool hidesForSinglePage_ = false;
    Color indicatorColor_ = Color::white(1, 0.2);
    Color currentIndicatorColor_ = Color::whiteColor();
};

}  // namespace kit
