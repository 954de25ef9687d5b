#pragma once
// A text field with a red placeholder and its content centred vertically.
#include "kit/ui/TextField.h"

class TWTextField : public kit::TextField {
public:
    explicit TWTextField(const kit::Rect& frame);
};
