/*
 * Builds the message centre's reusable row: a white card with rounded, clipped corners holding a
 * bold title, a right-aligned grey time, a hairline divider and a text of up to four lines. The
 * constructor builds every subview once, and reuse only changes their texts. layoutSubviews runs
 * on each layout pass and refits the text label's height to its current text, so a reused cell
 * never keeps the previous message's frame.
 */
#include "account/messages/TWMyMessageTableViewCell.h"

#include "app/store/Tools.h"
#include "kit/ui/Font.h"

#include <algorithm>

namespace {

// The text area in card coordinates, starting 6 points below the divider at y 40. Its 86-point
// height is the most the text label may take.
constexpr kit::Rect kContentBox{12, 46, 276, 86};

}  // namespace

// The reuse identifier is handed to the base class so that dequeueReusableCell with
// kReuseIdentifier finds this cell again.
TWMyMessageTableViewCell::TWMyMessageTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    setBackgroundColor(kit::Color::clear());
    contentView()->setBackgroundColor(kit::Color::clear());
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);

    // A card of 300 x 140 in the 320 x 156 row, the title and the time on its first line and
    // the text under them.
    card = std::make_shared<kit::View>(kit::Rect{10, 8, 300, 140});
    card->setBackgroundColor(kit::Color::whiteColor());
    card->layer()->setCornerRadius(6);
    card->setClipsToBounds(true);

    mainTitle = std::make_shared<kit::Label>(kit::Rect{12, 10, 160, 24});
    mainTitle->setFont(kit::Font::boldSystemFont(16));
    mainTitle->setTextColor(Tools::getColor("333333"));

    times = std::make_shared<kit::Label>(kit::Rect{172, 10, 116, 24});
    times->setFont(kit::Font::systemFont(12));
    times->setTextColor(Tools::getColor("808080"));
    times->setTextAlignment(kit::TextAlignment::Right);

    auto line = std::make_shared<kit::View>(kit::Rect{12, 40, 276, 0.5});
    line->setBackgroundColor(Tools::getColor("dddddd"));

    content = std::make_shared<kit::Label>(kContentBox);
    content->setFont(kit::Font::systemFont(14));
    content->setTextColor(Tools::getColor("555555"));
    content->setNumberOfLines(4);
    content->setLineBreakMode(kit::LineBreakMode::TruncateTail);

    card->addSubview(mainTitle);
    card->addSubview(times);
    card->addSubview(line);
    card->addSubview(content);
    contentView()->addSubview(card);
}

void TWMyMessageTableViewCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    // Asks for the text's size at the box's width and keeps the smaller height. A text that needs
    // 34 points gets a 276 x 34 frame at y 46; one that needs 120 is held to 86 and cut off by the
    // four-line, tail-truncated settings.
    const double height =
        std::min(kContentBox.height(), content->sizeThatFits({kContentBox.width(), 0}).height);
    content->setFrame({kContentBox.x(), kContentBox.y(), kContentBox.width(), height});
}
