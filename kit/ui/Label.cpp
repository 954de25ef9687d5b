/*
 * Label's setters store a value and mark the view for display, and its layout code turns the text
 * into placed lines through the font's layout. placeLines is the shared step: it aligns each
 * laid-out line horizontally and centres the whole block vertically. drawnLines feeds it a layout
 * made for the current bounds, while sizeThatFits measures with word wrap.
 */
#include "kit/ui/Label.h"

#include <cmath>

namespace kit {

std::vector<DrawnLine> placeLines(const TextLayout& layout, const Font& font, const Rect& box,
                                  TextAlignment alignment) {
    std::vector<DrawnLine> lines;
    const double lineHeight = font.lineHeight();
    double y = box.y() + (box.height() - layout.size.height) / 2;
    for (const TextLine& line : layout.lines) {
        double x = box.x();
        if (alignment == TextAlignment::Center) x += (box.width() - line.width) / 2;
        if (alignment == TextAlignment::Right) x += box.width() - line.width;
        lines.push_back({line.text, {x, y, line.width, lineHeight}});
        y += lineHeight;
    }
    return lines;
}

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
    // Observers hear of every set, as before; the picture changes only with the text.
    const bool same = text == this->text();
    text_.set(std::move(text));
    if (!same) setNeedsDisplay();
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, which wraps without limit.
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

Color Label::currentTextColor() const {
    if (highlighted_ && highlightedTextColor_) return *highlightedTextColor_;
    return textColor_;
}

Size Label::sizeThatFits(Size size) const {
    if (text().empty()) return {0, 0};
    // One line is measured with no width limit, so it never wraps. Other counts wrap at the given
    // width, whatever the line break mode is.
    const TextLayout layout = font_.layout(text(), numberOfLines_ == 1 ? 0 : size.width,
                                           LineBreakMode::WordWrap, numberOfLines_);
    return {std::ceil(layout.size.width), std::ceil(layout.size.height)};
}

std::vector<DrawnLine> Label::drawnLines() const {
    if (text().empty()) return {};
    const Rect box = bounds();
    return placeLines(font_.layout(text(), box.width(), lineBreakMode_, numberOfLines_), font_, box,
                      alignment_);
}

}  // namespace kit
