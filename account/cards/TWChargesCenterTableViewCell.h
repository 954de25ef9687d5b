#pragma once
// A row of the service-card centre: the vehicle's name, what is left of its service card (a
// three-digit counter of uses or a countdown to the card's end, with the caption and the unit),
// or the free-service note, and the recharge button.
//
// The cell shows only what its current row gives it: showCounter and showCountdown replace a
// counter left from an earlier row, clearCounter removes it, and a cell handed out again loses its
// counter and its button's tag and action.
#include <memory>

#include "kit/core/Clock.h"
#include "kit/ui/Button.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

class TWChargesCenterTableViewCell : public kit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "idTableCell";
    static constexpr kit::Rect kCounterFrame{228, 44, 50, 25};
    // The countdown is three times as wide as the counter; it ends inside the row.
    static constexpr kit::Rect kCountdownFrame{140, 44, 150, 25};

    TWChargesCenterTableViewCell();

    void showCounter(int value);
    void showCountdown(kit::TimePoint target);
    void clearCounter();

    void prepareForReuse() override;

    std::shared_ptr<kit::Label> carNumber;
    std::shared_ptr<kit::Label> modelLabel;
    std::shared_ptr<kit::Label> modelLabelT;
    std::shared_ptr<kit::Label> freeLabel;
    std::shared_ptr<kit::Button> buttonCherges;
    // The counter the row shows now, if any.
    std::shared_ptr<kit::FlipCounter> counter;
    std::shared_ptr<kit::FlipCountdown> countdown;
};
