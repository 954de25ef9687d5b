/*
 * Keeps a normal and a highlighted image and reports which one is shown and where; each setter
 * only marks the view for redrawing. Geometry comes from the image's point size and the view's
 * content mode.
 */
#include "kit/ui/ImageView.h"

namespace kit {

// Touches pass through by default.
ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView(Rect{}) {
    // A null image gives a zero-size frame.
    const Size size = image ? image->size() : Size{};
    setFrame({0, 0, size.width, size.height});
    setImage(std::move(image));
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

std::shared_ptr<Image> ImageView::currentImage() const {
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Rect ImageView::imageRect() const {
    auto image = currentImage();
    // A missing picture fills the whole bounds, because it has no size to place by the content
    // mode.
    if (!image || image->isMissing()) return bounds();
    return contentRect(contentMode(), bounds(), image->size());
}

// The proposed size is ignored; the answer is always the current image's own point size.
Size ImageView::sizeThatFits(Size) const {
    auto image = currentImage();
    return image ? image->size() : Size{};
}

}  // namespace kit
