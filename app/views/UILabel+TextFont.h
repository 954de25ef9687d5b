#pragma once
// The label factory of the gauges and the weather panel.
#include <memory>
#include <string>

#include "kit/core/Geometry.h"
#include "kit/ui/Label.h"

struct TextFont {
    // A label at `origin` showing `text` in white bold system font of `fontSize` on a clear
    // background, as large as the text is when wrapped by words within 200 x 300 points
    // (0 x 0 for no text).
    static std::shared_ptr<kit::Label> createLabelWithPoint_text_fontSzie(kit::Point origin,
                                                                          const std::string& text,
                                                                          double fontSize);
};
