#pragma once
// The share sheet as the window shows it: the screen dimmed, and a panel rising from the bottom
// edge with a title, one button per platform offered (its name, three to a row) and a cancel
// button. A platform's button chooses it on the share service, the cancel button or a tap on the
// dimmed part cancels the sheet; the service then takes the view away. Made and shown by the
// share service (ShareService::showShareActionSheet) on the key window; main thread only.
#include <memory>
#include <vector>

#include "kit/services/ShareService.h"
#include "kit/ui/Button.h"
#include "kit/ui/View.h"

namespace kit {

class ShareSheetView : public View {
public:
    static constexpr const char* kTitle = "分享到";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr double kDimmingAlpha = 0.4;
    static constexpr int kColumns = 3;

    // Fills `bounds` (the window's) with the platforms' buttons in the order given.
    ShareSheetView(const Rect& bounds, const std::vector<SharePlatform>& platforms);

    // The panel at the bottom, holding the title and the buttons.
    const std::shared_ptr<View>& panel() const { return panel_; }
    // The platforms' buttons, in the sheet's order, and the cancel button.
    const std::vector<std::shared_ptr<Button>>& platformButtons() const { return platformButtons_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

    // A tap on the dimmed part cancels the sheet.
    void touchesBegan(const std::vector<Touch>&) override {}
    void touchesMoved(const std::vector<Touch>&) override {}
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>&) override {}

private:
    std::shared_ptr<View> panel_;
    std::vector<std::shared_ptr<Button>> platformButtons_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace kit
