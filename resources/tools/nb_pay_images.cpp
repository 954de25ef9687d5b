// Draws the payment screens' row marks into resources/images/ (22 x 22 points, written at twice
// that size as "name@2x.png"): an open ring for a row that is not chosen, a filled ring with a
// tick for the chosen one. Run once by hand when the artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_pay_images resources/tools/nb_pay_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_pay_images resources/images
#include "CairoPictures.h"

#include <cstdio>
#include <string>

namespace {

constexpr double kSize = 22;

bool write(const std::string& folder, const std::string& name, bool chosen) {
    return pictures::write(folder, name, kSize, kSize, [chosen](cairo_t* cr) {
        const double centre = kSize / 2;
        cairo_arc(cr, centre, centre, centre - 1.5, 0, 2 * pictures::kPi);
        if (chosen) {
            pictures::source(cr, pictures::hex(0x556fb5));
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_set_line_width(cr, 2.2);
            cairo_move_to(cr, 6, 11.5);
            cairo_line_to(cr, 9.5, 15);
            cairo_line_to(cr, 16, 7.5);
            cairo_stroke(cr);
        } else {
            pictures::source(cr, pictures::hex(0xa6a6a6));
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGES_FOLDER\n", argv[0]);
        return 2;
    }
    const bool ok = write(argv[1], "确定选择_03", true) && write(argv[1], "支付选择_03", false);
    return ok ? 0 : 1;
}
