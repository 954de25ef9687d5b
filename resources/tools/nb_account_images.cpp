// Draws the account screens' pictures into resources/images/ (at twice their size in points, as
// "name@2x.png"). Run once by hand when the artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_account_images resources/tools/nb_account_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_account_images resources/images
#include "CairoPictures.h"

#include <cstdio>
#include <string>

namespace {

// The wide submit button behind a white title: the app's blue, a little lighter at the top.
bool submitButton(const std::string& folder) {
    constexpr double width = 280;
    constexpr double height = 40;
    return pictures::write(folder, "提交按钮", width, height, [](cairo_t* cr) {
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, height);
        const pictures::Rgb top = pictures::hex(0x6a84c6), bottom = pictures::hex(0x556fb5);
        cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
        cairo_pattern_add_color_stop_rgb(fill, 1, bottom.r, bottom.g, bottom.b);
        pictures::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 6);
        cairo_set_source(cr, fill);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(fill);
        pictures::source(cr, pictures::hex(0x3f5695));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    return submitButton(argv[1]) ? 0 : 1;
}
