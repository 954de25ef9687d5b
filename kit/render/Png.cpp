#include "kit/render/Png.h"

#include <cairo.h>
#include <libdeflate.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kit::png {

namespace {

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

void put32(unsigned char* to, std::uint32_t value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

// One chunk: its length, type, data and the CRC of type and data.
bool writeChunk(std::FILE* file, const char* type, const unsigned char* data, std::size_t size) {
    unsigned char head[8];
    put32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    unsigned char tail[4];
    put32(tail, crc);
    return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, sizeof tail, file) == sizeof tail;
}

// The file: signature, IHDR, one IDAT holding the zlib stream of the rows (each with the filter
// byte None before it), IEND. False with `error` set when it cannot be written. With `reusable`
// set, `data` may be overwritten by the rows when they fit.
bool encode(std::FILE* file, unsigned char* data, int width, int height, int stride, bool alpha,
            bool reusable, const Settings& settings, std::string& error) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3) + 1;
    const std::size_t rawSize = rowBytes * static_cast<std::size_t>(height);
    // Row y of the output starts at y * rowBytes, never after row y of the surface, so writing it
    // in place only ever overwrites surface rows already read; the row being converted is copied
    // out first. rgbRow's spare byte must still fall inside the surface.
    const bool inPlace = reusable && !alpha && rowBytes < static_cast<std::size_t>(stride);
    std::unique_ptr<unsigned char[]> ownRaw;
    std::unique_ptr<std::uint32_t[]> source;
    if (inPlace) {
        source.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(width)]);
    } else {
        // Left uninitialised (only what is written becomes resident); one byte to spare for
        // rgbRow.
        ownRaw.reset(new (std::nothrow) unsigned char[rawSize + 1]);
    }
    unsigned char* const raw = inPlace ? data : ownRaw.get();
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(settings.level), libdeflate_free_compressor);
    if (!raw || (inPlace && !source) || !compressor) {
        error = "out of memory";
        return false;
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* row = raw + rowBytes * static_cast<std::size_t>(y);
        const auto* pixels =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        if (inPlace) {
            std::memcpy(source.get(), pixels, static_cast<std::size_t>(width) * 4);
            pixels = source.get();
        }
        row[0] = 0;  // filter None
        if (alpha) {
            straightRow(pixels, width, row + 1);
        } else {
            rgbRow(pixels, width, row + 1);
        }
    }
    source.reset();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    // Only the pages the compressed stream reaches become resident.
    std::unique_ptr<unsigned char[]> compressed(new (std::nothrow) unsigned char[bound]);
    if (!compressed) {
        error = "out of memory";
        return false;
    }
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), raw, rawSize, compressed.get(), bound);
    ownRaw.reset();
    if (size == 0 || size > 0x7fffffffu) {
        error = "the picture could not be compressed";
        return false;
    }
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char header[13];
    put32(header, static_cast<std::uint32_t>(width));
    put32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;                 // bits per component
    header[9] = alpha ? 6 : 2;     // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature ||
        !writeChunk(file, "IHDR", header, sizeof header) ||
        !writeChunk(file, "IDAT", compressed.get(), size) || !writeChunk(file, "IEND", nullptr, 0)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

Settings defaultSettings() { return {1}; }

bool write(cairo_surface_t* surface, const std::string& path, std::string& error,
           const Settings& settings, Pixels pixels) {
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
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool alpha = format == CAIRO_FORMAT_ARGB32 && !opaque(data, width, height, stride);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool written = encode(file, data, width, height, stride, alpha,
                          pixels == Pixels::MayBeOverwritten, settings, error);
    if (pixels == Pixels::MayBeOverwritten) cairo_surface_mark_dirty(surface);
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
