/*
 * Exercises GraphicsContext, a drawing context over a Bitmap, by drawing into small bitmaps and
 * reading single pixels back, and checks Bitmap's PNG reading and writing. A context is built on a
 * bitmap with a pixels-per-point scale, and CurrentScope makes it current for a block, nesting
 * like a stack. Drawing takes the path built with moveTo, lineTo and the like and consumes it;
 * save and restore bracket colours, line settings, transform and clip; and an optional
 * PathRecorder sees each drawn path with its mode and state. Bad input such as an unbalanced
 * restore, a singular transform, a null image or an unreadable file is ignored, most of it with a
 * log line.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "kit/core/Log.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"

namespace {

using kit::Bitmap;
using kit::Color;
using kit::DrawMode;
using kit::GraphicsContext;

const Bitmap::Pixel kRed{255, 0, 0, 255};
const Bitmap::Pixel kBlue{0, 0, 255, 255};
// All zero, which is what an untouched pixel of a new bitmap reads, as the checks outside drawn
// shapes show.
const Bitmap::Pixel kClear{};

TEST(GraphicsContextTest, CurrentContextFollowsNestedScopes) {
    Bitmap a(4, 4), b(4, 4);
    GraphicsContext outer(a, 1), inner(b, 1);
    // With no scope open there is no current context.
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    {
        GraphicsContext::CurrentScope first(outer);
        EXPECT_EQ(GraphicsContext::current(), &outer);
        {
            GraphicsContext::CurrentScope second(inner);
            EXPECT_EQ(GraphicsContext::current(), &inner);
        }
        EXPECT_EQ(GraphicsContext::current(), &outer);
    }
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(GraphicsContextTest, ContextDestroyedWhileCurrentIsNotFoundAgain) {
    Bitmap bitmap(4, 4);
    GraphicsContext outer(bitmap, 1);
    GraphicsContext::CurrentScope outerScope(outer);
    {
        auto inner = std::make_unique<GraphicsContext>(bitmap, 1);
        GraphicsContext::CurrentScope innerScope(*inner);
        // Destroying the context while its scope is still open must not leave current() pointing
        // at it; current() falls back to the outer context.
        inner.reset();
        EXPECT_EQ(GraphicsContext::current(), &outer);
    }
    EXPECT_EQ(GraphicsContext::current(), &outer) << "the inner scope's end leaves the outer one";
}

// Fill, stroke and both, on a 10 x 10 square with a 2-point outline: the centre shows the fill,
// the edge the outline, and the mode decides which of the two appear.
TEST(GraphicsContextTest, DrawModesFillAndOutline) {
    struct Case {
        DrawMode mode;
        Bitmap::Pixel centre;
        Bitmap::Pixel edge;
    };
    // Fill paints centre and edge red, Stroke leaves the centre clear and paints the edge blue,
    // and FillStroke puts the blue outline over the red fill at the edge.
    const Case cases[] = {
        {DrawMode::Fill, kRed, kRed},
        {DrawMode::Stroke, kClear, kBlue},
        {DrawMode::FillStroke, kRed, kBlue},
    };
    for (const Case& c : cases) {
        Bitmap bitmap(20, 20);
        GraphicsContext cg(bitmap, 1);
        cg.setFillColor(Color::rgba(1, 0, 0));
        cg.setStrokeColor(Color::rgba(0, 0, 1));
        cg.setLineWidth(2);
        cg.addRect({5, 5, 10, 10});
        cg.drawPath(c.mode);
        EXPECT_EQ(bitmap.pixel(10, 10), c.centre) << static_cast<int>(c.mode);
        // Pixel (5, 10) lies on the left edge; its inner half is inside the square.
        EXPECT_EQ(bitmap.pixel(5, 10), c.edge) << static_cast<int>(c.mode);
        // (1, 1) lies outside both the square and its outline in every mode.
        EXPECT_EQ(bitmap.pixel(1, 1), kClear);
        EXPECT_TRUE(cg.path().isEmpty()) << "drawing consumes the path";
    }
}

TEST(GraphicsContextTest, RecorderSeesPathModeAndState) {
    Bitmap bitmap(10, 10);
    GraphicsContext cg(bitmap, 1);
    auto recorder = std::make_shared<kit::PathRecorder>();
    cg.setRecorder(recorder);
    cg.setFillColor(Color::rgba(0, 1, 0));
    cg.setLineWidth(3);
    cg.moveTo({1, 1});
    cg.lineTo({8, 1});
    cg.drawPath(DrawMode::Stroke);
    cg.fillRect({0, 0, 2, 2});

    // fillRect is recorded as a Fill path carrying the fill colour set earlier, and the stroked
    // line keeps the width that was current when it was drawn.
    ASSERT_EQ(recorder->paths().size(), 2u);
    kit::Path line;
    line.moveTo({1, 1});
    line.lineTo({8, 1});
    EXPECT_EQ(recorder->paths()[0].path, line);
    EXPECT_EQ(recorder->paths()[0].mode, DrawMode::Stroke);
    EXPECT_EQ(recorder->paths()[0].lineWidth, 3);
    EXPECT_EQ(recorder->paths()[1].mode, DrawMode::Fill);
    EXPECT_EQ(recorder->paths()[1].fillColor, Color::rgba(0, 1, 0));
}

TEST(GraphicsContextTest, FillRectKeepsThePathUnderConstruction) {
    Bitmap bitmap(20, 20);
    GraphicsContext cg(bitmap, 1);
    cg.setFillColor(Color::rgba(1, 0, 0));
    cg.moveTo({10, 0});
    cg.lineTo({20, 0});
    cg.lineTo({20, 10});
    cg.fillRect({0, 10, 5, 5});
    // A move and two lines: fillRect neither cleared nor added to the path being built.
    ASSERT_EQ(cg.path().elements().size(), 3u);
    cg.closePath();
    cg.fillPath();
    EXPECT_EQ(bitmap.pixel(2, 12), kRed);
    // (18, 2) lies inside the triangle (10, 0), (20, 0), (20, 10), whose slanted edge crosses y
    // 2.5 at x 12.5.
    EXPECT_EQ(bitmap.pixel(18, 2), kRed) << "the triangle built around fillRect was drawn";
}

TEST(GraphicsContextTest, SaveRestoreBringsBackColoursLineAndTransform) {
    Bitmap bitmap(20, 20);
    GraphicsContext cg(bitmap, 1);
    cg.setFillColor(Color::rgba(1, 0, 0));
    cg.save();
    cg.setFillColor(Color::rgba(0, 0, 1));
    cg.setLineWidth(5);
    cg.setLineCap(kit::LineCap::Round);
    cg.translate(10, 10);
    cg.restore();
    EXPECT_EQ(cg.fillColor(), Color::rgba(1, 0, 0));
    EXPECT_EQ(cg.lineWidth(), 1);
    // 1 and Butt are the defaults, so restore brought back the values from before save.
    EXPECT_EQ(cg.lineCap(), kit::LineCap::Butt);
    cg.fillRect({0, 0, 5, 5});
    EXPECT_EQ(bitmap.pixel(2, 2), kRed) << "the translation was undone";
    // (12, 12) would be red if the translation by (10, 10) had survived restore.
    EXPECT_EQ(bitmap.pixel(12, 12), kClear);

    kit::LogCapture log;
    cg.restore();  // unbalanced: ignored, not a crash
    EXPECT_TRUE(log.contains("restore without a matching save"));
}

TEST(GraphicsContextTest, ScaleAndTransformsMapPointsToPixels) {
    // Two pixels per point: a 5-point square at (5, 5) covers pixels 10 to 19.
    Bitmap bitmap(40, 40);
    // Scale 2: every point is two pixels wide.
    GraphicsContext cg(bitmap, 2);
    cg.setFillColor(Color::rgba(1, 0, 0));
    cg.fillRect({5, 5, 5, 5});
    EXPECT_EQ(bitmap.pixel(10, 10), kRed);
    EXPECT_EQ(bitmap.pixel(19, 19), kRed);
    EXPECT_EQ(bitmap.pixel(9, 9), kClear);
    EXPECT_EQ(bitmap.pixel(20, 20), kClear);

    // A quarter turn about (15, 15) points moves a square right of the centre below it.
    cg.setFillColor(Color::rgba(0, 0, 1));
    cg.translate(15, 15);
    cg.rotate(std::numbers::pi / 2);
    // After translating to (15, 15) and a quarter turn, (x, y) maps to (15 - y, 15 + x); the rect
    // x 2 to 5, y -1 to 1 lands at points x 14 to 16, y 17 to 20, which is pixels 28 to 31 by 34
    // to 39 and holds (30, 36).
    cg.fillRect({2, -1, 3, 2});
    EXPECT_EQ(bitmap.pixel(30, 36), kBlue);
    // (36, 30) is where the rect would be without the turn.
    EXPECT_EQ(bitmap.pixel(36, 30), kClear);

    kit::LogCapture log;
    // A zero scale and the matrix 1, 1, 1, 1, whose determinant is zero, cannot be inverted; both
    // are logged and leave the transform as it was.
    cg.scale(0, 1);
    cg.concat(1, 1, 1, 1, 0, 0);
    EXPECT_TRUE(log.contains("zero scale ignored"));
    EXPECT_TRUE(log.contains("singular transform ignored"));
    EXPECT_EQ(bitmap.pixel(30, 30), kClear);
    // In the same turned frame, (-1, -1, 2, 2) covers points 14 to 16 both ways, pixels 28 to 31,
    // so (30, 30) turns blue only if the earlier transform is intact.
    cg.fillRect({-1, -1, 2, 2});
    EXPECT_EQ(bitmap.pixel(30, 30), kBlue) << "the context still draws after the bad transforms";
}

TEST(GraphicsContextTest, ClipLimitsDrawingUntilRestore) {
    Bitmap bitmap(20, 20);
    GraphicsContext cg(bitmap, 1);
    cg.setFillColor(Color::rgba(1, 0, 0));
    cg.save();
    // Clips to the left half; restore removes the clip, so the second fill reaches the right half.
    cg.clipToRect({0, 0, 10, 20});
    cg.fillRect({0, 0, 20, 20});
    EXPECT_EQ(bitmap.pixel(5, 5), kRed);
    EXPECT_EQ(bitmap.pixel(15, 5), kClear);
    cg.restore();
    cg.fillRect({0, 0, 20, 20});
    EXPECT_EQ(bitmap.pixel(15, 5), kRed);
}

TEST(GraphicsContextTest, TransparencyLayerCompositesOverlapsOnce) {
    Bitmap bitmap(20, 20);
    GraphicsContext cg(bitmap, 1);
    cg.beginTransparencyLayer();
    cg.setFillColor(Color::rgba(1, 0, 0));
    cg.fillRect({0, 0, 15, 20});
    cg.fillRect({5, 0, 15, 20});
    // The two rects are composited inside the layer first, then the layer at 0.5 opacity, so the
    // overlap gets about alpha 128 like the rest instead of being covered twice.
    cg.endTransparencyLayer(0.5);
    // The overlap (x 5 to 15) is no more opaque than the parts drawn once.
    EXPECT_EQ(bitmap.pixel(2, 5).alpha, bitmap.pixel(10, 5).alpha);
    EXPECT_NEAR(bitmap.pixel(10, 5).alpha, 128, 1);
    // Red stays 255 at half alpha, so pixel() reports colour that is not scaled down by alpha.
    EXPECT_EQ(bitmap.pixel(10, 5).red, 255);
}

TEST(GraphicsContextTest, DrawImageStretchesIntoRect) {
    // A 2 x 1 picture: red left pixel, blue right pixel.
    Bitmap picture(2, 1);
    {
        // The picture's context lives in its own block and ends before the picture is drawn from.
        GraphicsContext p(picture, 1);
        p.setFillColor(Color::rgba(1, 0, 0));
        p.fillRect({0, 0, 1, 1});
        p.setFillColor(Color::rgba(0, 0, 1));
        p.fillRect({1, 0, 1, 1});
    }
    Bitmap bitmap(40, 20);
    GraphicsContext cg(bitmap, 1);
    // The 2 x 1 picture stretches to 20 x 10 points at (10, 5): its left pixel covers x 10 to 20,
    // its right pixel x 20 to 30, both for y 5 to 15, so (5, 10) and (20, 2) fall outside.
    cg.drawImage(picture.surface(), {10, 5, 20, 10});
    EXPECT_EQ(bitmap.pixel(12, 10), kRed);
    EXPECT_EQ(bitmap.pixel(27, 10), kBlue);
    EXPECT_EQ(bitmap.pixel(5, 10), kClear);
    EXPECT_EQ(bitmap.pixel(20, 2), kClear);

    cg.drawImage(nullptr, {0, 0, 10, 10});  // nothing to draw, no crash
    EXPECT_EQ(bitmap.pixel(1, 1), kClear);
}

TEST(GraphicsContextTest, QuadraticCurvePassesThroughItsMidpoint) {
    // From (0, 40) over the control point (50, -40) to (100, 40): at half-way the curve is at
    // (50, 0), a quarter of the way at (25, 10).
    Bitmap bitmap(100, 50);
    GraphicsContext cg(bitmap, 1);
    cg.setStrokeColor(Color::rgba(0, 0, 1));
    cg.setLineWidth(4);
    cg.moveTo({0, 40});
    cg.quadCurveTo({50, -40}, {100, 40});
    cg.strokePath();
    // The 4-point line centred on the apex at y 0 reaches down to y 2, so pixel row 1 is covered,
    // while (50, 10) lies under the arch where stroking paints nothing.
    EXPECT_EQ(bitmap.pixel(50, 1), kBlue);
    EXPECT_EQ(bitmap.pixel(25, 10).blue, 255);
    EXPECT_EQ(bitmap.pixel(50, 10), kClear);
}

TEST(BitmapTest, PngRoundTripAndUnreadableFile) {
    // The process id in the folder name keeps test processes running at once from sharing files.
    auto dir =
        std::filesystem::temp_directory_path() / ("kit_render_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Bitmap bitmap(3, 2);
    {
        GraphicsContext cg(bitmap, 1);
        // Half-transparent green; it reads back as alpha 128 with green at the full 255.
        cg.setFillColor(Color::rgba(0, 1, 0, 0.5));
        cg.fillRect({1, 1, 1, 1});
    }
    ASSERT_TRUE(bitmap.writePNG((dir / "a.png").string()));
    auto back = Bitmap::readPNG((dir / "a.png").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 3);
    EXPECT_EQ(back->height(), 2);
    EXPECT_EQ(back->pixel(1, 1), (Bitmap::Pixel{0, 255, 0, 128}));
    EXPECT_EQ(back->pixel(0, 0), kClear);
    EXPECT_EQ(back->pixel(7, 7), kClear) << "outside the picture";

    std::filesystem::path junk = dir / "junk.png";
    {
        // A file named .png that does not hold PNG data.
        std::FILE* f = std::fopen(junk.c_str(), "w");
        std::fputs("not a png", f);
        std::fclose(f);
    }
    // LogCapture collects log lines from here on, so the checks below see the failure messages.
    kit::LogCapture log;
    EXPECT_FALSE(Bitmap::readPNG(junk.string()));
    EXPECT_FALSE(Bitmap::readPNG((dir / "missing.png").string()));
    // The folder does not exist, so writing fails and logs instead of creating it.
    EXPECT_FALSE(bitmap.writePNG((dir / "no/such/folder/b.png").string()));
    EXPECT_TRUE(log.contains("cannot read PNG"));
    EXPECT_TRUE(log.contains("cannot write PNG"));
    std::filesystem::remove_all(dir);
}

// A bitmap written as it goes away lends its memory to the encoder; the file must be the one a
// kept bitmap gives, for pictures written in place (opaque) and beside it (translucent; one pixel
// wide, where a row of the file is as long as a row of the picture).
TEST(BitmapTest, PngOfAReleasedBitmapMatchesAKeptOne) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kit_render_release_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Reads the whole file as bytes, for an exact comparison.
    auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* name;
        int width, height;
        double alpha;
    };
    for (const Case& c : {Case{"opaque", 37, 23, 1.0}, Case{"translucent", 37, 23, 0.6},
                          Case{"one column", 1, 9, 1.0}}) {
        SCOPED_TRACE(c.name);
        auto draw = [&c] {
            Bitmap bitmap(c.width, c.height);
            {
                GraphicsContext cg(bitmap, 1);
                // Every pixel differs from its neighbours, so a row read after it was overwritten
                // shows in the file.
                for (int y = 0; y < c.height; ++y) {
                    for (int x = 0; x < c.width; ++x) {
                        // Channels come from x * 7, y * 11 and (x + y) * 13, each mod 256, so
                        // pixel (2, 1) gets red 14, green 11 and blue 39, each over 255.
                        cg.setFillColor(Color::rgba((x * 7 % 256) / 255.0, (y * 11 % 256) / 255.0,
                                                    ((x + y) * 13 % 256) / 255.0, c.alpha));
                        cg.fillRect({double(x), double(y), 1, 1});
                    }
                }
            }
            return bitmap;
        };
        const Bitmap kept = draw();
        ASSERT_TRUE(kept.writePNG((dir / "kept.png").string()));
        Bitmap released = draw();
        // Writing through an rvalue lets the bitmap give up its memory; the file must still match
        // kept.png byte for byte.
        ASSERT_TRUE(std::move(released).writePNG((dir / "released.png").string()));
        EXPECT_EQ(released.width(), 0) << "the picture is let go";
        EXPECT_EQ(bytes(dir / "released.png"), bytes(dir / "kept.png"));
        auto back = Bitmap::readPNG((dir / "released.png").string());
        ASSERT_TRUE(back);
        // Reading the file back must give the same bottom-right pixel as the kept bitmap, which
        // was never given up.
        EXPECT_EQ(back->pixel(c.width - 1, c.height - 1), kept.pixel(c.width - 1, c.height - 1));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
