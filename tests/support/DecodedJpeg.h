#pragma once
// For tests that check a JPEG file the code wrote: the file decoded to 8-bit RGB with libjpeg.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace nbtest {

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
    bool isRed(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
    bool isBlue(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] < 60 && p[1] < 60 && p[2] > 200;
    }

    // The picture in `path`; a file that is not a JPEG fails the calling test through libjpeg's
    // default error handler, which ends the process.
    static DecodedJpeg read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        jpeg_decompress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), bytes.size());
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        DecodedJpeg d{
            static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
        d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &d.rgb[static_cast<std::size_t>(info.output_scanline) * d.width * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return d;
    }
};

}  // namespace nbtest
