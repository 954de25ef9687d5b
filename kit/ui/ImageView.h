#pragma once
// An image view: shows its image (or, while highlighted, its highlighted image) placed by its
// content mode. It does not take touches unless told to.
#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    // Sized to the image, at the origin.
    explicit ImageView(std::shared_ptr<Image> image);

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The image shown now (the highlighted one while highlighted, when there is one).
    std::shared_ptr<Image> currentImage() const;
    // Where the current image is drawn in the bounds.
    Rect imageRect() const;

    Size sizeThatFits(Size size) const override;

private:
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace kit
