#include "kit/ui/TableViewCell.h"

#include <algorithm>

#include "kit/ui/TableView.h"

namespace kit {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, TableView::kDefaultRowHeight}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(bounds())),
      textLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    setBackgroundColor(Color::whiteColor());
    addSubview(contentView_);
    contentView_->addSubview(imageView_);
    textLabel_->setFont(Font::systemFont(17));
    contentView_->addSubview(textLabel_);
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

TableView* TableViewCell::table() const {
    for (auto parent = superview(); parent; parent = parent->superview()) {
        if (auto* table = dynamic_cast<TableView*>(parent.get())) return table;
    }
    return nullptr;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_ && accessoryView_->superview().get() == this)
        accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

Rect TableViewCell::accessoryRect() const {
    if (accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None) return {};
    const Rect b = bounds();
    return {b.maxX() - kStandardAccessoryWidth, b.y(), kStandardAccessoryWidth, b.height()};
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ && backgroundView_->superview().get() == this)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
    selectedBackgroundView_ = std::move(view);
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
    const bool lit =
        (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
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
        accessoryWidth = f.width() + 15;
        accessoryView_->setFrame({b.maxX() - 15 - f.width(), b.y() + (b.height() - f.height()) / 2,
                                  f.width(), f.height()});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        accessoryWidth = kStandardAccessoryWidth;
    }
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) {
        // A selected background keeps the origin and width it was given when they differ from
        // the cell's, as screens shape it themselves; otherwise it fills the cell.
        Rect f = selectedBackgroundView_->frame();
        if (f.isEmpty()) f = b;
        selectedBackgroundView_->setFrame({f.x(), b.y(), f.width(), b.height()});
    }
    contentView_->setFrame({b.x(), b.y(), std::max(0.0, b.width() - accessoryWidth), b.height()});

    const Rect c = contentView_->bounds();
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
    const double width = std::max(0.0, c.width() - x - 15);
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, width, c.height()});
            break;
        case TableViewCellStyle::Subtitle: {
            const double top = textLabel_->font().lineHeight(),
                         bottom = detailTextLabel_->font().lineHeight();
            const double y = (c.height() - top - bottom) / 2;
            textLabel_->setFrame({x, y, width, top});
            detailTextLabel_->setFrame({x, y + top, width, bottom});
            break;
        }
        case TableViewCellStyle::Value1: {
            const double textWidth = std::min(width, textLabel_->sizeThatFits({}).width);
            textLabel_->setFrame({x, 0, textWidth, c.height()});
            detailTextLabel_->setFrame(
                {x + textWidth, 0, std::max(0.0, width - textWidth), c.height()});
            break;
        }
        case TableViewCellStyle::Value2: {
            textLabel_->setTextAlignment(TextAlignment::Right);
            textLabel_->setFrame({x, 0, std::min(width, 67.0), c.height()});
            detailTextLabel_->setFrame({x + 73, 0, std::max(0.0, width - 73), c.height()});
            break;
        }
    }
}

void TableViewCell::touchesBegan(const std::vector<Touch>& touches) {
    TableView* owner = table();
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
    setHighlighted(!touches.empty() && bounds().contains(touches.front().locationIn(*this)));
}

void TableViewCell::touchesEnded(const std::vector<Touch>& touches) {
    if (!tracking_) {
        View::touchesEnded(touches);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
    const bool inside = !touches.empty() && bounds().contains(touches.front().locationIn(*this));
    if (TableView* owner = table(); owner && inside) owner->userSelected(*this);
}

void TableViewCell::touchesCancelled(const std::vector<Touch>& touches) {
    if (!tracking_) {
        View::touchesCancelled(touches);
        return;
    }
    tracking_ = false;
    setHighlighted(false);
}

}  // namespace kit
