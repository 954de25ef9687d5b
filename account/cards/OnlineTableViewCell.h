#pragma once
// A card type on sale in the recharge centre's online tab: its name, its price and its short
// description.
#include <memory>

#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

class OnlineTableViewCell : public kit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "idTableCell";

    OnlineTableViewCell();

    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardTitle;
};
