/*
 * Each factory makes a button with the given frame, styles it for the normal state (the third also
 * for the selected state), and moves the caller's action onto touch-up inside before returning the
 * shared button.
 */
#include "app/views/UIButton+Additions.h"

std::shared_ptr<kit::Button> ButtonAdditions::buttonWithFrame_title_titleColor_action(
    const kit::Rect& frame, const std::string& title, kit::Color titleColor,
    kit::Control::Action action) {
    auto button = std::make_shared<kit::Button>(frame, kit::ButtonType::System);
    button->setTitle(title, kit::ControlState::Normal);
    button->setTitleColor(titleColor, kit::ControlState::Normal);
    button->setBackgroundColor(kit::Color::clear());
    // Fully opaque, so only the clear background lets the parent show through.
    button->setAlpha(1);
    // The action is moved into the button, which keeps it from then on.
    button->addAction(std::move(action), kit::ControlEvent::TouchUpInside);
    return button;
}

std::shared_ptr<kit::Button> ButtonAdditions::buttonWithType_frame_title_backgroundImage_action(
    kit::ButtonType type, const kit::Rect& frame, const std::string& title,
    std::shared_ptr<kit::Image> backgroundImage, kit::Control::Action action) {
    auto button = std::make_shared<kit::Button>(frame, type);
    button->setTitle(title, kit::ControlState::Normal);
    button->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
    // The 10-point inset keeps the left-aligned title off the button's edge.
    button->setContentEdgeInsets({0, 10, 0, 0});
    button->setTintColor(kit::Color::rgba(0, 0, 1));
    button->setBackgroundImage(std::move(backgroundImage), kit::ControlState::Normal);
    button->addAction(std::move(action), kit::ControlEvent::TouchUpInside);
    return button;
}

std::shared_ptr<kit::Button> ButtonAdditions::buttonWithFrame_normalImage_selectedImage_action(
    const kit::Rect& frame, std::shared_ptr<kit::Image> normalImage,
    std::shared_ptr<kit::Image> selectedImage, kit::Control::Action action) {
    auto button = std::make_shared<kit::Button>(frame, kit::ButtonType::Custom);
    button->setBackgroundImage(std::move(normalImage), kit::ControlState::Normal);
    // The second image shows only while the button is in the selected state.
    button->setBackgroundImage(std::move(selectedImage), kit::ControlState::Selected);
    button->setTintColor(kit::Color::clear());
    button->addAction(std::move(action), kit::ControlEvent::TouchUpInside);
    return button;
}
