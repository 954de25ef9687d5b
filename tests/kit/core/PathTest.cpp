/*
 * Checks Path geometry: tangent arcs between two lines, their fallback to lines, arc bounding
 * boxes and subpath closing.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "kit/core/Path.h"

namespace kit {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(PathTest, TangentArcRoundsACornerWithTheRightCentreAndDirection) {
    // The top-right corner of a rectangle at (0, 0, 100, 50), radius 10, walked clockwise.
    Path path;
    path.moveTo({10, 0});
    path.lineTo({90, 0});
    // Tangents along y=0 and x=100 with radius 10 give the centre (90, 10); the arc runs from
    // angle -pi/2 at (90, 0) to angle 0 at (100, 10).
    path.addArcToPoint({100, 0}, {100, 10}, 10);
    ASSERT_EQ(path.elements().back().kind, Path::Kind::Arc);
    const Path::Element& arc = path.elements().back();
    EXPECT_DOUBLE_EQ(arc.points[0].x, 90);
    EXPECT_DOUBLE_EQ(arc.points[0].y, 10);
    EXPECT_DOUBLE_EQ(arc.startAngle, -kPi / 2);
    EXPECT_NEAR(arc.endAngle, 0, 1e-12);
    EXPECT_EQ(arc.direction, ArcDirection::Clockwise);
    EXPECT_NEAR(path.currentPoint()->x, 100, 1e-12);
    EXPECT_NEAR(path.currentPoint()->y, 10, 1e-12);

    // Walking the same corner the other way round turns counter-clockwise.
    Path back;
    back.moveTo({100, 20});
    back.addArcToPoint({100, 0}, {80, 0}, 10);
    EXPECT_EQ(back.elements().back().direction, ArcDirection::CounterClockwise);
}

TEST(PathTest, DegenerateTangentArcsBecomeLines) {
    for (double radius : {0.0, -3.0}) {
        Path path;
        path.moveTo({0, 0});
        // A zero or negative radius gives a line instead of an arc.
        path.addArcToPoint({10, 0}, {10, 10}, radius);
        EXPECT_EQ(path.elements().back().kind, Path::Kind::LineTo);
    }
    Path straight;
    straight.moveTo({0, 0});
    // Collinear points leave no corner to round, so a line is added.
    straight.addArcToPoint({10, 0}, {20, 0}, 5);
    EXPECT_EQ(straight.elements().back().kind, Path::Kind::LineTo);
}

TEST(PathTest, BoundingBoxIncludesTheQuadrantPointsAnArcPasses) {
    Path circle;
    // From -pi/2 round to 3*pi/2 is a full circle, so the box is the centre 50 plus or minus 10 on
    // each axis.
    circle.addArc({50, 50}, 10, -kPi / 2, 3 * kPi / 2, ArcDirection::Clockwise);
    EXPECT_EQ(circle.boundingBox(), Rect(40, 40, 20, 20));

    Path upperHalf;  // from the left point over the top to the right point
    // Sweeping from pi to 2*pi passes 3*pi/2, the point (0, -10), which sets minY.
    upperHalf.addArc({0, 0}, 10, kPi, 2 * kPi, ArcDirection::Clockwise);
    Rect box = upperHalf.boundingBox();
    EXPECT_NEAR(box.minY(), -10, 1e-9);
    EXPECT_NEAR(box.maxY(), 0, 1e-9);
    EXPECT_TRUE(Path().boundingBox().isEmpty());
}

TEST(PathTest, CloseReturnsToTheSubpathStart) {
    Path path;
    path.addRect({1, 2, 3, 4});
    // addRect gives five elements and ends at the rectangle's origin (1, 2).
    EXPECT_EQ(path.elements().size(), 5u);
    EXPECT_EQ(*path.currentPoint(), (Point{1, 2}));
}

}  // namespace
}  // namespace kit
