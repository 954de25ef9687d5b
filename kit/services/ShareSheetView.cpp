/*
 * Builds the share sheet's whole view tree in the constructor: a dimmed view over the given bounds
 * holding a white panel pinned to the bottom edge, with a title label, a grid of platform buttons
 * and a cancel button below a one-point line. Every button acts on ShareService::shared(), not on
 * whichever service made the view. Touches that reach the dimmed view itself cancel the sheet,
 * while the panel keeps its own.
 */
#include "kit/services/ShareSheetView.h"

#include <string>

#include "kit/ui/Label.h"

namespace kit {

namespace {

// Layout in points: panel margins and column gaps, the title strip, button height, the gap between
// rows, and the cancel strip.
constexpr double kMargin = 12;
constexpr double kTitleHeight = 40;
constexpr double kButtonHeight = 56;
constexpr double kGap = 10;
constexpr double kCancelHeight = 48;

// The panel keeps the touches that miss its buttons, so they do not reach the dimmed part.
class Panel : public View {
public:
    using View::View;
    // Taking every touch phase keeps taps between buttons from reaching
    // ShareSheetView::touchesEnded, which would cancel the sheet.
    void touchesBegan(const std::vector<Touch>&) override {}
    void touchesMoved(const std::vector<Touch>&) override {}
    void touchesEnded(const std::vector<Touch>&) override {}
    void touchesCancelled(const std::vector<Touch>&) override {}
};

const Color kText = Color::white(0.2);
const Color kButtonFill = Color::white(0.94);

}  // namespace

ShareSheetView::ShareSheetView(const Rect& bounds, const std::vector<SharePlatform>& platforms)
    : View(bounds) {
    setBackgroundColor(Color::black().withAlpha(kDimmingAlpha));
    setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);

    // Rows round up: 4 platforms give (4 + 2) / 3 = 2 rows, and no platform gives 0.
    const int rows = (static_cast<int>(platforms.size()) + kColumns - 1) / kColumns;
    // For 2 rows this is 40 + 2 × 66 + 12 + 48 = 232, so the panel's top sits 232 points above the
    // bottom edge.
    const double panelHeight =
        kTitleHeight + rows * (kButtonHeight + kGap) + kMargin + kCancelHeight;
    panel_ = std::make_shared<Panel>(
        Rect{0, bounds.size.height - panelHeight, bounds.size.width, panelHeight});
    panel_->setBackgroundColor(Color::whiteColor());
    panel_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                AutoresizingMask::FlexibleTopMargin);
    addSubview(panel_);

    auto title = std::make_shared<Label>(Rect{0, 0, bounds.size.width, kTitleHeight});
    title->setText(kTitle);
    title->setFont(Font::systemFont(15));
    title->setTextColor(Color::white(0.45));
    title->setTextAlignment(TextAlignment::Center);
    panel_->addSubview(title);

    // Three columns share four margins: a width of 320 gives (320 − 48) / 3 ≈ 90.67 per button.
    const double width = (bounds.size.width - kMargin * (kColumns + 1)) / kColumns;
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        const int column = static_cast<int>(i) % kColumns;
        const int row = static_cast<int>(i) / kColumns;
        // Buttons fill rows left to right; index 4 lands in column 1 of row 1, at x = 12 + 102.67
        // and y = 40 + 66.
        auto button = std::make_shared<Button>(Rect{kMargin + column * (width + kMargin),
                                                    kTitleHeight + row * (kButtonHeight + kGap),
                                                    width, kButtonHeight});
        button->setTitle(std::string(sharePlatformName(platforms[i])));
        button->setTitleColor(kText);
        button->titleLabel()->setFont(Font::systemFont(14));
        button->setBackgroundColor(kButtonFill);
        button->layer()->setCornerRadius(8);
        // Copied into the action by value, so each button selects its own platform.
        const SharePlatform platform = platforms[i];
        button->addAction([platform](Control&) { ShareService::shared().selectPlatform(platform); },
                          ControlEvent::TouchUpInside);
        panel_->addSubview(button);
        platformButtons_.push_back(std::move(button));
    }

    cancelButton_ = std::make_shared<Button>(
        Rect{0, panelHeight - kCancelHeight, bounds.size.width, kCancelHeight});
    cancelButton_->setTitle(std::string(kCancelTitle));
    cancelButton_->setTitleColor(kText);
    cancelButton_->titleLabel()->setFont(Font::systemFont(17));
    cancelButton_->setBackgroundColor(Color::whiteColor());
    cancelButton_->addAction([](Control&) { ShareService::shared().cancelSheet(); },
                             ControlEvent::TouchUpInside);
    panel_->addSubview(cancelButton_);
    auto line =
        std::make_shared<View>(Rect{0, panelHeight - kCancelHeight - 1, bounds.size.width, 1});
    line->setBackgroundColor(Color::white(0.85));
    panel_->addSubview(line);
}

void ShareSheetView::touchesEnded(const std::vector<Touch>&) {
    // With no sheet up, cancelSheet does nothing, so a touch ending after the sheet closed has no
    // effect.
    ShareService::shared().cancelSheet();
}

}  // namespace kit
