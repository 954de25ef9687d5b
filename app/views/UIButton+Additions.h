#pragma once
// Three button factories. Each runs `action` on touch-up inside; build it with kit::weakCall or
// a lambda holding a weak reference, so a screen that is gone is not called.
#include <memory>
#include <string>

#include "kit/ui/Button.h"
#include "kit/ui/Image.h"

struct ButtonAdditions {
    // A system button with a title in `titleColor`, clear background, fully opaque.
    static std::shared_ptr<kit::Button> buttonWithFrame_title_titleColor_action(
        const kit::Rect& frame, const std::string& title, kit::Color titleColor,
        kit::Control::Action action);
    // A button of `type` with a title, its content on the left with a 10-point inset, a blue
    // tint and a background image.
    static std::shared_ptr<kit::Button> buttonWithType_frame_title_backgroundImage_action(
        kit::ButtonType type, const kit::Rect& frame, const std::string& title,
        std::shared_ptr<kit::Image> backgroundImage, kit::Control::Action action);
    // A custom button with a background image for the normal and for the selected state and a
    // clear tint.
    static std::shared_ptr<kit::Button> buttonWithFrame_normalImage_selectedImage_action(
        const kit::Rect& frame, std::shared_ptr<kit::Image> normalImage,
        std::shared_ptr<kit::Image> selectedImage, kit::Control::Action action);
};
