/*
 * Lays out a row of the service-card centre and manages the single counter view the row may show.
 * A row calls showCounter for a times card, showCountdown for a period card, or clearCounter for
 * the free service. showCounter and showCountdown clear first, so a counter and a countdown are
 * never present together, and each moves the unit label to the right of the new view.
 */
#include "account/cards/TWChargesCenterTableViewCell.h"

#include "account/cards/CardViews.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"

TWChargesCenterTableViewCell::TWChargesCenterTableViewCell()
    : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    cardviews::setUpRow(*this, {10, 6, 300, 102});

    const kit::Color white = kit::Color::whiteColor();
    carNumber = cardviews::label({20, 12, 200, 26}, kit::Font::boldSystemFont(18), white);
    modelLabel =
        cardviews::label({20, 44, 118, 25}, kit::Font::systemFont(14), Tools::getColor("c9d3df"));
    modelLabelT =
        cardviews::label({292, 44, 18, 25}, kit::Font::systemFont(14), Tools::getColor("c9d3df"));
    freeLabel =
        cardviews::label({20, 44, 280, 25}, kit::Font::systemFont(14), Tools::getColor("c9d3df"));
    buttonCherges = std::make_shared<kit::Button>(kit::Rect{225, 76, 75, 26});
    buttonCherges->setBackgroundColor(Tools::getColor("556fb5"));
    buttonCherges->setTitleColor(white);
    buttonCherges->titleLabel()->setFont(kit::Font::systemFont(14));
    buttonCherges->layer()->setCornerRadius(4);
    for (const std::shared_ptr<kit::View>& view : std::initializer_list<std::shared_ptr<kit::View>>{
             carNumber, modelLabel, modelLabelT, freeLabel, buttonCherges}) {
        contentView()->addSubview(view);
    }
}

void TWChargesCenterTableViewCell::showCounter(int value) {
    clearCounter();
    // A counter of three digits. The unit label moves to x = 228 + 50 + 4 = 282, with a width of
    // 24.
    counter = std::make_shared<kit::FlipCounter>(kCounterFrame, 3);
    counter->setValue(value);
    modelLabelT->setFrame({kCounterFrame.maxX() + 4, 44, 24, 25});
    contentView()->addSubview(counter);
}

void TWChargesCenterTableViewCell::showCountdown(kit::TimePoint target) {
    clearCounter();
    countdown = std::make_shared<kit::FlipCountdown>(kCountdownFrame);
    countdown->setTargetDate(target);
    // The countdown ends at 140 + 150 = 290, so the unit label goes back to x 292 with width 18,
    // its place in the constructor.
    modelLabelT->setFrame({kCountdownFrame.maxX() + 2, 44, 18, 25});
    contentView()->addSubview(countdown);
}

// Does nothing harmful when no counter is shown. Afterwards both pointers are empty.
void TWChargesCenterTableViewCell::clearCounter() {
    if (counter) counter->removeFromSuperview();
    if (countdown) countdown->removeFromSuperview();
    counter.reset();
    countdown.reset();
}

// Dropping the tag and actions means a press on a reused cell cannot reach its earlier row before
// the new row sets them.
void TWChargesCenterTableViewCell::prepareForReuse() {
    kit::TableViewCell::prepareForReuse();
    clearCounter();
    buttonCherges->removeAllActions();
    buttonCherges->setTag(0);
}
