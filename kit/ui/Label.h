#pragma once
// A label: text in one font and colour, aligned in its bounds and centred vertically, as the
// phone draws it. numberOfLines 1 (the default) keeps one line and cuts it by the line break
// mode; 0 wraps without limit; n wraps into at most n lines. Observers of the text are told of
// every set (the screens observe a button's title this way).
#include <optional>
#include <string>
#include <vector>

#include "kit/core/Observable.h"
#include "kit/ui/Font.h"
#include "kit/ui/View.h"

namespace kit {

enum class TextAlignment { Left, Center, Right };

// One line as drawn: its text and where it lies in the view's bounds (the rectangle's height
// is the font's line height; the baseline is at y + font.ascent()).
struct DrawnLine {
    std::string text;
    Rect rect;
};

// Lines of `layout` placed in `box`: aligned horizontally and centred vertically as a block.
std::vector<DrawnLine> placeLines(const TextLayout& layout, const Font& font, const Rect& box,
                                  TextAlignment alignment);

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_.get(); }
    void setText(std::string text);
    Observable<std::string>& textObservable() { return text_; }

    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    // Used while highlighted; without it the text colour stays.
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);

    // The colour the text is drawn in now.
    Color currentTextColor() const;

    // The text's size within `size` (a width of 0 means no limit), rounded up to whole points.
    Size sizeThatFits(Size size) const override;
    // The lines as drawn in the current bounds.
    std::vector<DrawnLine> drawnLines() const;

private:
    Observable<std::string> text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
};

}  // namespace kit
