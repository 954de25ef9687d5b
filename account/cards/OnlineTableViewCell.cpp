#include "account/cards/OnlineTableViewCell.h"

#include "app/store/Tools.h"
#include "kit/ui/Font.h"

OnlineTableViewCell::OnlineTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    setBackgroundColor(kit::Color::clear());
    contentView()->setBackgroundColor(kit::Color::clear());

    auto panel = std::make_shared<kit::View>(kit::Rect{15, 4, 290, 53});
    panel->setBackgroundColor(kit::Color::white(1, 0.08));
    panel->layer()->setCornerRadius(6);
    contentView()->addSubview(panel);

    cardName = std::make_shared<kit::Label>(kit::Rect{28, 8, 150, 22});
    cardName->setFont(kit::Font::boldSystemFont(16));
    cardName->setTextColor(kit::Color::whiteColor());
    amount = std::make_shared<kit::Label>(kit::Rect{170, 8, 125, 22});
    amount->setFont(kit::Font::boldSystemFont(16));
    amount->setTextColor(Tools::getColor("f5a623"));
    amount->setTextAlignment(kit::TextAlignment::Right);
    cardTitle = std::make_shared<kit::Label>(kit::Rect{28, 32, 267, 20});
    cardTitle->setFont(kit::Font::systemFont(13));
    cardTitle->setTextColor(Tools::getColor("c9d3df"));
    for (auto* label : {&cardName, &amount, &cardTitle}) {
        (*label)->setBackgroundColor(kit::Color::clear());
        contentView()->addSubview(*label);
    }
}
