// Draws the side menus' pictures into resources/images/ (at twice their size in points, as
// "name@2x.png"). Run once by hand when the artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_menu_images resources/tools/nb_menu_images.cpp \
//         $(pkg-config --cflags --libs cairo) && /tmp/nb_menu_images resources/images
#include "CairoPictures.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace pictures;

// A few faint rings, like air moving, in the lower part of a background.
void airRings(cairo_t* cr, double cx, double cy) {
    cairo_set_line_width(cr, 1);
    for (int k = 1; k <= 4; ++k) {
        source(cr, hex(0xffffff), 0.05);
        cairo_arc(cr, cx, cy, 40.0 * k, 0, 2 * kPi);
        cairo_stroke(cr);
    }
}

constexpr unsigned kIconColour = 0xc9d3df;

void iconStroke(cairo_t* cr) {
    source(cr, hex(kIconColour));
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;

    // The left menu's background: the dashboard's navy, a little lighter at the top.
    ok &= write(folder, "fancyBackground", 320, 568, [](cairo_t* cr) {
        verticalGradient(cr, 320, 568, hex(0x2b3a50), hex(0x161c27));
        airRings(cr, 40, 560);
    });
    // The right menu's background: light, so that its dark row texts and grey section titles
    // stay readable.
    ok &= write(folder, "fancyBackground1", 270, 568, [](cairo_t* cr) {
        verticalGradient(cr, 270, 568, hex(0xdde7f0), hex(0x9fb3c8));
        airRings(cr, 250, 560);
    });
    // The base under the control button: a soft glowing ring.
    ok &= write(folder, "底园", 95, 95, [](cairo_t* cr) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(47.5, 47.5, 30, 47.5, 47.5, 47.5);
        cairo_pattern_add_color_stop_rgba(glow, 0, 0.35, 0.75, 0.95, 0.55);
        cairo_pattern_add_color_stop_rgba(glow, 1, 0.35, 0.75, 0.95, 0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, 47.5, 47.5, 47.5, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
        source(cr, hex(0x1e2634));
        cairo_arc(cr, 47.5, 47.5, 36, 0, 2 * kPi);
        cairo_fill(cr);
        source(cr, hex(0x7fd3f5));
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, 47.5, 47.5, 37, 0, 2 * kPi);
        cairo_stroke(cr);
    });
    // The control button's face while the control is off: a grey power sign.
    ok &= write(folder, "stop_03", 40, 40, [](cairo_t* cr) {
        source(cr, hex(0x8a8f98));
        cairo_arc(cr, 20, 20, 19, 0, 2 * kPi);
        cairo_fill(cr);
        source(cr, hex(0xffffff));
        cairo_set_line_width(cr, 3);
        cairo_arc(cr, 20, 21, 10, -kPi / 2 + 0.75, -kPi / 2 - 0.75 + 2 * kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 20, 8);
        cairo_line_to(cr, 20, 19);
        cairo_stroke(cr);
    });
    // Row icons, 24 x 24.
    ok &= write(folder, "首页", 24, 24, [](cairo_t* cr) {
        cairo_move_to(cr, 3, 12);
        cairo_line_to(cr, 12, 4);
        cairo_line_to(cr, 21, 12);
        iconStroke(cr);
        cairo_move_to(cr, 6, 10);
        cairo_line_to(cr, 6, 20);
        cairo_line_to(cr, 18, 20);
        cairo_line_to(cr, 18, 10);
        iconStroke(cr);
        cairo_move_to(cr, 10, 20);
        cairo_line_to(cr, 10, 14);
        cairo_line_to(cr, 14, 14);
        cairo_line_to(cr, 14, 20);
        iconStroke(cr);
    });
    ok &= write(folder, "充值", 24, 24, [](cairo_t* cr) {
        roundedRect(cr, 2.5, 5.5, 19, 13, 2);
        iconStroke(cr);
        cairo_move_to(cr, 2.5, 9.5);
        cairo_line_to(cr, 21.5, 9.5);
        iconStroke(cr);
        // A coin with a plus: money added.
        source(cr, hex(kIconColour));
        cairo_arc(cr, 17, 15, 4.5, 0, 2 * kPi);
        cairo_fill(cr);
        source(cr, hex(0x2b3a50));
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, 17, 12.5);
        cairo_line_to(cr, 17, 17.5);
        cairo_move_to(cr, 14.5, 15);
        cairo_line_to(cr, 19.5, 15);
        cairo_stroke(cr);
    });
    ok &= write(folder, "我的消息", 24, 24, [](cairo_t* cr) {
        roundedRect(cr, 2.5, 5.5, 19, 13, 1.5);
        iconStroke(cr);
        cairo_move_to(cr, 3, 6.5);
        cairo_line_to(cr, 12, 13);
        cairo_line_to(cr, 21, 6.5);
        iconStroke(cr);
    });
    ok &= write(folder, "设置", 24, 24, [](cairo_t* cr) {
        const int teeth = 8;
        for (int k = 0; k < teeth; ++k) {
            const double a = 2 * kPi * k / teeth;
            cairo_move_to(cr, 12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a));
            cairo_line_to(cr, 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
        }
        source(cr, hex(kIconColour));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 12, 6.5, 0, 2 * kPi);
        iconStroke(cr);
        cairo_arc(cr, 12, 12, 2.5, 0, 2 * kPi);
        iconStroke(cr);
    });
    // The right menu's heading: a leaf of fresh air and the product's name.
    ok &= write(folder, "head", 270, 100, [](cairo_t* cr) {
        source(cr, hex(0x1e2634));
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, 62, 50, 24, 0, 2 * kPi);
        cairo_stroke(cr);
        for (int k = 0; k < 3; ++k) {
            const double y = 42 + 8 * k;
            cairo_move_to(cr, 48, y);
            cairo_curve_to(cr, 56, y - 5, 64, y + 5, 76, y - 1);
        }
        cairo_set_line_width(cr, 2.2);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 26);
        cairo_move_to(cr, 100, 59);
        cairo_show_text(cr, "NuBrisa");
    });
    return ok ? 0 : 1;
}
