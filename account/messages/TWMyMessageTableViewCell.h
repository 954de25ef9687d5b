#pragma once
// The message card of the message centre: a white card holding the message's title, its time
// and its text. No behaviour of its own and no selection highlight.
#include <memory>

#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

class TWMyMessageTableViewCell : public kit::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "idTableCell";
    static constexpr double kHeight = 156;

    TWMyMessageTableViewCell();

    // The text starts under the title, however short it is.
    void layoutSubviews() override;

    // Outlets.
    std::shared_ptr<kit::View> card;
    std::shared_ptr<kit::Label> mainTitle;
    std::shared_ptr<kit::Label> times;
    std::shared_ptr<kit::Label> content;
};
