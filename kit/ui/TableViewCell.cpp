/*
 * Builds a table row: a content view holding an image and one or two labels placed by the cell's
 * style, a standard accessory drawn from shape layers or a custom accessory view at the right, and
 * two hairline separator views that the owning table switches on through setSeparators. Setters
 * only store state and mark the cell for layout, and layoutSubviews recomputes every frame from
 * the bounds. Selection and highlight both feed updateHighlightViews, which creates a grey
 * selected background the first time one is needed. Touches are tracked from began to ended, and a
 * lift inside the bounds hands the cell to its table's userSelected.
 */
#include "kit/ui/TableViewCell.h"

#include <algorithm>
#include <numbers>

#include "kit/ui/Layer.h"
#include "kit/ui/TableView.h"

namespace kit {

namespace {

// The size of a standard accessory's drawing, right-aligned 15 points from the cell's edge and
// centred vertically.
Size accessoryGlyphSize(TableViewCellAccessoryType type) {
    // A zero size for None is what layoutSubviews uses to hide the standard accessory (glyph.width
    // <= 0).
    switch (type) {
        case TableViewCellAccessoryType::None:
            return {};
        case TableViewCellAccessoryType::Checkmark:
            return {14, 11};
        case TableViewCellAccessoryType::DisclosureIndicator:
            return {8, 13};
        case TableViewCellAccessoryType::DetailDisclosureButton:
            return {40, 22};
    }
    // Reached only for a value outside the named cases, and it hides the accessory in the same way
    // as None.
    return {};
}

// Each shape is an outline only: a clear fill with a rounded stroke of the given width.
std::shared_ptr<ShapeLayer> strokedShape(Path path, Color color, double width) {
    auto shape = ShapeLayer::create();
    shape->setPath(std::move(path));
    shape->setFillColor(Color::clear());
    shape->setStrokeColor(color);
    shape->setLineWidth(width);
    shape->setLineCap(LineCap::Round);
    shape->setLineJoin(LineJoin::Round);
    return shape;
}

// The chevron of the disclosure indicator, 8 x 13, with its left edge at x.
std::shared_ptr<ShapeLayer> chevron(double x, double y) {
    // The two strokes meet at x + 7, half of the 13-point height down, and each point sits 1 in so
    // the 2-point round stroke stays inside the 8 x 13 box.
    Path path;
    path.moveTo({x + 1, y + 1});
    path.lineTo({x + 7, y + 6.5});
    path.lineTo({x + 1, y + 12});
    return strokedShape(std::move(path), TableViewCell::kChevronColor, 2);
}

// The shape layers of a standard accessory, in the coordinates of its glyph size.
std::vector<std::shared_ptr<Layer>> accessoryShapes(TableViewCellAccessoryType type) {
    // Every call builds new layers; updateStandardAccessory installs them after removing the old
    // ones.
    std::vector<std::shared_ptr<Layer>> shapes;
    switch (type) {
        case TableViewCellAccessoryType::None:
            break;
        case TableViewCellAccessoryType::Checkmark: {
            Path tick;
            tick.moveTo({1, 5.5});
            tick.lineTo({5, 9.5});
            tick.lineTo({13, 1});
            shapes.push_back(strokedShape(std::move(tick), TableViewCell::kTintColor, 2));
            break;
        }
        case TableViewCellAccessoryType::DisclosureIndicator:
            shapes.push_back(chevron(0, 0));
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton: {
            Path ring;
            // In the 40 x 22 glyph, a ring of radius 10 centred at (11, 11) fills the left 22 x 22
            // square, and a stem and dot sit inside it.
            ring.addArc({11, 11}, 10, 0, 2 * std::numbers::pi, ArcDirection::Clockwise);
            ring.closeSubpath();
            shapes.push_back(strokedShape(std::move(ring), TableViewCell::kTintColor, 1));
            Path stem;
            stem.moveTo({11, 9.5});
            stem.lineTo({11, 16});
            shapes.push_back(strokedShape(std::move(stem), TableViewCell::kTintColor, 2));
            Path dot;
            dot.addArc({11, 6}, 1.25, 0, 2 * std::numbers::pi, ArcDirection::Clockwise);
            dot.closeSubpath();
            auto dotShape = ShapeLayer::create();
            dotShape->setPath(std::move(dot));
            dotShape->setFillColor(TableViewCell::kTintColor);
            shapes.push_back(dotShape);
            // 4.5 centres the 13-point chevron in the 22-point height ((22 - 13) / 2), putting its
            // tip at (39, 11), level with the ring's centre; 32 + 8 ends it at the glyph's
            // 40-point edge.
            shapes.push_back(chevron(32, 4.5));
            break;
        }
    }
    return shapes;
}

// Lines start hidden and ignore touches so taps fall through to the cell; setSeparators shows
// them.
std::shared_ptr<View> makeSeparator() {
    auto line = std::make_shared<View>();
    line->setUserInteractionEnabled(false);
    line->setHidden(true);
    return line;
}

}  // namespace

// The cell starts 320 wide and one default row (44) high, and the content view starts with those
// bounds.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, TableView::kDefaultRowHeight}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(bounds())),
      textLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()),
      standardAccessory_(std::make_shared<View>()),
      bottomSeparator_(makeSeparator()),
      topSeparator_(makeSeparator()) {
    setBackgroundColor(Color::whiteColor());
    addSubview(contentView_);
    standardAccessory_->setUserInteractionEnabled(false);
    standardAccessory_->setHidden(true);
    addSubview(standardAccessory_);
    addSubview(bottomSeparator_);
    addSubview(topSeparator_);
    contentView_->addSubview(imageView_);
    textLabel_->setFont(Font::systemFont(17));
    contentView_->addSubview(textLabel_);
    // Only the non-Default styles get a detail label, and the Subtitle, Value1 and Value2 branches
    // of layoutSubviews rely on it being there. Subtitle uses 12-point text in the default colour,
    // while Value1 and Value2 use 17-point grey, and Value1 also right-aligns it.
    if (style_ != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(
            Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        if (style_ != TableViewCellStyle::Subtitle)
            detailTextLabel_->setTextColor(Color::white(0.56));
        if (style_ == TableViewCellStyle::Value1)
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
}

// Searches every ancestor, not only the direct superview, and answers the nearest TableView. A
// cell outside any table gets null, so its touches go to View.
TableView* TableViewCell::table() const {
    for (auto parent = superview(); parent; parent = parent->superview()) {
        if (auto* table = dynamic_cast<TableView*>(parent.get())) return table;
    }
    return nullptr;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    // Shapes are rebuilt only when the type changes, but layout and display are marked every time.
    const bool changed = type != accessoryType_;
    accessoryType_ = type;
    if (changed) updateStandardAccessory();
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::updateStandardAccessory() {
    // Iterates over a copy, because removeFromSuperlayer changes the sublayer list.
    for (const auto& sublayer : std::vector(standardAccessory_->layer()->sublayers()))
        sublayer->removeFromSuperlayer();
    for (auto& shape : accessoryShapes(accessoryType_))
        standardAccessory_->layer()->addSublayer(std::move(shape));
}

// The bottom kind is kept for the inset in layoutSubviews, and the colour is set on both lines
// even when they are hidden.
void TableViewCell::setSeparators(TableViewCellSeparator bottom, bool top, Color color) {
    bottomSeparatorKind_ = bottom;
    bottomSeparator_->setHidden(bottom == TableViewCellSeparator::None);
    bottomSeparator_->setBackgroundColor(color);
    topSeparator_->setHidden(!top);
    topSeparator_->setBackgroundColor(color);
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // The old view is removed only while it is still this cell's subview, so a view already moved
    // elsewhere stays where it is.
    if (accessoryView_ && accessoryView_->superview().get() == this)
        accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

Rect TableViewCell::accessoryRect() const {
    // The space reserved at the right edge, full height, for a standard accessory; empty when a
    // custom view replaces it or the type is None.
    if (accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None) return {};
    const Rect b = bounds();
    const double width = accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton
                             ? kDetailAccessoryWidth
                             : kStandardAccessoryWidth;
    return {b.maxX() - width, b.y(), width, b.height()};
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ && backgroundView_->superview().get() == this)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 places the background behind every other subview.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
    selectedBackgroundView_ = std::move(view);
    // Placed above any background view and below the content view, so the labels draw over it.
    if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    updateHighlightViews();
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, Animated) {
    selected_ = selected;
    updateHighlightViews();
}

void TableViewCell::setHighlighted(bool highlighted, Animated) {
    highlighted_ = highlighted;
    updateHighlightViews();
}

void TableViewCell::updateHighlightViews() {
    // With selection style None the cell can be selected or highlighted but never lit.
    const bool lit =
        (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    // The default grey background is made once with the bounds of that moment, then only shown or
    // hidden.
    if (lit && !selectedBackgroundView_) {
        auto view = std::make_shared<View>(bounds());
        view->setBackgroundColor(Color::white(0.85));
        selectedBackgroundView_ = view;
        insertSubviewBelow(view, contentView_.get());
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!lit);
    textLabel_->setHighlighted(lit);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
    imageView_->setHighlighted(lit);
    setNeedsDisplay();
}

// Clears the touch tracking and both states so a dequeued cell shows no leftover highlight. Text,
// image and accessory are left as they were.
void TableViewCell::prepareForReuse() {
    tracking_ = false;
    selected_ = false;
    highlighted_ = false;
    updateHighlightViews();
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double accessoryWidth = 0;
    if (accessoryView_) {
        const Rect f = accessoryView_->frame();
        // A custom accessory keeps its size, 15 from the right edge and centred vertically. For
        // example, a 30-wide view in a 320 cell sits at x = 275 and leaves the content view 275
        // wide.
        accessoryWidth = f.width() + 15;
        accessoryView_->setFrame({b.maxX() - 15 - f.width(), b.y() + (b.height() - f.height()) / 2,
                                  f.width(), f.height()});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        accessoryWidth = accessoryRect().width();
    }
    const Size glyph = accessoryGlyphSize(accessoryType_);
    // Still framed while hidden, so it is in place when shown again.
    standardAccessory_->setHidden(accessoryView_ || glyph.width <= 0);
    standardAccessory_->setFrame({b.maxX() - 15 - glyph.width,
                                  b.y() + (b.height() - glyph.height) / 2, glyph.width,
                                  glyph.height});
    // The lines go over everything in the cell, the accessory included.
    const double inset =
        bottomSeparatorKind_ == TableViewCellSeparator::Inset ? kSeparatorInset : 0;
    // An Inset line starts kSeparatorInset in and still ends at the right edge; its width is
    // floored at 0 for narrow cells.
    bottomSeparator_->setFrame({b.x() + inset, b.maxY() - kSeparatorThickness,
                                std::max(0.0, b.width() - inset), kSeparatorThickness});
    topSeparator_->setFrame({b.x(), b.y(), b.width(), kSeparatorThickness});
    // This order puts the top line frontmost, then the bottom line, then the accessory.
    bringSubviewToFront(standardAccessory_.get());
    bringSubviewToFront(bottomSeparator_.get());
    bringSubviewToFront(topSeparator_.get());
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) {
        // A selected background keeps the origin and width it was given when they differ from
        // the cell's, as screens shape it themselves; otherwise it fills the cell.
        Rect f = selectedBackgroundView_->frame();
        // An empty frame falls back to the cell's bounds; the height always follows the cell.
        if (f.isEmpty()) f = b;
        selectedBackgroundView_->setFrame({f.x(), b.y(), f.width(), b.height()});
    }
    // The content view loses the accessory's width, floored at 0.
    contentView_->setFrame({b.x(), b.y(), std::max(0.0, b.width() - accessoryWidth), b.height()});

    const Rect c = contentView_->bounds();
    // A 15-point left margin. A missing image gets a square of 60% of the content height, 26.4 in
    // a 44 row, which pushes the text to x = 15 + 26.4 + 15 = 56.4.
    double x = 15;
    auto image = imageView_->image();
    if (image) {
        const Size size =
            image->isMissing() ? Size{c.height() * 0.6, c.height() * 0.6} : image->size();
        imageView_->setFrame({x, (c.height() - size.height) / 2, size.width, size.height});
        x += size.width + 15;
    } else {
        imageView_->setFrame({});
    }
    // The text width keeps a 15-point right margin and is floored at 0.
    const double width = std::max(0.0, c.width() - x - 15);
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, width, c.height()});
            break;
        case TableViewCellStyle::Subtitle: {
            // Without a subtitle the title stands alone, centred in the row, as on the phone.
            if (detailTextLabel_->text().empty()) {
                textLabel_->setFrame({x, 0, width, c.height()});
                // The empty subtitle collapses to zero height at the bottom edge.
                detailTextLabel_->setFrame({x, c.height(), width, 0});
                break;
            }
            const double top = textLabel_->font().lineHeight(),
                         bottom = detailTextLabel_->font().lineHeight();
            // Centres the title and subtitle as a pair. The top and bottom sizes are the two
            // fonts' line heights.
            const double y = (c.height() - top - bottom) / 2;
            textLabel_->setFrame({x, y, width, top});
            detailTextLabel_->setFrame({x, y + top, width, bottom});
            break;
        }
        case TableViewCellStyle::Value1: {
            // The title takes its natural width, capped at the available width, and the detail
            // takes what is left.
            const double textWidth = std::min(width, textLabel_->sizeThatFits({}).width);
            textLabel_->setFrame({x, 0, textWidth, c.height()});
            detailTextLabel_->setFrame(
                {x + textWidth, 0, std::max(0.0, width - textWidth), c.height()});
            break;
        }
        case TableViewCellStyle::Value2: {
            // The title is right-aligned in a 67-point column, and the detail starts 73 in, 6
            // points past it.
            textLabel_->setTextAlignment(TextAlignment::Right);
            textLabel_->setFrame({x, 0, std::min(width, 67.0), c.height()});
            detailTextLabel_->setFrame({x + 73, 0, std::max(0.0, width - 73), c.height()});
            break;
        }
    }
}

