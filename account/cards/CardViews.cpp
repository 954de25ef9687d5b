/*
 * Gives the rows their shared look: label builds a clear label in a given font and colour, and
 * setUpRow readies a cell and puts its panel into the cell's content view.
 */
#include "account/cards/CardViews.h"

namespace cardviews {

std::shared_ptr<kit::Label> label(const kit::Rect& frame, const kit::Font& font, kit::Color color,
                                  std::string text) {
    auto made = std::make_shared<kit::Label>(frame);
    made->setFont(font);
    made->setTextColor(color);
    made->setBackgroundColor(kit::Color::clear());
    made->setText(std::move(text));
    return made;
}

void setUpRow(kit::TableViewCell& cell, const kit::Rect& panel) {
    cell.setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    cell.setBackgroundColor(kit::Color::clear());
    cell.contentView()->setBackgroundColor(kit::Color::clear());
    // Each cell calls this before adding its own labels, so those labels draw above the panel.
    auto back = std::make_shared<kit::View>(panel);
    back->setBackgroundColor(kit::Color::white(1, 0.08));
    back->layer()->setCornerRadius(6);
    cell.contentView()->addSubview(back);
}

}  // namespace cardviews
