#include <algorithm>
#include <cmath>

#include "app/views/UILabel+TextFont.h"
#include "kit/ui/Font.h"

namespace {

constexpr double kMaxWidth = 200;
constexpr double kMaxHeight = 300;

}  // namespace

std::shared_ptr<kit::Label> TextFont::createLabelWithPoint_text_fontSzie(kit::Point origin,
                                                                         const std::string& text,
                                                                         double fontSize) {
    const kit::Font font = kit::Font::boldSystemFont(fontSize);
    kit::Size size;
    if (!text.empty()) {
        size = font.measure(text, kMaxWidth, kit::TextWrap::Words);
        // Within the height limit only whole lines count, as text measured in a box does, and
        // the width is that of the lines kept, not of the lines cut off below them.
        const double lineHeight = font.lineHeight();
        if (size.height > kMaxHeight && lineHeight > 0) {
            const int fitting = static_cast<int>(std::floor(kMaxHeight / lineHeight));
            if (fitting > 0) {
                size = font.layout(text, kMaxWidth, kit::LineBreakMode::WordWrap, fitting).size;
            } else {
                size.height = 0;
            }
        }
    }
    auto label = std::make_shared<kit::Label>(kit::Rect{origin, size});
    label->setBackgroundColor(kit::Color::clear());
    label->setFont(font);
    label->setTextColor(kit::Color::whiteColor());
    label->setText(text);
    return label;
}
