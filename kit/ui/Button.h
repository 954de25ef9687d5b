#pragma once
// A button: a control with a title, a title colour, an image and a background image for each
// state. A state without its own value shows the value of the nearest state that has one:
// selected (when selected), highlighted (when highlighted), disabled (when disabled), then
// normal. The title shows in titleLabel, the image in imageView, side by side as one block
// placed by the content alignment inside the bounds less contentEdgeInsets, then each moved by
// its own edge insets; the background image fills the bounds.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Control.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit {

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    // The title set for exactly this state, if any.
    std::optional<std::string> title(ControlState state) const;
    std::string currentTitle() const;

    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    std::optional<Color> titleColor(ControlState state) const;
    Color currentTitleColor() const;

    void setImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> image(ControlState state) const;
    std::shared_ptr<Image> currentImage() const;

    void setBackgroundImage(std::shared_ptr<Image> image,
                            ControlState state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImage(ControlState state) const;
    std::shared_ptr<Image> currentBackgroundImage() const;

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets);

    // A glow under the finger while highlighted (drawn by the renderer).
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }
    // Title colour of system buttons without a colour of their own.
    Color tintColor() const { return tint_; }
    void setTintColor(Color color);

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

protected:
    void stateChanged() override;

private:
    template <typename T>
    static const T* lookup(const std::map<ControlState, T>& table, ControlState state);
    void refresh();
    Size imageSize() const;

    ButtonType type_;
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color> titleColors_;
    std::map<ControlState, std::shared_ptr<Image>> images_;
    std::map<ControlState, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
    bool showsTouch_ = false;
    Color tint_ = Color::rgba(0, 122.0 / 255, 1);
};

}  // namespace kit
