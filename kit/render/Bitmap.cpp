/*
 * Wraps one Cairo ARGB32 image surface, owned by the Bitmap and released on destruction or on
 * move. readPNG decodes through Cairo and repaints into a fresh ARGB32 surface; the write paths
 * hand the surface to png::write, and pixel() reads one premultiplied word back and converts it to
 * straight colour. A moved-from Bitmap holds a null surface, for which width, height and pixel
 * answer zeros.
 */
#include "kit/render/Bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/core/Log.h"
#include "kit/render/Png.h"

namespace kit {

// Both sizes are raised to at least 1, so 0 by 5 gives 1 by 5.
Bitmap::Bitmap(int pixelWidth, int pixelHeight)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pixelWidth, 1),
                                          std::max(pixelHeight, 1))) {}

Bitmap::Bitmap(cairo_surface_t* adopted) : surface_(adopted) {}

Bitmap::~Bitmap() {
    if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(Bitmap&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    // Self-assignment is skipped, since destroying first would free the very surface being taken.
    if (this != &other) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
    }
    return *this;
}

std::optional<Bitmap> Bitmap::readPNG(const std::string& path) {
    cairo_surface_t* loaded = cairo_image_surface_create_from_png(path.c_str());
    cairo_status_t status = cairo_surface_status(loaded);
    // Cairo reports failure through the surface's status rather than null, so the failed surface
    // is destroyed here too.
    if (status != CAIRO_STATUS_SUCCESS) {
        kit::logf("Bitmap: cannot read PNG %s: %s", path.c_str(), cairo_status_to_string(status));
        cairo_surface_destroy(loaded);
        return std::nullopt;
    }
    // Pictures without alpha load as RGB24; converting keeps pixel() to one format.
    int w = cairo_image_surface_get_width(loaded);
    int h = cairo_image_surface_get_height(loaded);
    Bitmap bitmap(w, h);
    cairo_t* cr = cairo_create(bitmap.surface_);
    cairo_set_source_surface(cr, loaded, 0, 0);
    // SOURCE copies pixels as they are instead of blending them over the transparent target.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(loaded);
    return bitmap;
}

namespace {

bool writeSurface(cairo_surface_t* surface, const std::string& path, png::Pixels pixels) {
    if (!surface) return false;
    std::string error;
    if (!png::write(surface, path, error, png::defaultSettings(), pixels)) {
        kit::logf("Bitmap: cannot write PNG %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Bitmap::writePNG(const std::string& path) const& {
    return writeSurface(surface_, path, png::Pixels::Kept);
}

bool Bitmap::writePNG(const std::string& path) && {
    // Moving into a local leaves *this empty at once and destroys the surface when this call
    // returns, whether the write succeeds or not.
    Bitmap released(std::move(*this));
    return writeSurface(released.surface_, path, png::Pixels::MayBeOverwritten);
}

int Bitmap::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }

int Bitmap::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

Bitmap::Pixel Bitmap::pixel(int x, int y) const {
    // Bounds are checked before memory is read; an empty bitmap has width and height 0, so every
    // coordinate is outside it.
    if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return {};
    // Flushes pending drawing so the raw bytes read below are current.
    cairo_surface_flush(surface_);
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t value;
    // The word is read in native byte order, the order Cairo stores ARGB32 in, so alpha is its top
    // byte.
    std::memcpy(&value, row + 4 * x, sizeof value);
    auto a = static_cast<std::uint8_t>(value >> 24);
    if (a == 0) return {};
    // ARGB32 is premultiplied; undo it, rounding to the nearest step.
    auto straight = [a](std::uint32_t c) {
        // For example, a = 128 and c = 64 give (64 * 255 + 64) / 128 = 128; the min caps a result
        // that rounding pushes above 255.
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return {straight((value >> 16) & 0xff), straight((value >> 8) & 0xff), straight(value & 0xff),
            a};
}

}  // namespace kit
