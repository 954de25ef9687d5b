// Draws the payment screens' row marks into resources/images/ (22 x 22 points, written at twice
// that size as "name@2x.png"): an open ring for a row that is not chosen, a filled ring with a
// tick for the chosen one. Run once by hand when the artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_pay_images resources/tools/nb_pay_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_pay_images resources/images
#include <cairo.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kScale = 2;
constexpr double kSize = 22;
constexpr double kPi = 3.14159265358979323846;

bool write(const std::string& folder, const std::string& name, bool chosen) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kSize * kScale), int(kSize * kScale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double centre = kSize / 2;
    cairo_arc(cr, centre, centre, centre - 1.5, 0, 2 * kPi);
    if (chosen) {
        cairo_set_source_rgb(cr, 0x55 / 255.0, 0x6f / 255.0, 0xb5 / 255.0);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.2);
        cairo_move_to(cr, 6, 11.5);
        cairo_line_to(cr, 9.5, 15);
        cairo_line_to(cr, 16, 7.5);
        cairo_stroke(cr);
    } else {
        cairo_set_source_rgb(cr, 0xa6 / 255.0, 0xa6 / 255.0, 0xa6 / 255.0);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    const std::string path = folder + "/" + name + "@2x.png";
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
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
