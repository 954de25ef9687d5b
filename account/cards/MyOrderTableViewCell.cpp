/*
 * Builds an order row out of five labels on the shared panel and four status buttons. Every view
 * is added once, in the constructor. clearStatus hides all four buttons until the controller shows
 * the ones the order's status calls for. Pay and cancel sit side by side, and the under-review and
 * paid marks take the same place as each other, since a row shows the pair or one mark, never
 * both.
 */
#include "account/cards/MyOrderTableViewCell.h"

#include "account/cards/CardViews.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"

namespace {

std::shared_ptr<kit::Button> makeButton(const kit::Rect& frame, const char* title,
                                        kit::Color background, kit::Color text) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(text);
    button->setBackgroundColor(background);
    button->titleLabel()->setFont(kit::Font::systemFont(14));
    button->layer()->setCornerRadius(4);
    return button;
}

}  // namespace

MyOrderTableViewCell::MyOrderTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    // A panel 122 high, starting at y 6, inside the 134-high row that the orders screen gives.
    cardviews::setUpRow(*this, {10, 6, 300, 122});

    const kit::Color light = Tools::getColor("c9d3df");
    const kit::Color white = kit::Color::whiteColor();
    orderId = cardviews::label({20, 12, 170, 22}, kit::Font::systemFont(14), white);
    creatTime = cardviews::label({190, 12, 112, 22}, kit::Font::systemFont(12), light);
    creatTime->setTextAlignment(kit::TextAlignment::Right);
    deviceName = cardviews::label({20, 40, 200, 24}, kit::Font::boldSystemFont(17), white);
    cardName = cardviews::label({20, 70, 140, 22}, kit::Font::systemFont(14), light);
    amount = cardviews::label({160, 70, 142, 22}, kit::Font::boldSystemFont(16),
                              Tools::getColor("f5a623"));
    amount->setTextAlignment(kit::TextAlignment::Right);

    // Pay spans x 150 to 220 and cancel spans 230 to 300. Both marks span 210 to 300, where the
    // cancel button would be.
    fuKuan = makeButton({150, 96, 70, 26}, "付款", Tools::getColor("556fb5"), white);
    cancelOrder = makeButton({230, 96, 70, 26}, "取消订单", kit::Color::white(1, 0.15), white);
    auditing =
        makeButton({210, 96, 90, 26}, "审核中", kit::Color::clear(), Tools::getColor("f5a623"));
    paid = makeButton({210, 96, 90, 26}, "已付款", kit::Color::clear(), Tools::getColor("7ed321"));
    // The two marks only show a state; taps go to the row.
    auditing->setUserInteractionEnabled(false);
    paid->setUserInteractionEnabled(false);

    for (const std::shared_ptr<kit::View>& view : std::initializer_list<std::shared_ptr<kit::View>>{
             orderId, creatTime, deviceName, cardName, amount, fuKuan, cancelOrder, auditing,
             paid}) {
        contentView()->addSubview(view);
    }
    // A new cell starts with no status shown, just like a reused one.
    clearStatus();
}

void MyOrderTableViewCell::clearStatus() {
    // Each button is left with tag 0 and no actions, until the controller's cell setup gives it
    // the row's tag and target.
    for (auto* button : {&fuKuan, &cancelOrder}) {
        (*button)->setHidden(true);
        (*button)->removeAllActions();
        (*button)->setTag(0);
    }
    auditing->setHidden(true);
    paid->setHidden(true);
}

void MyOrderTableViewCell::prepareForReuse() {
    kit::TableViewCell::prepareForReuse();
    // The base reset runs first, then the cell's own status views are cleared.
    clearStatus();
}
