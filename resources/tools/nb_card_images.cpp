// Draws the pictures of the service-card centre, the recharge centre and the orders into
// resources/images/ (at twice their size in points, as "name@2x.png"). Run once by hand when the
// artwork changes; the pictures are committed:
//
//     g++ -std=c++20 -o /tmp/nb_card_images resources/tools/nb_card_images.cpp $(pkg-config
//     --cflags --libs cairo) && /tmp/nb_card_images resources/images
#include "CairoPictures.h"

#include <cstdio>
#include <functional>
#include <string>

using namespace pictures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;

    // The service-card list's background: the dashboard's navy with faint rings of moving air.
    ok &= write(folder, "背景_02", 320, 504, [](cairo_t* cr) {
        verticalGradient(cr, 320, 504, hex(0x26334a), hex(0x141a24));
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
        verticalGradient(cr, 280, 40, hex(0x6a84c8), hex(0x4a62a6));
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
