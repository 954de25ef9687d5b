#pragma once
// A picture from the application package, decoded once and shared.
//
// Image::named("start") looks for, in this order, "start@2x.png" (scale 2), "start.png", then a
// file named exactly "start"; a name with an extension ("返回按钮.png") looks for
// "返回按钮@2x.png" and then the name itself. A picture that cannot be found or decoded is still
// an Image: it keeps its name, answers isMissing(), has size zero and no surface, so the renderer
// can draw it as a labelled box. Only PNG files decode. Main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kit/core/Geometry.h"

struct _cairo_surface;
using cairo_surface_t = _cairo_surface;

namespace kit {

class Image {
public:
    // Never null; the same object for the same name.
    static std::shared_ptr<Image> named(std::string_view name);
    // A PNG file anywhere; a missing or broken file gives a missing image named after the path.
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path, double scale = 1);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const std::string& name() const { return name_; }
    bool isMissing() const { return surface_ == nullptr; }
    // Size in points: pixels divided by the scale.
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The decoded pixels (ARGB32) for drawing; nullptr for a missing image. Owned by the image.
    cairo_surface_t* surface() const { return surface_; }

private:
    Image(std::string name, cairo_surface_t* surface, double scale);
    static cairo_surface_t* decodePng(const std::filesystem::path& path);

    std::string name_;
    cairo_surface_t* surface_;
    double scale_;
};

}  // namespace kit
