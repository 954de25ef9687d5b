#pragma once
// A table row: a content view with a text label, a detail label (all styles but Default) and an
// image view, an accessory on the right (a standard type or a view of its own), and backgrounds
// for the normal and the selected state. Cells are reused by their reuse identifier:
// prepareForReuse runs when a queued cell is handed out again.
//
// The standard accessories are drawn as on the phone: the checkmark in the tint colour, the
// disclosure indicator as a grey chevron, the detail disclosure button as a tinted, circled "i"
// beside the chevron. The table it is in draws the separator line at the bottom of the cell (and,
// for the first row of a grouped section, at its top) over everything else in the cell.
#include <memory>
#include <string>

#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit {

class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark
};
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

enum class TableViewCellSeparator { None, Inset, FullWidth };

class TableViewCell : public View {
public:
    static constexpr double kStandardAccessoryWidth = 38;
    // The detail disclosure button is wider: the circled "i" and the chevron.
    static constexpr double kDetailAccessoryWidth = 65;
    // Where inset separators start, like the text of a cell without an image.
    static constexpr double kSeparatorInset = 15;
    static constexpr double kSeparatorThickness = 0.5;
    static constexpr Color kTintColor = Color::rgba(0, 122.0 / 255, 1);
    static constexpr Color kChevronColor = Color::rgba(199.0 / 255, 199.0 / 255, 204.0 / 255);

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    // Null for the Default style.
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the standard accessory when set.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    // Where the standard accessory is drawn (empty when there is none or a view takes its place).
    Rect accessoryRect() const;

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected, Animated animated = Animated::No);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, Animated animated = Animated::No);

    virtual void prepareForReuse();
    void layoutSubviews() override;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

private:
    friend class TableView;

    TableView* table() const;
    void updateHighlightViews();
    void updateStandardAccessory();
    // Set by the table for the row the cell shows: the line at the bottom, and whether a
    // full-width line goes at the top as well.
    void setSeparators(TableViewCellSeparator bottom, bool top, Color color);

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    // Draws the standard accessory (shape layers); hidden when there is none.
    std::shared_ptr<View> standardAccessory_;
    std::shared_ptr<View> bottomSeparator_;
    std::shared_ptr<View> topSeparator_;
    TableViewCellSeparator bottomSeparatorKind_ = TableViewCellSeparator::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace kit
