/*
 * Sets the placeholder colour and centres the content vertically once, at construction.
 */
#include "app/views/TWTextField.h"

TWTextField::TWTextField(const kit::Rect& frame) : kit::TextField(frame) {
    setPlaceholderColor(kit::Color::rgba(1, 0, 0));
    setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
}
