// Draws the dashboard's pictures into resources/images: the two menu buttons, the refresh and
// share buttons (24 x 24 pt, white line art at 2x) and the share picture (a 300 x 300 pt JPEG).
// Run by hand after changing a drawing:  nb_dashboard_images resources/images
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "kit/core/Color.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/render/Jpeg.h"
#include "kit/ui/Font.h"

namespace {

using kit::GraphicsContext;
using kit::Point;
constexpr double pi = std::numbers::pi;
constexpr double kIcon = 24;

bool icon(const std::filesystem::path& folder, const std::string& name,
          const std::function<void(GraphicsContext&)>& draw) {
    kit::Bitmap bitmap(static_cast<int>(kIcon * 2), static_cast<int>(kIcon * 2));
    {
        GraphicsContext context(bitmap, 2);
        context.setStrokeColor(kit::Color::whiteColor());
        context.setFillColor(kit::Color::whiteColor());
        context.setLineWidth(2);
        context.setLineCap(kit::LineCap::Round);
        context.setLineJoin(kit::LineJoin::Round);
        draw(context);
    }
    return bitmap.writePNG((folder / (name + "@2x.png")).string());
}

void line(GraphicsContext& c, Point a, Point b) {
    c.beginPath();
    c.moveTo(a);
    c.lineTo(b);
    c.strokePath();
}

void dot(GraphicsContext& c, Point centre, double radius) {
    c.beginPath();
    c.addArc(centre, radius, 0, 2 * pi, kit::ArcDirection::Clockwise);
    c.fillPath();
}

// Three bars: the left menu.
void menu(GraphicsContext& c) {
    for (double y : {6.0, 12.0, 18.0}) line(c, {4, y}, {20, y});
}

// Three sliders: the right menu (passengers, mode, vehicle).
void control(GraphicsContext& c) {
    const double knobs[] = {15, 8, 13};
    for (int i = 0; i < 3; ++i) {
        const double y = 6 + 6 * i;
        line(c, {3, y}, {21, y});
        dot(c, {knobs[i], y}, 2.6);
    }
}

// A circular arrow: the refresh.
void refresh(GraphicsContext& c) {
    const Point centre{12, 12};
    const double radius = 8;
    c.beginPath();
    c.addArc(centre, radius, -0.3 * pi, 1.35 * pi, kit::ArcDirection::Clockwise);
    c.strokePath();
    // The arrow head at the start of the arc, pointing along it (counter-clockwise).
    const double a = -0.3 * pi;
    const Point tip{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
    c.beginPath();
    c.moveTo({tip.x + 4.5, tip.y - 1.5});
    c.lineTo(tip);
    c.lineTo({tip.x + 0.5, tip.y - 5});
    c.strokePath();
}

// Three joined dots: the share.
void share(GraphicsContext& c) {
    const Point a{17, 5.5}, b{6.5, 12}, d{17, 18.5};
    c.setLineWidth(1.6);
    line(c, a, b);
    line(c, b, d);
    dot(c, a, 3);
    dot(c, b, 3);
    dot(c, d, 3);
}

// The share picture: the purifier's ring on the dashboard's colour with the app's name.
bool sharePicture(const std::filesystem::path& folder) {
    constexpr double size = 300;
    kit::Bitmap bitmap(static_cast<int>(size), static_cast<int>(size));
    {
        GraphicsContext c(bitmap, 1);
        c.setFillColor(kit::Color::rgba(0x1e / 255.0, 0x26 / 255.0, 0x34 / 255.0));
        c.fillRect({0, 0, size, size});
        c.setLineWidth(18);
        c.setStrokeColor(kit::Color::rgba(0xfd / 255.0, 0xd5 / 255.0, 0x11 / 255.0));
        c.beginPath();
        c.addArc({150, 130}, 80, 0.5 * pi, 1.5 * pi, kit::ArcDirection::Clockwise);
        c.strokePath();
        c.setStrokeColor(kit::Color::rgba(39 / 255.0, 207 / 255.0, 1));
        c.beginPath();
        c.addArc({150, 130}, 80, 1.5 * pi, 2.5 * pi, kit::ArcDirection::Clockwise);
        c.strokePath();
        c.drawText("NuBrisa", {150 - 52, 270}, kit::Font::boldSystemFont(30), kit::Color::whiteColor());
    }
    return kit::writeJPEG(bitmap, (folder / "分享图片.jpg").string(), 0.9);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nb_dashboard_images FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const bool ok = icon(folder, "菜单", menu) && icon(folder, "控制", control) &&
                    icon(folder, "刷新", refresh) && icon(folder, "分享", share) &&
                    sharePicture(folder);
    return ok ? 0 : 1;
}
