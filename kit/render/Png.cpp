#include "kit/render/Png.h"

#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kit::png {

namespace {

// Carries libpng's error text out of its error callback; libpng then unwinds to the setjmp.
struct ErrorState {
    char message[256] = "";
};

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "PNG error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// One row of an ARGB32 surface (premultiplied, native byte order) as straight RGBA bytes,
// rounding the way Bitmap::pixel reads it back.
void straightRow(const std::uint32_t* from, int width, unsigned char* to) {
    for (int x = 0; x < width; ++x, to += 4) {
        const std::uint32_t value = from[x];
        const std::uint32_t alpha = value >> 24;
        if (alpha == 255) {
            to[0] = static_cast<unsigned char>(value >> 16);
            to[1] = static_cast<unsigned char>(value >> 8);
            to[2] = static_cast<unsigned char>(value);
            to[3] = 255;
        } else if (alpha == 0) {
            std::memset(to, 0, 4);
        } else {
            to[0] = static_cast<unsigned char>((((value >> 16) & 0xff) * 255 + alpha / 2) / alpha);
            to[1] = static_cast<unsigned char>((((value >> 8) & 0xff) * 255 + alpha / 2) / alpha);
            to[2] = static_cast<unsigned char>(((value & 0xff) * 255 + alpha / 2) / alpha);
            to[3] = static_cast<unsigned char>(alpha);
        }
    }
}

// True when every pixel of an ARGB32 picture is opaque: it is then written without its alpha
// channel, a quarter fewer bytes to compress, and reads back the same.
bool opaque(const unsigned char* data, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + y * stride;
        // Two pixels at a time; every alpha byte must stay 0xff through the AND.
        std::uint64_t all = ~std::uint64_t{0};
        int x = 0;
        for (; x + 2 <= width; x += 2) {
            std::uint64_t pair;
            std::memcpy(&pair, row + 4 * x, sizeof pair);
            all &= pair;
        }
        if (x < width) {
            std::uint32_t last;
            std::memcpy(&last, row + 4 * x, sizeof last);
            all &= 0xffffffff00000000u | last;
        }
        if ((all & 0xff000000ff000000u) != 0xff000000ff000000u) return false;
    }
    return true;
}

// One row of an opaque ARGB32 or an RGB24 surface as RGB bytes. Each pixel is stored as four
// bytes R, G, B, 0 whose last byte the next pixel overwrites, so `to` has one byte to spare.
void rgbRow(const std::uint32_t* from, int width, unsigned char* to) {
    for (int x = 0; x < width; ++x, to += 3) {
        const std::uint32_t value = from[x];
        if constexpr (std::endian::native == std::endian::little) {
            // 0xAARRGGBB becomes the bytes RR GG BB 00 in memory.
            const std::uint32_t bytes = __builtin_bswap32(value << 8);
            std::memcpy(to, &bytes, sizeof bytes);
        } else {
            to[0] = static_cast<unsigned char>(value >> 16);
            to[1] = static_cast<unsigned char>(value >> 8);
            to[2] = static_cast<unsigned char>(value);
        }
    }
}

// The libpng part, kept free of C++ objects with destructors: a longjmp out of libpng skips
// them.
bool encode(std::FILE* file, const unsigned char* data, int width, int height, int stride,
            bool alpha, unsigned char* row, const Settings& settings, ErrorState& state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filter);
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, settings.strategy);
    // Fewer, larger IDAT chunks.
    png_set_compression_buffer_size(png, 1 << 16);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        if (alpha) {
            straightRow(pixels, width, row);
        } else {
            rgbRow(pixels, width, row);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Settings defaultSettings() { return {PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY}; }

bool write(cairo_surface_t* surface, const std::string& path, std::string& error,
           const Settings& settings) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        error = "not an image surface";
        return false;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        error = "unsupported pixel format";
        return false;
    }
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool alpha = format == CAIRO_FORMAT_ARGB32 && !opaque(data, width, height, stride);
    // One byte to spare for rgbRow.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * (alpha ? 4 : 3) + 1);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    ErrorState state;
    bool written = encode(file, data, width, height, stride, alpha, row.data(), settings, state);
    if (!written) error = state.message;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        if (written) error = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (!written) std::remove(path.c_str());
    return written;
}

}  // namespace kit::png
