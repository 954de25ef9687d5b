// Draws the account screens' pictures into resources/images/ (at twice their size in points, as
// "name@2x.png"). Run once by hand when the artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_account_images resources/tools/nb_account_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_account_images resources/images
#include <cairo.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kScale = 2;
constexpr double kPi = 3.14159265358979323846;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The wide submit button behind a white title: the app's blue, a little lighter at the top.
bool submitButton(const std::string& folder) {
    constexpr double width = 280;
    constexpr double height = 40;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(width * kScale), int(height * kScale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0x6a / 255.0, 0x84 / 255.0, 0xc6 / 255.0);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0x55 / 255.0, 0x6f / 255.0, 0xb5 / 255.0);
    roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 6);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_source_rgba(cr, 0x3f / 255.0, 0x56 / 255.0, 0x95 / 255.0, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    const std::string path = folder + "/提交按钮@2x.png";
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    return submitButton(argv[1]) ? 0 : 1;
}
