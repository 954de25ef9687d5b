/*
 * Builds a row for a card type in the online tab. The name and the right-aligned price share the
 * top line of the panel, and the short description runs below them across the panel's width.
 */
#include "account/cards/OnlineTableViewCell.h"

#include "account/cards/CardViews.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"

OnlineTableViewCell::OnlineTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    cardviews::setUpRow(*this, {15, 4, 290, 53});
    cardName =
        cardviews::label({28, 8, 150, 22}, kit::Font::boldSystemFont(16), kit::Color::whiteColor());
    // Right-aligned, the price ends at 170 + 125 = 295, inside the panel's right edge at 305.
    amount = cardviews::label({170, 8, 125, 22}, kit::Font::boldSystemFont(16),
                              Tools::getColor("f5a623"));
    amount->setTextAlignment(kit::TextAlignment::Right);
    cardTitle =
        cardviews::label({28, 32, 267, 20}, kit::Font::systemFont(13), Tools::getColor("c9d3df"));
    for (auto* label : {&cardName, &amount, &cardTitle}) contentView()->addSubview(*label);
}
