#pragma once
// An order in the orders screen: its number, time, vehicle, card and amount, and by its status the
// pay and cancel buttons (unpaid) or the under-review or paid mark.
//
// A cell handed out again shows none of the buttons and marks of its earlier row, and its buttons
// carry no tag or action until its new row gives them theirs.
#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

class MyOrderTableViewCell : public kit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "idTableCell";

    MyOrderTableViewCell();

    // Hides both buttons and both marks; the buttons lose their tag and actions.
    void clearStatus();
    void prepareForReuse() override;

    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> creatTime;
    std::shared_ptr<kit::Label> deviceName;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Button> fuKuan;
    std::shared_ptr<kit::Button> cancelOrder;
    std::shared_ptr<kit::Button> auditing;
    std::shared_ptr<kit::Button> paid;
};
