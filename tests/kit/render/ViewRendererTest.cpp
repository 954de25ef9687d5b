/*
 * Tests ViewRenderer::render, which draws a view tree into a Bitmap at a given number of pixels
 * per point, by checking single pixels or counting the pixels of a region that meet a test. Views
 * are built with colouredView, and the helpers near and count give tolerant comparison and region
 * counts. The fixture holds a scratch folder for PNG files and a TaskEnvironment whose runFor
 * moves time on for animations and caret blinking. The cases cover backgrounds, alpha groups,
 * clipping, transforms, layer effects, images, text (fallback faces and embedded NULs), controls,
 * custom drawRect, animations, PNG output, non-finite geometry, scrolling content and flip
 * counters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "kit/core/Log.h"
#include "kit/core/RunLoop.h"
#include "kit/core/TaskEnvironment.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"
#include "kit/render/ViewRenderer.h"
#include "kit/ui/Button.h"
#include "kit/ui/FlipCounter.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/ui/Interaction.h"
#include "tests/kit/ui/ReferenceFaces.h"

namespace {

using kit::Bitmap;
using kit::Color;
using kit::Rect;
using kit::View;
using kit::ViewRenderer;

using Pixel = Bitmap::Pixel;
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};
const Pixel kClear{};

std::shared_ptr<View> colouredView(const Rect& frame, Color colour) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(colour);
    return view;
}

// Compares each of the four channels separately; the default tolerance of 2 absorbs rounding in
// blending, so 127 and 128 count as equal.
bool near(Pixel a, Pixel b, int tolerance = 2) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// Counts the pixels of `rect` (in pixels) for which `test` holds.
template <typename Test>
int count(const Bitmap& bitmap, const Rect& rect, Test test) {
    int n = 0;
    // Bounds are truncated to int and the range is half-open, so a rect from x 10.7 to 20.2 scans
    // columns 10 through 19.
    for (int y = static_cast<int>(rect.minY()); y < static_cast<int>(rect.maxY()); ++y)
        for (int x = static_cast<int>(rect.minX()); x < static_cast<int>(rect.maxX()); ++x)
            if (test(bitmap.pixel(x, y))) ++n;
    return n;
}

class ViewRendererTest : public testing::Test {
protected:
    void SetUp() override {
        // Named with the process id so test processes running at the same time do not share or
        // delete each other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("kit_view_renderer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A PNG of two squares side by side, red then blue, `side` pixels each.
    std::filesystem::path redBluePng(int side) {
        // Drawn at scale 1, so each point is one pixel and the file is 2 * side by side pixels.
        Bitmap picture(2 * side, side);
        kit::GraphicsContext cg(picture, 1);
        cg.setFillColor(Color::rgba(1, 0, 0));
        cg.fillRect({0, 0, double(side), double(side)});
        cg.setFillColor(Color::rgba(0, 0, 1));
        cg.fillRect({double(side), 0, double(side), double(side)});
        auto path = dir_ / ("rb" + std::to_string(side) + ".png");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a failed write is recorded and the path is still returned.
        EXPECT_TRUE(picture.writePNG(path.string()));
        return path;
    }

    // Used by the animation and caret tests, whose runFor moves the clock on by the given number
    // of seconds.
    kit::TaskEnvironment env_;
    std::filesystem::path dir_;
};

TEST_F(ViewRendererTest, BackgroundsAlphaHiddenAndScale) {
    // Columns of 10 points each: opaque red at 0, red at half alpha in its colour at 10, a whole
    // view at alpha 0.5 at 20, and a hidden view at 30.
    auto root = colouredView({100, 100, 40, 20}, Color::whiteColor());
    root->addSubview(colouredView({0, 0, 10, 20}, Color::rgba(1, 0, 0)));
    auto translucentColour = colouredView({10, 0, 10, 20}, Color::rgba(1, 0, 0, 0.5));
    auto translucentView = colouredView({20, 0, 10, 20}, Color::rgba(1, 0, 0));
    translucentView->setAlpha(0.5);
    auto hidden = colouredView({30, 0, 10, 20}, Color::rgba(1, 0, 0));
    hidden->setHidden(true);
    root->addSubview(translucentColour);
    root->addSubview(translucentView);
    root->addSubview(hidden);

    // The root is drawn in its own coordinates, whatever its frame, at two pixels per point.
    Bitmap bitmap = ViewRenderer::render(*root, 2);
    // A 40 x 20 point root at scale 2 gives 80 x 40 pixels; the root's frame origin (100, 100)
    // plays no part.
    ASSERT_EQ(bitmap.width(), 80);
    ASSERT_EQ(bitmap.height(), 40);
    EXPECT_EQ(bitmap.pixel(10, 10), kRed);
    // Pixel x 30 is point 15, in the half-transparent colour: red at 0.5 over white gives green
    // and blue of 127.5, so 127 or 128 passes.
    EXPECT_TRUE(near(bitmap.pixel(30, 10), {255, 127, 127, 255}));
    // Pixel x 50 is point 25, in the view with alpha 0.5, which must look the same as the
    // half-transparent colour.
    EXPECT_TRUE(near(bitmap.pixel(50, 10), {255, 127, 127, 255}));
    EXPECT_EQ(bitmap.pixel(70, 10), kWhite) << "hidden views are not drawn";
}

TEST_F(ViewRendererTest, TranslucentViewIsCompositedAsOneGroup) {
    auto root = colouredView({0, 0, 30, 10}, Color::whiteColor());
    // The two opaque blue children overlap at x 10 to 20; drawn one by one at half alpha the
    // overlap would be darker, but drawn together and then faded once it matches the rest.
    auto group = std::make_shared<View>(Rect{0, 0, 30, 10});
    group->setAlpha(0.5);
    group->addSubview(colouredView({0, 0, 20, 10}, Color::rgba(0, 0, 1)));
    group->addSubview(colouredView({10, 0, 20, 10}, Color::rgba(0, 0, 1)));
    root->addSubview(group);
    Bitmap bitmap = ViewRenderer::render(*root, 1);
    // The overlap of the two children (x 10 to 20) is no darker than either alone.
    EXPECT_EQ(bitmap.pixel(15, 5), bitmap.pixel(5, 5));
    EXPECT_EQ(bitmap.pixel(25, 5), bitmap.pixel(5, 5));
}

TEST_F(ViewRendererTest, ClipsToBoundsAndTransforms) {
    auto root = colouredView({0, 0, 60, 60}, Color::whiteColor());
    // The red child spans 10 to 30 inside a 20-point clipping view, so only its part from 10 to 20
    // may show.
    auto clipping = std::make_shared<View>(Rect{0, 0, 20, 20});
    clipping->setClipsToBounds(true);
    clipping->addSubview(colouredView({10, 10, 20, 20}, Color::rgba(1, 0, 0)));
    // The same layout without clipping at x 30: the blue child spans 40 to 60 on screen, past the
    // parent's edge at 50.
    auto open = std::make_shared<View>(Rect{30, 0, 20, 20});
    open->addSubview(colouredView({10, 10, 20, 20}, Color::rgba(0, 0, 1)));
    root->addSubview(clipping);
    root->addSubview(open);
    // A 20 x 4 bar turned a quarter turn about its centre (15, 50) stands upright.
    auto bar = colouredView({5, 48, 20, 4}, Color::rgba(1, 0, 0));
    bar->setTransform(kit::Transform::rotation(std::numbers::pi / 2));
    root->addSubview(bar);

    // Scaled to nothing: not drawn at all.
    auto squashed = colouredView({40, 40, 20, 20}, Color::rgba(0, 0, 1));
    // Zero width scale leaves the view with no area; pixel (50, 50) inside its frame stays white.
    squashed->setTransform(kit::Transform::scale(0, 1));
    root->addSubview(squashed);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    EXPECT_EQ(bitmap.pixel(50, 50), kWhite);
    EXPECT_EQ(bitmap.pixel(15, 15), kRed);
    EXPECT_EQ(bitmap.pixel(25, 25), kWhite) << "cut at the clipping view's bounds";
    EXPECT_EQ(bitmap.pixel(45, 15), kBlue);
    EXPECT_EQ(bitmap.pixel(55, 25), kBlue) << "drawn beyond a view that does not clip";
    // After the turn the bar spans x 13 to 17 and y 40 to 60, so points above and below the old
    // bar are red while (7, 50), inside the unturned bar, is white.
    EXPECT_EQ(bitmap.pixel(15, 42), kRed);
    EXPECT_EQ(bitmap.pixel(15, 57), kRed);
    EXPECT_EQ(bitmap.pixel(7, 50), kWhite);
}

TEST_F(ViewRendererTest, CornerRadiusBorderAndShadow) {
    auto root = colouredView({0, 0, 100, 50}, Color::whiteColor());
    auto rounded = colouredView({5, 5, 40, 40}, Color::rgba(1, 0, 0));
    // A radius of 20 on a 40-point square makes a circle, so (7, 7) near the corner lies outside
    // it.
    rounded->layer()->setCornerRadius(20);
    rounded->layer()->setBorderWidth(4);
    rounded->layer()->setBorderColor(Color::rgba(0, 0, 1));
    root->addSubview(rounded);
    auto shadowed = colouredView({55, 5, 30, 30}, Color::rgba(1, 0, 0));
    // Full opacity and zero radius give a sharp black copy of the view, moved by (10, 10) to span
    // 65 to 95 and 15 to 45.
    shadowed->layer()->setShadowOpacity(1);
    shadowed->layer()->setShadowRadius(0);
    shadowed->layer()->setShadowOffset({10, 10});
    root->addSubview(shadowed);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    EXPECT_EQ(bitmap.pixel(25, 25), kRed);
    EXPECT_EQ(bitmap.pixel(7, 7), kWhite) << "outside the round corner";
    EXPECT_EQ(bitmap.pixel(25, 6), kBlue) << "border along the top edge";
    EXPECT_EQ(bitmap.pixel(70, 20), kRed);
    // (90, 40) lies in the shadow but outside the view, which ends at 85 and 35.
    EXPECT_EQ(bitmap.pixel(90, 40), (Pixel{0, 0, 0, 255})) << "shadow below and right";
    // (60, 40) is below the view but left of x 65, so a shadow that only moved, not grew, does not
    // reach it.
    EXPECT_EQ(bitmap.pixel(60, 40), kWhite) << "the shadow is offset, not grown";

    // A view that clips to its bounds casts no shadow.
    shadowed->setClipsToBounds(true);
    // Same tree, rendered again after the change, so the shadow's absence comes from clipsToBounds
    // alone.
    Bitmap clipped = ViewRenderer::render(*root, 1);
    EXPECT_EQ(clipped.pixel(90, 40), kWhite);
}

TEST_F(ViewRendererTest, ShapeLayerStrokeEndAndMask) {
    auto root = colouredView({0, 0, 100, 40}, Color::whiteColor());
    auto shape = kit::ShapeLayer::create();
    kit::Path line;
    line.moveTo({0, 10});
    line.lineTo({100, 10});
    // A horizontal line at y 10 across the whole 100-point root.
    shape->setPath(line);
    shape->setFillColor(Color::clear());
    shape->setStrokeColor(Color::rgba(0, 0, 1));
    shape->setLineWidth(6);
    // With stroke end 0.5 only the first half of the path, x 0 to 50, is stroked; the 6-point
    // width reaches from y 7 to 13.
    shape->setStrokeEnd(0.5);
    root->layer()->addSublayer(shape);

    // Red all along, masked to the left quarter.
    auto masked = colouredView({0, 20, 100, 20}, Color::rgba(1, 0, 0));
    auto mask = kit::Layer::create();
    // The mask is in the masked view's coordinates: its opaque 25 x 20 area keeps only x 0 to 25
    // of the red view.
    mask->setFrame({0, 0, 25, 20});
    mask->setBackgroundColor(Color::black());
    masked->layer()->setMask(mask);
    root->addSubview(masked);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    EXPECT_EQ(bitmap.pixel(20, 10), kBlue);
    EXPECT_EQ(bitmap.pixel(48, 10), kBlue);
    EXPECT_EQ(bitmap.pixel(52, 10), kWhite) << "stroke ends half-way";
    EXPECT_EQ(bitmap.pixel(10, 30), kRed);
    EXPECT_EQ(bitmap.pixel(50, 30), kWhite) << "outside the mask";
}

TEST_F(ViewRendererTest, ImageViewsAndMissingPictures) {
    auto root = colouredView({0, 0, 100, 60}, Color::whiteColor());
    // Aspect fit of a 2:1 picture into 40 x 40: a 40 x 20 band in the middle.
    auto image = std::make_shared<kit::ImageView>(Rect{0, 0, 40, 40});
    // redBluePng(8) is 16 x 8 pixels; fitted into 40 x 40 it becomes 40 x 20 at y 10 to 30, red on
    // the left 20 points and blue on the right.
    image->setContentMode(kit::ContentMode::ScaleAspectFit);
    image->setImage(kit::Image::fromFile(redBluePng(8)));
    root->addSubview(image);
    auto missing = std::make_shared<kit::ImageView>(Rect{40, 0, 60, 60});
    // A name with no picture gives an image marked missing, which the image view draws as a
    // placeholder box over its 60 x 60 frame.
    missing->setImage(kit::Image::named("no-such-picture"));
    ASSERT_TRUE(missing->image()->isMissing());
    root->addSubview(missing);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    EXPECT_EQ(bitmap.pixel(10, 20), kRed);
    EXPECT_EQ(bitmap.pixel(30, 20), kBlue);
    EXPECT_EQ(bitmap.pixel(10, 5), kWhite) << "above the fitted band";
    // The labelled box: light grey fill with a darker frame and a cross, and the name in the
    // middle.
    EXPECT_EQ(bitmap.pixel(70, 8), (Pixel{217, 217, 217, 255}));
    // (40, 30) is on the box's left edge, where the frame is drawn.
    EXPECT_EQ(bitmap.pixel(40, 30), (Pixel{102, 102, 102, 255}));
    // The name is dark text inside the box, so more than ten pixels of the area in the middle are
    // dark.
    EXPECT_GT(count(bitmap, {42, 22, 56, 16}, [](Pixel p) { return p.red < 120; }), 10)
        << "the name is written in the box";
}

TEST_F(ViewRendererTest, LabelTextInItsColourAndAlignment) {
    auto root = colouredView({0, 0, 200, 30}, Color::whiteColor());
    auto label = std::make_shared<kit::Label>(Rect{0, 0, 200, 30});
    label->setText("Hello");
    label->setFont(kit::Font::boldSystemFont(20));
    label->setTextColor(Color::rgba(1, 0, 0));
    label->setTextAlignment(kit::TextAlignment::Right);
    root->addSubview(label);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    auto red = [](Pixel p) { return p.red > 200 && p.green < 60 && p.blue < 60; };
    // The right-aligned word must put red ink in the last 60 points of the 200-point label.
    EXPECT_GT(count(bitmap, {140, 0, 60, 30}, red), 30);
    // Any non-white pixel in the left half would mean the text was not pushed to the right.
    EXPECT_EQ(count(bitmap, {0, 0, 100, 30}, [](Pixel p) { return p != kWhite; }), 0)
        << "right-aligned: the left half stays empty";
}

// Chinese, alone and among Latin text, is drawn run by run with the face that has its characters,
// each run where text measurement puts it. The reference is drawn by cairo alone, piece by piece,
// with faces opened straight from the font files.
TEST_F(ViewRendererTest, ChineseTextIsDrawnWithTheFallbackFaceWhereItWasMeasured) {
    using kit::testing::Emboldened;
    struct Piece {
        std::string text;
        const char* file;
        Emboldened emboldened = Emboldened::No;
    };
    struct Case {
        kit::Font font;
        std::vector<Piece> pieces;
    };
    const char* regular = "DejaVuSans.ttf";
    const char* bold = "DejaVuSans-Bold.ttf";
    const char* fallback = "wqy-microhei.ttc";
    // Each case lists the pieces of one line and the font file expected to draw each piece; the
    // bold cases expect the fallback face emboldened.
    const Case cases[] = {
        {kit::Font::systemFont(17), {{"暂无数据", fallback}}},
        {kit::Font::systemFont(15),
         {{"1-2", regular}, {"人", fallback}, {" PM2.5 ", regular}, {"滤芯", fallback}}},
        {kit::Font::boldSystemFont(17), {{"滤芯更换提醒", fallback, Emboldened::Yes}}},
        {kit::Font::boldSystemFont(15), {{"粤", fallback, Emboldened::Yes}, {"B·N2024", bold}}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const Piece& piece : c.pieces) text += piece.text;
        auto root = colouredView({0, 0, 200, 30}, Color::whiteColor());
        auto label = std::make_shared<kit::Label>(Rect{0, 0, 200, 30});
        label->setFont(c.font);
        label->setText(text);
        root->addSubview(label);
        // Scale 2 gives 400 x 60 pixels, so small differences between faces show clearly.
        Bitmap drawn = ViewRenderer::render(*root, 2);
        const auto lines = label->drawnLines();
        ASSERT_EQ(lines.size(), 1u) << text;
        // The drawn line's rect gives its left edge and top; adding the font's ascent gives the
        // baseline where the reference starts.
        const kit::Point start{lines[0].rect.x(), lines[0].rect.y() + c.font.ascent()};

        // The reference has the same pixel size as the render so pixels can be compared one to
        // one.
        Bitmap reference(drawn.width(), drawn.height());
        {
            kit::GraphicsContext cg(reference, 2);
            cg.setFillColor(Color::whiteColor());
            cg.fillRect({0, 0, 200, 30});
            double x = start.x;
            for (const Piece& piece : c.pieces) {
                cairo_font_face_t* face = kit::testing::referenceFace(piece.file, piece.emboldened);
                ASSERT_NE(face, nullptr) << piece.file;
                // Pieces are drawn one after another, each at the x where the previous one's
                // advance ended.
                cg.drawText(piece.text, {x, start.y}, face, c.font.pointSize(), Color::black());
                x += kit::testing::referenceAdvance(face, c.font.pointSize(), piece.text);
            }
            // The advances summed piece by piece must equal the width that measurement gave the
            // line.
            EXPECT_NEAR(x - start.x, lines[0].rect.width(), 1e-9) << text << ": measured width";
        }
        // What DejaVu alone draws: a box for every Chinese character.
        Bitmap boxes(drawn.width(), drawn.height());
        {
            kit::GraphicsContext cg(boxes, 2);
            cg.setFillColor(Color::whiteColor());
            cg.fillRect({0, 0, 200, 30});
            // The whole text drawn with the label font's own face, for comparison with what the
            // renderer must not produce.
            cg.drawText(text, start, c.font.cairoFace(), c.font.pointSize(), Color::black());
        }
        const Rect all{0, 0, double(drawn.width()), double(drawn.height())};
        int differing = 0, fromBoxes = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // A tolerance of 8 per channel allows small antialiasing differences between the
                // two drawings.
                if (!near(drawn.pixel(x, y), reference.pixel(x, y), 8)) ++differing;
                if (!near(drawn.pixel(x, y), boxes.pixel(x, y), 8)) ++fromBoxes;
            }
        }
        EXPECT_GT(count(drawn, all, [](Pixel p) { return p.red < 100; }), 50) << text;
        EXPECT_EQ(differing, 0) << text;
        // More than 100 differing pixels shows the render is not the single-face drawing.
        EXPECT_GT(fromBoxes, 100) << text << ": not DejaVu's boxes";
    }
}

// A server's text may hold NUL characters ("nul\u0000after", a help page that starts with
// "\u0000"). All of it is measured, wrapped and drawn, each NUL as U+FFFD, and what is drawn
// lies where measurement puts it.
TEST_F(ViewRendererTest, TextAfterANulCharacterIsMeasuredAndDrawn) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string shown;
        // The text before the first NUL, which alone was drawn before.
        std::string before;
    };
    // The s suffix keeps the embedded NUL in each string; a plain literal would end the string at
    // the NUL.
    const Case cases[] = {
        {"nul\0after"s, "nul\uFFFDafter", "nul"},
        {"\0help page"s, "\uFFFDhelp page", ""},
    };
    const kit::Font font = kit::Font::systemFont(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Measurement and wrapping see the whole text.
        EXPECT_EQ(font.widthOf(c.text), font.widthOf(c.shown));
        // The width of the full text must exceed the part before the NUL by more than 20 points;
        // in the second case that part is empty.
        EXPECT_GT(font.widthOf(c.text), font.widthOf(c.before) + 20);
        EXPECT_EQ(font.measure(c.text), font.measure(c.shown));
        // A 40-point width forces the text onto several lines, and each line's text and width must
        // match the layout of the shown text.
        const auto wrapped = font.layout(c.text, 40, kit::LineBreakMode::WordWrap, 0);
        const auto expected = font.layout(c.shown, 40, kit::LineBreakMode::WordWrap, 0);
        ASSERT_EQ(wrapped.lines.size(), expected.lines.size());
        for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
            EXPECT_EQ(wrapped.lines[i].text, expected.lines[i].text);
            EXPECT_EQ(wrapped.lines[i].width, expected.lines[i].width);
        }

        // A label draws it as it draws the text with U+FFFD in place of each NUL.
        const auto render = [&](const std::string& text) {
            auto root = colouredView({0, 0, 200, 30}, Color::whiteColor());
            auto label = std::make_shared<kit::Label>(Rect{0, 0, 200, 30});
            label->setFont(font);
            label->setText(text);
            root->addSubview(label);
            Bitmap bitmap = ViewRenderer::render(*root, 1);
            const auto lines = label->drawnLines();
            EXPECT_EQ(lines.size(), 1u);
            if (!lines.empty()) {
                // The one drawn line must be exactly as wide as the shown text measures.
                EXPECT_EQ(lines[0].rect.width(), font.widthOf(c.shown));
            }
            return bitmap;
        };
        const Bitmap drawn = render(c.text);
        const Bitmap reference = render(c.shown);
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (!near(drawn.pixel(x, y), reference.pixel(x, y), 0)) ++differing;
        EXPECT_EQ(differing, 0);
        // 12 points past the end of the text before the NUL, so ink counted to the right of it
        // belongs to the text after the NUL.
        const double end = font.widthOf(c.before) + 12;
        EXPECT_GT(count(drawn, {end, 0, 200 - end, 30}, [](Pixel p) { return p.red < 100; }), 30)
            << "ink after the NUL";

        // Drawing straight into a context: the same.
        const auto drawDirectly = [&](const std::string& text) {
            Bitmap bitmap(200, 30);
            kit::GraphicsContext cg(bitmap, 1);
            // Baseline at y 20 in a 30-pixel bitmap, with no label in between, so this checks
            // drawText itself.
            cg.drawText(text, {0, 20}, font.cairoFace(), font.pointSize(), Color::black());
            return bitmap;
        };
        const Bitmap direct = drawDirectly(c.text);
        const Bitmap directReference = drawDirectly(c.shown);
        differing = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x)
                if (direct.pixel(x, y) != directReference.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(ViewRendererTest, BoldChineseHasMoreInk) {
    auto inkOf = [](const kit::Font& font) {
        auto root = colouredView({0, 0, 120, 30}, Color::whiteColor());
        auto label = std::make_shared<kit::Label>(Rect{0, 0, 120, 30});
        label->setFont(font);
        label->setText("滤芯更换提醒");
        root->addSubview(label);
        Bitmap bitmap = ViewRenderer::render(*root, 2);
        // At scale 2 the 120 x 30 point label covers 240 x 60 pixels; dark pixels measure the ink.
        return count(bitmap, {0, 0, 240, 60}, [](Pixel p) { return p.red < 128; });
    };
    const int regular = inkOf(kit::Font::systemFont(17));
    const int bold = inkOf(kit::Font::boldSystemFont(17));
    EXPECT_GT(regular, 200);
    // Integer arithmetic: with 300 regular pixels the bold count must be above 330.
    EXPECT_GT(bold, regular * 11 / 10) << "the fallback is emboldened for bold fonts";
}

// A title too long for its clipping label (as in a navigation bar between two bar items) is cut
// at the label's edges; the bar beside it stays clean.
TEST_F(ViewRendererTest, ClippedLabelTextStaysInsideTheLabel) {
    auto root = colouredView({0, 0, 200, 44}, Color::black());
    auto label = std::make_shared<kit::Label>(Rect{50, 0, 100, 44});
    label->setFont(kit::Font::named("Helvetica-Bold", 16));
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    // Clip keeps the text on one line and cuts it instead of wrapping or shortening it; thirty W's
    // are far wider than 100 points.
    label->setLineBreakMode(kit::LineBreakMode::Clip);
    label->setText("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    root->addSubview(label);

    Bitmap bitmap = ViewRenderer::render(*root, 1);
    // The root is black and the text white, so any channel above 60 marks text.
    auto lit = [](Pixel p) { return p.red > 60; };
    EXPECT_GT(count(bitmap, {50, 0, 100, 44}, lit), 100) << "the label shows its text";
    EXPECT_EQ(count(bitmap, {0, 0, 50, 44}, lit), 0) << "nothing left of the label";
    EXPECT_EQ(count(bitmap, {150, 0, 50, 44}, lit), 0) << "nothing right of the label";
}

TEST_F(ViewRendererTest, ButtonShowsTheBackgroundOfItsState) {
    auto root = colouredView({0, 0, 40, 20}, Color::whiteColor());
    auto button = std::make_shared<kit::Button>(Rect{0, 0, 40, 20});
    auto picture = kit::Image::fromFile(redBluePng(4));
    // redBluePng(4) is 8 x 4 pixels stretched over 40 x 20 points, so the left half is red and the
    // right half blue.
    button->setBackgroundImage(picture, kit::ControlState::Normal);
    root->addSubview(button);
    Bitmap normal = ViewRenderer::render(*root, 1);
    EXPECT_EQ(normal.pixel(5, 10), kRed) << "stretched over the bounds";
    EXPECT_EQ(normal.pixel(35, 10), kBlue);

    Bitmap blue(1, 1);
    {
        kit::GraphicsContext cg(blue, 1);
        cg.setFillColor(Color::rgba(0, 0, 1));
        cg.fillRect({0, 0, 1, 1});
    }
    ASSERT_TRUE(blue.writePNG((dir_ / "blue.png").string()));
    button->setBackgroundImage(kit::Image::fromFile(dir_ / "blue.png"),
                               kit::ControlState::Highlighted);
    // With the highlighted state set, the button draws the one-pixel blue picture over its whole
    // area instead.
    button->setHighlighted(true);
    Bitmap highlighted = ViewRenderer::render(*root, 1);
    EXPECT_EQ(highlighted.pixel(5, 10), kBlue);
}

TEST_F(ViewRendererTest, TextFieldShowsPlaceholderInItsColour) {
    auto root = colouredView({0, 0, 200, 30}, Color::whiteColor());
    auto field = std::make_shared<kit::TextField>(Rect{0, 0, 200, 30});
    field->setPlaceholder("Phone");
    field->setPlaceholderColor(Color::rgba(0, 0.5, 0));
    root->addSubview(field);
    auto green = [](Pixel p) { return p.green > 100 && p.red < 60 && p.blue < 60; };
    // The placeholder colour (0, 0.5, 0) gives green near 127, which the green test catches.
    EXPECT_GT(count(ViewRenderer::render(*root, 1), {0, 0, 200, 30}, green), 20);

    field->setText("Phone");
    // Once text is set the placeholder is no longer drawn, even though the text is the same word.
    EXPECT_EQ(count(ViewRenderer::render(*root, 1), {0, 0, 200, 30}, green), 0)
        << "typed text is drawn in the text colour";
}

TEST_F(ViewRendererTest, TheFieldBeingEditedShowsItsCaretAsItBlinks) {
    auto window = std::make_shared<kit::Window>();
    // The form sits in a key, visible window before the field becomes first responder.
    window->makeKeyAndVisible();
    auto form = colouredView({0, 0, 320, 100}, Color::whiteColor());
    auto field = std::make_shared<kit::TextField>(Rect{20, 20, 200, 30});
    field->setBorderStyle(kit::TextBorderStyle::RoundedRect);
    field->setCaretColor(Color::rgba(0, 0, 1));
    form->addSubview(field);
    window->addSubview(form);
    const auto blue = [](Pixel p) { return p.blue > 200 && p.red < 60 && p.green < 60; };
    const Rect area{20, 20, 200, 30};
    // Before editing, no pixel in the field's area is the blue caret colour.
    EXPECT_EQ(count(ViewRenderer::render(*form, 1), area, blue), 0) << "no caret before editing";

    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(kit::Interaction::typeText(field, "1380"));
    Bitmap shown = ViewRenderer::render(*form, 2);
    // The render is also saved as a PNG for inspection; the result of the write is not checked.
    shown.writePNG(NB_TEST_OUTPUT_DIR "/text-field-caret.png");
    // caretRect is in the field's coordinates; the field's origin (20, 20) moves it into the
    // form's, and doubling gives pixels at scale 2.
    const Rect caret = field->caretRect()->offsetBy(20, 20);
    const Rect caretPixels{caret.x() * 2, caret.y() * 2, caret.width() * 2, caret.height() * 2};
    // More than half the caret's pixels must be blue, so a thin antialiased bar still passes.
    EXPECT_GT(count(shown, caretPixels, blue), caretPixels.width() * caretPixels.height() / 2)
        << "a bar after the text";
    // One blink interval later the caret is in its off phase.
    env_.runFor(kit::TextField::kCaretBlinkInterval);
    EXPECT_EQ(count(ViewRenderer::render(*form, 2), caretPixels, blue), 0) << "blinked off";
    field->resignFirstResponder();
    // After resigning, advancing past another blink interval must not bring the caret back.
    env_.runFor(kit::TextField::kCaretBlinkInterval);
    EXPECT_EQ(count(ViewRenderer::render(*form, 2), caretPixels, blue), 0) << "gone after editing";
}

// A view that draws itself: a red square through the current context, whose state starts fresh.
class SquareView : public View {
public:
    using View::View;
    // Records the context's fill colour before changing it, so the test can see the state a fresh
    // context starts with.
    void drawRect(const Rect&) override {
        kit::GraphicsContext* cg = kit::GraphicsContext::current();
        ASSERT_NE(cg, nullptr);
        fillAtStart = cg->fillColor();
        cg->setFillColor(Color::rgba(1, 0, 0));
        // In the view's own coordinates: with the view at (20, 5) the square covers 25 to 35 by 10
        // to 20 on screen.
        cg->fillRect({5, 5, 10, 10});
        ++draws;
    }
    Color fillAtStart = Color::clear();
    int draws = 0;
};

TEST_F(ViewRendererTest, DrawRectRunsUnderACurrentContext) {
    auto root = colouredView({0, 0, 60, 30}, Color::whiteColor());
    auto custom = std::make_shared<SquareView>(Rect{20, 5, 20, 20});
    root->addSubview(custom);
    // A newly added view needs display; after one render drawRect has run once and the flag is
    // cleared.
    EXPECT_TRUE(custom->needsDisplay());
    Bitmap bitmap = ViewRenderer::render(*root, 1);
    EXPECT_EQ(custom->draws, 1);
    // A fresh context starts with a black fill, not whatever the renderer last set.
    EXPECT_EQ(custom->fillAtStart, Color::black());
    EXPECT_FALSE(custom->needsDisplay());
    EXPECT_EQ(bitmap.pixel(30, 15), kRed) << "in the view's own coordinates";
    EXPECT_EQ(bitmap.pixel(22, 7), kWhite);
    EXPECT_EQ(kit::GraphicsContext::current(), nullptr) << "no context is left current";
}

TEST_F(ViewRendererTest, RunningAnimationsAreDrawnAtTheCurrentTime) {
    auto root = colouredView({0, 0, 100, 20}, Color::whiteColor());
    auto mover = colouredView({0, 0, 10, 20}, Color::rgba(1, 0, 0));
    root->addSubview(mover);
    kit::BasicAnimation slide("position.x");
    // Moves the centre x from 5 to 85 over 2 seconds.
    slide.fromValue = 5.0;
    slide.toValue = 85.0;
    slide.duration = 2;
    mover->layer()->addAnimation(slide, "slide");

    env_.runFor(1);
    Bitmap half = ViewRenderer::render(*root, 1);
    // After 1 of the 2 seconds the centre is midway at 45, so the 10-point view spans 40 to 50 and
    // its model place at 0 to 10 is empty.
    EXPECT_EQ(half.pixel(45, 10), kRed) << "half-way: centred at x 45";
    EXPECT_EQ(half.pixel(5, 10), kWhite);
    env_.runFor(1.5);
    Bitmap done = ViewRenderer::render(*root, 1);
    // At 2.5 seconds the animation has ended and the view is drawn at its model frame, centred at
    // x 5.
    EXPECT_EQ(done.pixel(5, 10), kRed) << "back at the model position once it has ended";
}

TEST_F(ViewRendererTest, WritePngAtAChosenScale) {
    auto root = colouredView({0, 0, 30, 20}, Color::rgba(0, 0, 1));
    auto path = dir_ / "view.png";
    // Scale 3 turns 30 x 20 points into 90 x 60 pixels; the bottom-right pixel being blue shows
    // the whole area was filled.
    ASSERT_TRUE(ViewRenderer::writePNG(*root, 3, path.string()));
    auto back = Bitmap::readPNG(path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 90);
    EXPECT_EQ(back->height(), 60);
    EXPECT_EQ(back->pixel(89, 59), kBlue);
    // The folder "none" does not exist, so writing fails and returns false.
    EXPECT_FALSE(ViewRenderer::writePNG(*root, 1, (dir_ / "none" / "x.png").string()));
}

TEST_F(ViewRendererTest, AViewWithANonFiniteFrameIsSkippedAndTheRestIsDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(View&)> breakIt;
    };
    // Each case breaks a different piece of geometry; every one must lead to the broken view and
    // its subtree being skipped.
    const Case cases[] = {
        {"NaN origin", [&](View& v) { v.setFrame({nan, 0, 10, 10}); }},
        {"infinite width", [&](View& v) { v.setFrame({0, 0, inf, 10}); }},
        {"NaN centre", [&](View& v) { v.setCenter({5, nan}); }},
        {"NaN bounds origin", [&](View& v) { v.setBounds({nan, 0, 10, 10}); }},
        {"NaN transform", [&](View& v) { v.setTransform(kit::Transform::scale(nan, 1)); }},
        {"NaN anchor point", [&](View& v) { v.layer()->setAnchorPoint({nan, 0.5}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case: blue before, the broken red view with a red subview, and
        // blue after.
        auto root = colouredView({0, 0, 60, 20}, Color::whiteColor());
        root->addSubview(colouredView({0, 0, 20, 20}, Color::rgba(0, 0, 1)));
        auto broken = colouredView({20, 0, 10, 10}, Color::rgba(1, 0, 0));
        broken->addSubview(colouredView({0, 0, 5, 5}, Color::rgba(1, 0, 0)));
        c.breakIt(*broken);
        root->addSubview(broken);
        root->addSubview(colouredView({40, 0, 20, 20}, Color::rgba(0, 0, 1)));

        kit::LogCapture log;
        Bitmap bitmap = ViewRenderer::render(*root, 1);
        EXPECT_EQ(bitmap.pixel(10, 10), kBlue) << "drawn before it";
        EXPECT_EQ(bitmap.pixel(50, 10), kBlue) << "its sibling, drawn after it";
        // No exact red pixel anywhere, so neither the broken view nor its subview was drawn.
        EXPECT_EQ(count(bitmap, {0, 0, 60, 20}, [](Pixel p) { return p == kRed; }), 0);
        EXPECT_TRUE(log.contains("not finite")) << "the skip is logged";
    }
}

// A table whose one section holds `rows` red rows of 44 points.
class RedRows : public kit::TableViewDataSource {
public:
    explicit RedRows(int rows) : rows_(rows) {}
    // The same row count for every section asked about.
    int tableView_numberOfRowsInSection(kit::TableView&, int) override { return rows_; }
    std::shared_ptr<kit::TableViewCell> tableView_cellForRowAtIndexPath(kit::TableView&,
                                                                        kit::IndexPath) override {
        // Each cell is new and both it and its content view are red, so every row paints red
        // across its width.
        auto cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "red");
        cell->setBackgroundColor(Color::rgba(1, 0, 0));
        cell->contentView()->setBackgroundColor(Color::rgba(1, 0, 0));
        return cell;
    }

private:
    int rows_;
};

TEST_F(ViewRendererTest, ScrollViewsAndTablesShowTheirContentOnlyInsideTheirBounds) {
    // A screen with a white strip at the top (the status bar and navigation bar's place) over a
    // scroll view and a table, both scrolled so that content lies above and below them.
    auto root = colouredView({0, 0, 200, 300}, Color::whiteColor());
    auto scroll = std::make_shared<kit::ScrollView>(Rect{0, 60, 100, 180});
    scroll->setContentSize({100, 600});
    // Six 90-point red blocks at 100-point steps fill the 600-point content; offset 150 leaves
    // content both above and below the 180-point view.
    for (int i = 0; i < 6; ++i) scroll->addSubview(colouredView({0, i * 100.0, 100, 90}, Color::rgba(1, 0, 0)));
    scroll->setContentOffset({0, 150});
    auto table = std::make_shared<kit::TableView>(Rect{100, 60, 100, 180}, kit::TableViewStyle::Plain);
    auto rows = std::make_shared<RedRows>(30);
    table->setDataSource(rows);
    root->addSubview(scroll);
    root->addSubview(table);
    // The tree is laid out before the table's content offset is set.
    root->layoutIfNeeded();
    table->setContentOffset({0, 300});
    Bitmap bitmap = ViewRenderer::render(*root, 1);
    bitmap.writePNG(NB_TEST_OUTPUT_DIR "/scrolled-content-clipped.png");
    const auto red = [](Pixel p) { return p.red > 200 && p.green < 60; };
    EXPECT_GT(count(bitmap, {0, 60, 100, 180}, red), 0) << "the scroll view's content shows";
    EXPECT_GT(count(bitmap, {100, 60, 100, 180}, red), 0) << "the table's rows show";
    // The strip from y 0 to 60 lies above both views, so any red there would be content drawn
    // outside their bounds.
    EXPECT_EQ(count(bitmap, {0, 0, 200, 60}, red), 0) << "nothing scrolled over the strip above";
    EXPECT_EQ(count(bitmap, {0, 240, 200, 60}, red), 0) << "nor below";
    // Neither view had clipping set in this test, so both clip by default.
    EXPECT_TRUE(scroll->clipsToBounds());
    EXPECT_TRUE(table->clipsToBounds());
}

TEST_F(ViewRendererTest, FlipCountersDrawTheirDigitsOnTiles) {
    auto root = colouredView({0, 0, 200, 70}, Color::whiteColor());
    auto counter = std::make_shared<kit::FlipCounter>(Rect{10, 10, 50, 25}, 3);
    counter->setTileColor(Color::rgba(0, 0, 1));
    counter->setTextColor(Color::rgba(1, 0, 0));
    counter->setValue(7);
    auto countdown = std::make_shared<kit::FlipCountdown>(Rect{10, 40, 150, 25});
    countdown->setTileColor(Color::rgba(0, 0, 1));
    countdown->setTextColor(Color::rgba(1, 0, 0));
    // 40 days ahead gives a countdown of 12 characters, days through seconds with separators.
    countdown->setTargetDate(kit::RunLoop::now() + kit::fromSeconds(40 * 86400));
    root->addSubview(counter);
    root->addSubview(countdown);
    Bitmap bitmap = ViewRenderer::render(*root, 1);
    const auto red = [](Pixel p) { return p.red > 200 && p.blue < 60; };
    const auto tile = [](Pixel p) { return p == kBlue; };
    // digitRects are in the counter's coordinates, moved by its origin (10, 10) to the root's.
    for (const Rect& digit : counter->digitRects()) {
        const Rect onScreen = digit.offsetBy(10, 10);
        EXPECT_GT(count(bitmap, onScreen, tile), 0) << "each digit has its tile";
        EXPECT_GT(count(bitmap, onScreen, red), 0) << "and its digit";
    }
    // The separators between days, hours, minutes and seconds have no tile.
    const auto characters = countdown->characterRects();
    ASSERT_EQ(characters.size(), 12u);
    EXPECT_GT(count(bitmap, characters[0].offsetBy(10, 40), tile), 0);
    // Character 3 is a separator: red ink but no tile under it.
    EXPECT_EQ(count(bitmap, characters[3].offsetBy(10, 40), tile), 0);
    EXPECT_GT(count(bitmap, characters[3].offsetBy(10, 40), red), 0);

    // A year card with 1,478 days left: four day tiles, each with its digit, in the same width.
    countdown->setTargetDate(kit::RunLoop::now() + kit::fromSeconds(1478 * 86400));
    Bitmap longer = ViewRenderer::render(*root, 2);
    longer.writePNG(NB_TEST_OUTPUT_DIR "/flip-countdown-four-day-digits.png");
    const auto wide = countdown->characterRects();
    // 1478 days need four day digits, so the countdown grows to 13 characters.
    ASSERT_EQ(wide.size(), 13u);
    for (std::size_t i : {0u, 1u, 2u, 3u}) {
        const Rect onScreen = wide[i].offsetBy(10, 40);
        // At scale 2 each point rect is doubled to give pixels.
        const Rect pixels{onScreen.x() * 2, onScreen.y() * 2, onScreen.width() * 2, onScreen.height() * 2};
        EXPECT_GT(count(longer, pixels, red), 0) << "day digit " << i;
    }
}

}  // namespace
