#pragma once
// The look the rows of the service-card centre, the recharge centre and the orders share: a
// translucent rounded panel behind each row on the dark screen, and clear labels.
#include <memory>
#include <string>

#include "kit/ui/Font.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"

namespace cardviews {

// A clear label in a font and colour.
std::shared_ptr<kit::Label> label(const kit::Rect& frame, const kit::Font& font, kit::Color color,
                                  std::string text = {});

// A cell with no selection highlight, a clear background and the row's panel at `panel`.
void setUpRow(kit::TableViewCell& cell, const kit::Rect& panel);

}  // namespace cardviews
