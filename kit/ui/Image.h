#pragma once
// A picture from the application package, shared, and decoded when it is first drawn.
//
// Image::named("start") looks for, in this order, "start@2x.png" (scale 2), "start.png", then a
// file named exactly "start"; a name with an extension ("返回按钮.png") looks for
// "返回按钮@2x.png" and then the name itself. A picture that cannot be found or decoded is still
// an Image: it keeps its name, answers isMissing(), has size zero and no surface, so the renderer
// can draw it as a labelled box. Only PNG files decode. Main thread only.
//
// Finding a picture reads its file's header only (its size, and whether it is a PNG at all); the
// pixels are decoded on the first call of surface(). Decoded pictures beyond a few megabytes
// together (two full-screen pictures) give back their pixels, the longest undrawn first, and
// decode again when next drawn.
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
    bool isMissing() const { return file_.empty(); }
    // Size in points: pixels divided by the scale.
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The decoded pixels (ARGB32 or RGB24) for drawing, decoded now when they are not kept;
    // nullptr for a missing image or one whose file no longer decodes. Owned by the image, valid
    // until another image's pixels are decoded.
    cairo_surface_t* surface() const;

private:
    Image(std::string name, std::filesystem::path file, int pixelWidth, int pixelHeight,
          double scale);
    static std::shared_ptr<Image> load(std::string name, const std::filesystem::path& file,
                                       double scale);
    void release() const;

    std::string name_;
    // Empty for a missing image.
    std::filesystem::path file_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    double scale_;
    mutable cairo_surface_t* surface_ = nullptr;
    friend class DecodedImages;
};

}  // namespace kit
