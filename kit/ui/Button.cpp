/*
 * Keeps per-state tables of title, title colour, image and background image and resolves the value
 * for the control's current state through lookup. refresh pushes the resolved title, colour and
 * image into the label and image view, and every setter, tint change and state change ends in it.
 * refresh only marks layout and display as needed; layoutSubviews then sizes the image and title
 * and places them side by side inside the content rect. sizeThatFits measures the same pieces but
 * leaves out the title and image edge insets.
 */
#include "kit/ui/Button.h"

#include <algorithm>

namespace kit {

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Runs once here so the label and image view start with the values resolved for the initial
    // state, which is Normal with the defaults Control gives.
    refresh();
}

// Resolves a value for a combined state: the exact key first, then the single-flag entries
// Selected, Highlighted and Disabled in that order for flags the state has, then Normal; nullptr
// when none match. For Selected|Highlighted with only Highlighted and Normal set, the exact and
// Selected lookups miss and the Highlighted entry wins. The pointer points into the map, so it is
// only good until that map changes.
template <typename T>
const T* Button::lookup(const std::map<ControlState, T>& table, ControlState state) {
    auto find = [&](ControlState s) -> const T* {
        auto it = table.find(s);
        return it == table.end() ? nullptr : &it->second;
    };
    if (const T* exact = find(state)) return exact;
    if (contains(state, ControlState::Selected)) {
        if (const T* selected = find(ControlState::Selected)) return selected;
    }
    if (contains(state, ControlState::Highlighted)) {
        if (const T* highlighted = find(ControlState::Highlighted)) return highlighted;
    }
    if (contains(state, ControlState::Disabled)) {
        if (const T* disabled = find(ControlState::Disabled)) return disabled;
    }
    return find(ControlState::Normal);
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    // A nullopt removes the entry for this state, so the state falls back through lookup instead
    // of showing an empty title.
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    refresh();
}