void TableViewCell::touchesBegan(const std::vector<Touch>& touches) {
    TableView* owner = table();
    // With no table, or with selection turned off, the touch goes on to View and the cell is not
    // tracked.
    if (!owner || !owner->allowsSelection()) {
        View::touchesBegan(touches);
        return;
    }
    tracking_ = true;
    setHighlighted(true);
}

void TableViewCell::touchesMoved(const std::vector<Touch>& touches) {
    if (!tracking_) {
        View::touchesMoved(touches);
        return;
    }
    // The highlight follows the first touch, on inside the bounds and off outside.
    setHighlighted(!touches.empty() && bounds().contains(touches.front().locationIn(*this)));
}

void TableViewCell::touchesEnded(const std::vector<Touch>& touches) {
    if (!tracking_) {
        View::touchesEnded(touches);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    // The highlight is cleared first; only a lift inside the bounds reaches the table's
    // userSelected, which does the selecting.
    const bool inside = !touches.empty() && bounds().contains(touches.front().locationIn(*this));
    if (TableView* owner = table(); owner && inside) owner->userSelected(*this);
}

void TableViewCell::touchesCancelled(const std::vector<Touch>& touches) {
    if (!tracking_) {
        View::touchesCancelled(touches);
        return;
    }
    // A cancelled touch drops the highlight and selects nothing.
    tracking_ = false;
    setHighlighted(false);
}

}  // namespace kit
