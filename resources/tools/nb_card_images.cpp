// Draws the pictures of the service-card centre, the recharge centre and the orders into
// resources/images/ (at twice their size in points, as "name@2x.png"). Run once by hand when the
// artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_card_images resources/tools/nb_card_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_card_images resources/images
#include <cairo.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double kScale = 2;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb hex(unsigned value) {
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

void source(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

bool write(const std::string& folder, const std::string& name, double width, double height,
           const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(width * kScale), int(height * kScale));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
    draw(cr);
    cairo_destroy(cr);
    const std::string path = folder + "/" + name + "@2x.png";
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void verticalGradient(cairo_t* cr, double x, double y, double width, double height, Rgb top,
                      Rgb bottom) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y, 0, y + height);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;

    // The service-card list's background: the dashboard's navy with faint rings of moving air.
    ok &= write(folder, "背景_02", 320, 504, [](cairo_t* cr) {
        verticalGradient(cr, 0, 0, 320, 504, hex(0x26334a), hex(0x141a24));
        cairo_set_line_width(cr, 1);
        for (int k = 1; k <= 5; ++k) {
            source(cr, hex(0xffffff), 0.04);
            cairo_arc(cr, 300, 500, 55.0 * k, 0, 2 * kPi);
            cairo_stroke(cr);
        }
    });
    // The orders button's face: the app's blue, a little lighter at the top.
    ok &= write(folder, "我的订单_03", 280, 40, [](cairo_t* cr) {
        roundedRect(cr, 0.5, 0.5, 279, 39, 6);
        cairo_save(cr);
        cairo_clip(cr);
        verticalGradient(cr, 0, 0, 280, 40, hex(0x6a84c8), hex(0x4a62a6));
        cairo_restore(cr);
        roundedRect(cr, 0.5, 0.5, 279, 39, 6);
        source(cr, hex(0xffffff), 0.35);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    // A mainland licence plate: white border on blue, where the vehicle's name is written.
    ok &= write(folder, "车牌_032", 102, 37, [](cairo_t* cr) {
        roundedRect(cr, 0.5, 0.5, 101, 36, 4);
        source(cr, hex(0x1f4fa8));
        cairo_fill(cr);
        roundedRect(cr, 3, 3, 96, 31, 3);
        source(cr, hex(0xffffff));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    });
    return ok ? 0 : 1;
}
