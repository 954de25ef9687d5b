/*
 * Exercises the QJQuartz drawing helpers against a real 100 x 100 bitmap. The fixture makes its
 * graphics context current through a CurrentScope, so the static QJQuartz calls draw into that
 * bitmap, and an attached PathRecorder keeps every drawn path with its draw mode. Tests check
 * either the recorded path elements or sampled pixel colours, where red means fill and blue means
 * outline. The last test builds a context that is never made current and shows the helpers then
 * record and paint nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "app/views/UIView+QJQuartz.h"
#include "kit/render/Bitmap.h"
#include "kit/render/GraphicsContext.h"

namespace {

using kit::ArcDirection;
using kit::Bitmap;
using kit::DrawMode;
using kit::Path;
using kit::Point;
using Kind = kit::Path::Kind;

constexpr double pi = std::numbers::pi;

// A 100 x 100 point drawing pass at one pixel per point: red fill, blue 4-point outline.
class QJQuartzTest : public testing::Test {
protected:
    // The recorder is attached after all members exist. The distinct fill and stroke colours let a
    // pixel tell which of the two passes reached it.
    QJQuartzTest() {
        cg_.setRecorder(recorder_);
        cg_.setFillColor(kit::Color::rgba(1, 0, 0));
        cg_.setStrokeColor(kit::Color::rgba(0, 0, 1));
        cg_.setLineWidth(4);
    }

    // Records a failure unless exactly one path was drawn, then returns the most recent one.
    const kit::DrawnPath& onlyDrawn() const {
        EXPECT_EQ(recorder_->paths().size(), 1u);
        return recorder_->paths().back();
    }
    static std::vector<Kind> kinds(const Path& path) {
        std::vector<Kind> out;
        for (const auto& e : path.elements()) out.push_back(e.kind);
        return out;
    }
    // Any alpha counts as painted. The colour checks below need an exact opaque pixel, so a pixel
    // blended between fill and outline passes neither of them.
    bool painted(int x, int y) const { return bitmap_.pixel(x, y).alpha != 0; }
    bool isBlue(int x, int y) const { return bitmap_.pixel(x, y) == Bitmap::Pixel{0, 0, 255, 255}; }
    bool isRed(int x, int y) const { return bitmap_.pixel(x, y) == Bitmap::Pixel{255, 0, 0, 255}; }

    // Declaration order matters: cg_ draws into bitmap_ and scope_ makes cg_ current, so each must
    // be built after the one it uses.
    Bitmap bitmap_{100, 100};
    kit::GraphicsContext cg_{bitmap_, 1};
    kit::GraphicsContext::CurrentScope scope_{cg_};
    std::shared_ptr<kit::PathRecorder> recorder_ = std::make_shared<kit::PathRecorder>();
};

// Each operation's draw mode and the shape of its path.
TEST_F(QJQuartzTest, OperationsDrawTheirPathWithTheirMode) {
    struct Case {
        const char* name;
        std::function<void()> draw;
        DrawMode mode;
        std::vector<Kind> kinds;
    };
    const Case cases[] = {
        {"rectangle",
         [] {
             QJQuartz::drawRectangle({10, 10, 30, 20});
         },
         DrawMode::FillStroke,
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo, Kind::Close}},
        {"polygon",
         [] {
             QJQuartz::drawPolygon({{10, 10}, {50, 10}, {30, 40}});
         },
         DrawMode::FillStroke,
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo}},
        {"curve",
         [] {
             QJQuartz::drawCurveFrom_to_controlPoint1_controlPoint2({0, 0}, {90, 0}, {30, 50},
                                                                    {60, 50});
         },
         DrawMode::Stroke,
         {Kind::MoveTo, Kind::CurveTo}},
        {"arc",
         [] {
             QJQuartz::drawArcFromCenter_radius_startAngle_endAngle_clockwise(
                 {50, 50}, 20, 0, pi / 2, ArcDirection::Clockwise);
         },
         DrawMode::Stroke,
         {Kind::MoveTo, Kind::Arc}},
        {"sector",
         [] {
             QJQuartz::drawSectorFromCenter_radius_startAngle_endAngle_clockwise(
                 {50, 50}, 20, 0, pi / 2, ArcDirection::Clockwise);
         },
         DrawMode::FillStroke,
         {Kind::MoveTo, Kind::LineTo, Kind::Arc, Kind::Close}},
        {"line",
         [] {
             QJQuartz::drawLineFrom_to({0, 0}, {10, 10});
         },
         DrawMode::Stroke,
         {Kind::MoveTo, Kind::LineTo}},
        {"lines",
         [] {
             QJQuartz::drawLines({{0, 0}, {10, 10}, {20, 0}, {30, 10}});
         },
         DrawMode::Stroke,
         {Kind::MoveTo, Kind::LineTo, Kind::LineTo, Kind::LineTo}},
    };
    // Clearing before each case leaves the case's own path as the only one recorded. The ASSERT
    // ends the whole test at the first case whose path count is wrong.
    for (const Case& c : cases) {
        recorder_->clear();
        c.draw();
        ASSERT_EQ(recorder_->paths().size(), 1u) << c.name;
        EXPECT_EQ(recorder_->paths()[0].mode, c.mode) << c.name;
        EXPECT_EQ(kinds(recorder_->paths()[0].path), c.kinds) << c.name;
    }
}

// The frame spans x 10 to 50 and y 10 to 40. (30, 25) is inside, (10, 25) lies on the left edge,
// (30, 40) on the bottom edge, and (60, 25) is right of the shape.
TEST_F(QJQuartzTest, RectangleIsFilledAndOutlined) {
    QJQuartz::drawRectangle({10, 10, 40, 30});
    EXPECT_TRUE(isRed(30, 25));
    EXPECT_TRUE(isBlue(10, 25));
    EXPECT_TRUE(isBlue(30, 40));
    EXPECT_FALSE(painted(60, 25));
}

TEST_F(QJQuartzTest, RoundedRectPathWithoutRadiusHasFourSquareCorners) {
    // A zero and a negative radius must both fall back to the plain rectangle. For the frame {10,
    // 20, 30, 40} its corners are (10, 20) and (40, 60).
    for (double r : {0.0, -3.0}) {
        Path path = QJQuartz::pathwithFrame_withRadius({10, 20, 30, 40}, r);
        Path expected;
        expected.moveTo({10, 20});
        expected.lineTo({40, 20});
        expected.lineTo({40, 60});
        expected.lineTo({10, 60});
        expected.closeSubpath();
        EXPECT_EQ(path, expected) << "radius " << r;
    }
}

// The frame runs from (10, 20) to (70, 60). With r = 8 the path starts at (18, 20), r along the
// top edge, and the corner centres sit r in from each corner, for example (70 - 8, 20 + 8) = (62,
// 28).
TEST_F(QJQuartzTest, RoundedRectPathRoundsEachCornerWithATangentArc) {
    const kit::Rect frame{10, 20, 60, 40};
    const double r = 8;
    Path path = QJQuartz::pathwithFrame_withRadius(frame, r);
    const auto& elements = path.elements();
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements.front().kind, Kind::MoveTo);
    EXPECT_NEAR(elements.front().points[0].x, 18, 1e-9);
    EXPECT_NEAR(elements.front().points[0].y, 20, 1e-9);
    EXPECT_EQ(elements.back().kind, Kind::Close);

    // Corners in drawing order: top right, bottom right, bottom left, top left; each a quarter
    // turn about the point r inside the corner, in the clockwise sense of the outline.
    const Point centres[] = {{62, 28}, {62, 52}, {18, 52}, {18, 28}};
    const double starts[] = {-pi / 2, 0, pi / 2, pi};
    std::vector<Path::Element> arcs;
    for (const auto& e : elements)
        if (e.kind == Kind::Arc) arcs.push_back(e);
    ASSERT_EQ(arcs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(arcs[i].points[0].x, centres[i].x, 1e-9) << i;
        EXPECT_NEAR(arcs[i].points[0].y, centres[i].y, 1e-9) << i;
        EXPECT_DOUBLE_EQ(arcs[i].radius, r);
        EXPECT_EQ(arcs[i].direction, ArcDirection::Clockwise) << i;
        // Angles are compared modulo 2π, so a start written as 3π/2 still matches -π/2.
        double sweep = std::remainder(arcs[i].endAngle - arcs[i].startAngle, 2 * pi);
        EXPECT_NEAR(sweep, pi / 2, 1e-9) << i;
        EXPECT_NEAR(std::remainder(arcs[i].startAngle - starts[i], 2 * pi), 0, 1e-9) << i;
    }
    // The bounding box must equal the frame, which shows that each arc just touches its two edges.
    kit::Rect box = path.boundingBox();
    EXPECT_NEAR(box.x(), 10, 1e-9);
    EXPECT_NEAR(box.y(), 20, 1e-9);
    EXPECT_NEAR(box.width(), 60, 1e-9);
    EXPECT_NEAR(box.height(), 40, 1e-9);
}

TEST_F(QJQuartzTest, RoundedRectangleLeavesItsCornersOpen) {
    QJQuartz::drawRectangle_withRadius({10, 10, 80, 80}, 20);
    EXPECT_EQ(onlyDrawn().mode, DrawMode::FillStroke);
    EXPECT_TRUE(isRed(50, 50));
    EXPECT_TRUE(isBlue(50, 10));
    // (12, 12) lies about 25.5 from the corner centre (30, 30) and (87, 87) about 24.04 from (70,
    // 70). Both are beyond the 20 radius plus the full 4-point line width.
    EXPECT_FALSE(painted(12, 12)) << "the top-left corner is cut off by the arc";
    EXPECT_FALSE(painted(87, 87));

    // Only the recorder is cleared; the bitmap keeps the first drawing. That drawing left (11, 11)
    // unpainted, so the blue checked next comes from the square-cornered rectangle.
    recorder_->clear();
    QJQuartz::drawRectangle_withRadius({10, 10, 80, 80}, 0);
    EXPECT_TRUE(isBlue(11, 11)) << "radius 0 keeps the corner square";
}

TEST_F(QJQuartzTest, CircleStartsAtTheTopAndIsClosed) {
    QJQuartz::drawCircleWithCenter_radius({50, 50}, 30);
    const Path& path = onlyDrawn().path;
    ASSERT_EQ(path.elements().size(), 3u);
    EXPECT_NEAR(path.elements()[0].points[0].x, 50, 1e-9);
    EXPECT_NEAR(path.elements()[0].points[0].y, 20, 1e-9);
    // y grows downward, so -π/2 points at the top, (50, 20), where the path starts.
    EXPECT_DOUBLE_EQ(path.elements()[1].startAngle, -pi / 2);
    EXPECT_DOUBLE_EQ(path.elements()[1].endAngle - path.elements()[1].startAngle, 2 * pi);
    EXPECT_EQ(path.elements()[2].kind, Kind::Close);
    EXPECT_TRUE(isRed(50, 50));
    EXPECT_TRUE(isBlue(50, 80));
    EXPECT_TRUE(isBlue(20, 50));
    // (25, 25) is about 35.4 from the centre, outside the 30 radius but inside the 20 to 80 box.
    EXPECT_FALSE(painted(25, 25)) << "outside the circle, inside its box";
}

// Clockwise runs from 3 o'clock down through 4:30 to 6; counter-clockwise the long way over the
// top. The same holds for the sector, which is filled.
TEST_F(QJQuartzTest, ArcAndSectorDirection) {
    // cos and sin of π/4 put this at about (71.2, 71.2). The int pixel arguments truncate it to
    // (71, 71).
    const Point lowerRight{50 + 30 * std::cos(pi / 4), 50 + 30 * std::sin(pi / 4)};
    const Point top{50, 20};
    QJQuartz::drawArcFromCenter_radius_startAngle_endAngle_clockwise({50, 50}, 30, 0, pi / 2,
                                                                     ArcDirection::Clockwise);
    EXPECT_TRUE(isBlue(lowerRight.x, lowerRight.y));
    EXPECT_FALSE(painted(top.x, top.y));
    EXPECT_FALSE(painted(50, 50)) << "an arc is not filled";

    // A second bitmap gets its own context, made current by a nested scope. It has no recorder and
    // keeps its default colours, so only alpha is checked.
    Bitmap other(100, 100);
    kit::GraphicsContext cg(other, 1);
    kit::GraphicsContext::CurrentScope scope(cg);
    cg.setLineWidth(4);
    QJQuartz::drawArcFromCenter_radius_startAngle_endAngle_clockwise(
        {50, 50}, 30, 0, pi / 2, ArcDirection::CounterClockwise);
    EXPECT_EQ(other.pixel(top.x, top.y).alpha, 255);
    EXPECT_EQ(other.pixel(lowerRight.x, lowerRight.y).alpha, 0);
}

TEST_F(QJQuartzTest, SectorIsFilledBetweenCentreAndArc) {
    QJQuartz::drawSectorFromCenter_radius_startAngle_endAngle_clockwise({50, 50}, 40, 0, pi / 2,
                                                                        ArcDirection::Clockwise);
    // A clockwise sweep from 0 to π/2 covers the lower-right quadrant, as y points down. (65, 65)
    // lies there, and the two other points fall in quadrants the sector does not reach.
    EXPECT_TRUE(isRed(65, 65));
    EXPECT_FALSE(painted(35, 35)) << "opposite quadrant";
    EXPECT_FALSE(painted(65, 35)) << "the quadrant before the start";
    const Path& path = onlyDrawn().path;
    EXPECT_EQ(path.elements()[0].points[0], (Point{50, 50}));
}

TEST_F(QJQuartzTest, PolygonIsNotClosedExplicitlyButFilled) {
    // The triangle lies above the diagonal x = y, between (10, 10), (90, 10) and (90, 90).
    QJQuartz::drawPolygon({{10, 10}, {90, 10}, {90, 90}});
    EXPECT_TRUE(isRed(70, 30)) << "the fill closes the shape implicitly";
    // The outline has no closing edge: the hypotenuse from (90, 90) back to (10, 10) is fill
    // only, so a pixel right beside it is red rather than blue.
    EXPECT_TRUE(isRed(51, 50));
    EXPECT_TRUE(isBlue(50, 10));
}

TEST_F(QJQuartzTest, OnePointPolygonAndPolylineDrawNothingVisible) {
    // A single point still records a path, holding only a MoveTo. The empty-list test below
    // records none.
    QJQuartz::drawPolygon({{50, 50}});
    QJQuartz::drawLines({{50, 50}});
    ASSERT_EQ(recorder_->paths().size(), 2u);
    for (const auto& drawn : recorder_->paths())
        EXPECT_EQ(kinds(drawn.path), std::vector{Kind::MoveTo});
    // Sampling every fifth pixel in both directions; the ASSERT stops at the first painted one.
    for (int y = 0; y < 100; y += 5)
        for (int x = 0; x < 100; x += 5) ASSERT_FALSE(painted(x, y)) << x << "," << y;
}

TEST_F(QJQuartzTest, EmptyPointListsDrawNothing) {
    QJQuartz::drawPolygon({});
    QJQuartz::drawLines({});
    EXPECT_TRUE(recorder_->paths().empty());
}

// A plain TEST has no fixture, so no context is current. The ASSERT on current() makes sure the
// no-op outcome comes from that, since notCurrent is never used to draw.
TEST(QJQuartzNoPassTest, OperationsOutsideADrawingPassAreNoOps) {
    Bitmap bitmap(10, 10);
    kit::GraphicsContext notCurrent(bitmap, 1);
    auto recorder = std::make_shared<kit::PathRecorder>();
    notCurrent.setRecorder(recorder);
    ASSERT_EQ(kit::GraphicsContext::current(), nullptr);
    QJQuartz::drawRectangle({0, 0, 5, 5});
    QJQuartz::drawRectangle_withRadius({0, 0, 5, 5}, 2);
    QJQuartz::drawCircleWithCenter_radius({5, 5}, 3);
    QJQuartz::drawSectorFromCenter_radius_startAngle_endAngle_clockwise({5, 5}, 3, 0, 1,
                                                                        ArcDirection::Clockwise);
    QJQuartz::drawLineFrom_to({0, 0}, {5, 5});
    EXPECT_TRUE(recorder->paths().empty());
    EXPECT_EQ(bitmap.pixel(2, 2).alpha, 0);
}

}  // namespace
