#include "kit/render/Jpeg.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include "kit/core/Log.h"
#include "kit/render/Bitmap.h"
#include "kit/store/Files.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace kit {

namespace {

// libjpeg's default error handler ends the process; this one jumps back to the encoder instead.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// The picture as rows of 8-bit RGB, composited over white.
std::vector<unsigned char> rgbRows(const Bitmap& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Bitmap::Pixel p = bitmap.pixel(x, y);
            auto over = [&](int c) {
                return static_cast<unsigned char>((c * p.alpha + 255 * (255 - p.alpha) + 127) /
                                                  255);
            };
            unsigned char* out = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            out[0] = over(p.red);
            out[1] = over(p.green);
            out[2] = over(p.blue);
        }
    }
    return rgb;
}

// Encodes into memory, so that a failure part-way never leaves a broken file behind. Kept free of
// C++ objects with destructors between setjmp and longjmp.
bool encode(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
            unsigned long* outSize, char* error) {
    jpeg_compress_struct info;
    ErrorManager manager;
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = onJpegError;
    if (setjmp(manager.jump)) {
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", manager.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb) +
                       static_cast<std::size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool writeJPEG(const Bitmap& bitmap, const std::string& path, double quality) {
    if (std::isnan(quality)) quality = 0;
    const int q =
        std::clamp(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), 1, 100);
    std::vector<unsigned char> rgb = rgbRows(bitmap);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX] = {};
    bool encoded = encode(rgb.data(), bitmap.width(), bitmap.height(), q, &data, &size, error);
    if (!encoded) {
        std::free(data);
        kit::logf("writeJPEG: cannot encode %s: %s", path.c_str(), error);
        return false;
    }
    // Replaced atomically (a failed write keeps the old file) and owner-only from the first byte:
    // the pictures the app writes live with its private data.
    std::error_code ec;
    const bool written = Files::writeAtomically(
        path, std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::free(data);
    if (!written) {
        kit::logf("writeJPEG: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

}  // namespace kit