std::optional<std::string> Button::title(ControlState state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string Button::currentTitle() const {
    // Empty when no entry matches, Normal included.
    const std::string* title = lookup(titles_, state());
    return title ? *title : std::string();
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refresh();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    auto it = titleColors_.find(state);
    return it == titleColors_.end() ? std::nullopt : std::optional<Color>(it->second);
}

Color Button::currentTitleColor() const {
    if (const Color* color = lookup(titleColors_, state())) return *color;
    // With no matching colour, a System button uses the tint while enabled and Color::white(0.5)
    // while disabled; a Custom button uses Color::whiteColor().
    if (type_ == ButtonType::System) return isEnabled() ? tint_ : Color::white(0.5);
    return Color::whiteColor();
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
    // A null image erases the entry instead of being stored, so it cannot mask the image of a
    // state further down the lookup order.
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refresh();
}

std::shared_ptr<Image> Button::image(ControlState state) const {
    auto it = images_.find(state);
    return it == images_.end() ? nullptr : it->second;
}

std::shared_ptr<Image> Button::currentImage() const {
    const auto* image = lookup(images_, state());
    return image ? *image : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state) {
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    refresh();
}

std::shared_ptr<Image> Button::backgroundImage(ControlState state) const {
    auto it = backgroundImages_.find(state);
    return it == backgroundImages_.end() ? nullptr : it->second;
}

std::shared_ptr<Image> Button::currentBackgroundImage() const {
    const auto* image = lookup(backgroundImages_, state());
    return image ? *image : nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    // Insets change only frames, so layout is redone but the resolved content is left as it is.
    contentInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setTintColor(Color color) {
    // Goes through refresh because the tint feeds currentTitleColor for System buttons.
    tint_ = color;
    refresh();
}

// Called by Control after enabled, selected or highlighted changes, so the shown title, colour and
// image follow the new state.
void Button::stateChanged() { refresh(); }

void Button::refresh() {
    // The label's text is set only when it changes, so observers of the title hear of changes.
    const std::string title = currentTitle();
    if (titleLabel_->text() != title) titleLabel_->setText(title);
    titleLabel_->setTextColor(currentTitleColor());
    // Only the title, its colour and the image go to subviews here; the background image is not
    // pushed to any subview.
    imageView_->setImage(currentImage());
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::imageSize() const {
    auto image = currentImage();
    // A missing image counts as zero size, so it neither widens the button nor pushes the title
    // aside.
    return image && !image->isMissing() ? image->size() : Size{};
}

// The proposed size is ignored. A title of 60x18, an image of 20x20 and content insets of 5 on
// each side give 90x30.
Size Button::sizeThatFits(Size) const {
    const Size title = titleLabel_->sizeThatFits({0, 0});
    const Size image = imageSize();
    return {title.width + image.width + contentInsets_.left + contentInsets_.right,
            std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
    const Rect b = bounds();
    // The bounds less the content insets, clamped at zero width and height when the insets are
    // larger than the bounds.
    const Rect content(b.x() + contentInsets_.left, b.y() + contentInsets_.top,
                       std::max(0.0, b.width() - contentInsets_.left - contentInsets_.right),
                       std::max(0.0, b.height() - contentInsets_.top - contentInsets_.bottom));
    auto image = currentImage();
    Size imageSz = imageSize();
    if (image && image->isMissing() && currentTitle().empty())
        imageSz = content.size;  // room for the box
    Size titleSz = currentTitle().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
    // The title is narrowed to what the image leaves of the content width, so the pair stays
    // within the content unless the image alone is wider.
    titleSz.width = std::min(titleSz.width, std::max(0.0, content.width() - imageSz.width));
    // Fill stretches both heights to the content; widths keep their fitted values.
    if (contentVerticalAlignment() == ContentVerticalAlignment::Fill) {
        imageSz.height = content.height();
        titleSz.height = content.height();
    }
    const double total = imageSz.width + titleSz.width;
    double x = content.x();
    // Fill places the block like Center. With content x 10, width 100 and a block 70 wide, Left
    // puts it at 10, Center at 25 and Right at 40.
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Left:
            break;
        case ContentHorizontalAlignment::Right:
            x = content.maxX() - total;
            break;
        case ContentHorizontalAlignment::Center:
        case ContentHorizontalAlignment::Fill:
            x = content.x() + (content.width() - total) / 2;
            break;
    }
    // Top and Fill pin to the content top; with Fill the height already equals the content height,
    // so the element covers it.
    auto yFor = [&](double height) {
        switch (contentVerticalAlignment()) {
            case ContentVerticalAlignment::Top:
            case ContentVerticalAlignment::Fill:
                return content.y();
            case ContentVerticalAlignment::Bottom:
                return content.maxY() - height;
            case ContentVerticalAlignment::Center:
                break;
        }
        return content.y() + (content.height() - height) / 2;
    };
    // Edge insets move an element: by half their difference when centred, fully at an edge.
    auto shift = [&](const EdgeInsets& insets) {
        double dx = 0, dy = 0;
        // Fill counts as centred on both axes here. Centred with left 10 and right 4 gives dx 3;
        // Left alignment with left 4 gives dx 4.
        switch (contentHorizontalAlignment()) {
            case ContentHorizontalAlignment::Left:
                dx = insets.left;
                break;
            case ContentHorizontalAlignment::Right:
                dx = -insets.right;
                break;
            default:
                dx = (insets.left - insets.right) / 2;
                break;
        }
        switch (contentVerticalAlignment()) {
            case ContentVerticalAlignment::Top:
                dy = insets.top;
                break;
            case ContentVerticalAlignment::Bottom:
                dy = -insets.bottom;
                break;
            default:
                dy = (insets.top - insets.bottom) / 2;
                break;
        }
        return Point{dx, dy};
    };
    // Edge insets only move the frames; they change neither sizes nor the space the block takes,
    // so they can push an element out of the content or over the other.
    const Point imageShift = shift(imageInsets_), titleShift = shift(titleInsets_);
    imageView_->setFrame(
        {x + imageShift.x, yFor(imageSz.height) + imageShift.y, imageSz.width, imageSz.height});
    titleLabel_->setFrame({x + imageSz.width + titleShift.x, yFor(titleSz.height) + titleShift.y,
                           titleSz.width, titleSz.height});
    // Without an image, imageSz is zero, so the hidden image view takes no width in the frames
    // above.
    imageView_->setHidden(!image);
    // The label hides when the resolved title is empty, in which case its width was already set to
    // zero.
    titleLabel_->setHidden(currentTitle().empty());
}

}  // namespace kit
