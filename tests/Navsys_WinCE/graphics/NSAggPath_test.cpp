/*
 * Checks the vertex lists CAggPath builds for round rectangles, arcs, ellipses and plain
 * rectangles, and how clear, beginPath and closePath change them. The tests read the raw AGG
 * vertex storage through vertices(), so curves show up as their control points. arcAngles flattens
 * the same storage with agg::conv_curve to see where an arc actually runs. Each test builds a
 * fresh path, so no state passes between tests.
 */
#include "NSAggPath.h"

#include <agg_conv_curve.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace navsys {
namespace {

// One stored vertex as read back from storage: the AGG path command and its coordinates.
struct SVertex {
    unsigned command;
    double x, y;
};

// Copies every vertex in storage order without flattening, so a cubic corner appears as three
// curve4 vertices: two controls and an end point.
std::vector<SVertex> vertices(CAggPath& path)
{
    std::vector<SVertex> out;
    CAggPath::Storage& storage = path.storage();
    for (unsigned i = 0; i < storage.total_vertices(); ++i) {
        SVertex v;
        v.command = storage.vertex(i, &v.x, &v.y);
        out.push_back(v);
    }
    return out;
}

constexpr float pi = 3.1415927f;

TEST(CAggPath, RoundRectStartsOnTheLeftEdgeAndItsFirstCurveEndsOnTheTopEdge)
{
    CAggPath path;
    path.addRoundRect(TRect(TPoint<float>(0, 0), TPoint<float>(40, 20)), 0.15f, 0.3f);
    const std::vector<SVertex> v = vertices(path);
    // Needs at least the move-to, the three vertices of the first corner curve and the closing
    // command.
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(v[0].command, unsigned(agg::path_cmd_move_to));
    // The start sits 3 units down the left edge, where the first corner's rounding begins.
    EXPECT_NEAR(v[0].x, 0, 1e-6);
    EXPECT_NEAR(v[0].y, 3, 1e-6);
    // The corner curve: controls on the edges 0.9 from the corner, end at (3, 0).
    EXPECT_EQ(v[1].command, unsigned(agg::path_cmd_curve4));
    EXPECT_NEAR(v[1].y, 0.9, 1e-6);
    EXPECT_NEAR(v[2].x, 0.9, 1e-6);
    EXPECT_NEAR(v[3].x, 3, 1e-6);
    EXPECT_NEAR(v[3].y, 0, 1e-6);
    EXPECT_TRUE(agg::is_close(v.back().command));
}

// The points of the flattened arc, as angles around the centre.
std::vector<double> arcAngles(CAggPath& path, double cx, double cy)
{
    // conv_curve turns curve runs into short line segments, and rewind(0) must come before the
    // first vertex() call so reading starts at the path's beginning.
    agg::conv_curve<CAggPath::Storage> curve(path.storage());
    curve.rewind(0);
    std::vector<double> angles;
    double x, y;
    // Every vertex up to the stop command adds one angle, whatever its command.
    for (unsigned cmd; !agg::is_stop(cmd = curve.vertex(&x, &y));)
        angles.push_back(std::atan2(y - cy, x - cx));
    return angles;
}

TEST(CAggPath, ArcRunsTheShortOrTheLongWayByItsDirectionFlag)
{
    // Each case names an arc from a0 to a1, the direction flag, and a probe angle that only the
    // expected way round reaches.
    const struct {
        float a0, a1;
        bool decreasing;
        double midAngle;   // an angle the arc passes through
    } cases[] = {
        {0, pi / 2, false, pi / 4},           // the quarter through increasing angles
        {0, pi / 2, true, -3 * pi / 4},       // the other three quarters
        {0, -pi / 2, false, 3 * pi / 4},      // three quarters: a large arc
        {0, -pi / 2, true, -pi / 4},          // the quarter the other way
    };
    for (const auto& c : cases) {
        CAggPath path;
        path.arc(50, 50, 10, c.a0, c.a1, c.decreasing);
        const std::vector<SVertex> v = vertices(path);
        ASSERT_FALSE(v.empty());
        // No move-to is inserted: the arc starts with a line to its start.
        EXPECT_EQ(v[0].command, unsigned(agg::path_cmd_line_to));
        // With a0 = 0 and radius 10 around (50, 50), the start is at x = 60.
        EXPECT_NEAR(v[0].x, 60, 1e-4);
        const std::vector<double> angles = arcAngles(path, 50, 50);
        bool passes = false;
        for (double a : angles)
            passes = passes || std::fabs(std::remainder(a - c.midAngle, 2 * M_PI)) < 0.5;
        EXPECT_TRUE(passes) << c.a0 << ".." << c.a1 << " decreasing " << c.decreasing;
        // The last flattened point must lie at a1, again compared modulo a full turn.
        EXPECT_NEAR(std::remainder(angles.back() - c.a1, 2 * M_PI), 0, 1e-4);
    }
}

TEST(CAggPath, EllipseStartsJustBelowItsRightmostPointAndEndsOnIt)
{
    CAggPath path;
    path.addEllipse(TRect(TPoint<float>(0, 0), TPoint<float>(10, 6)));
    const std::vector<SVertex> v = vertices(path);
    ASSERT_GT(v.size(), 4u);
    // The 10 x 6 box gives centre (5, 3) and radii 5 and 3, so the rightmost point is (10, 3); the
    // first vertex sits just below it and the last returns to it without a close command.
    EXPECT_EQ(v[0].command, unsigned(agg::path_cmd_move_to));
    EXPECT_NEAR(v[0].x, 10, 1e-6);
    EXPECT_NEAR(v[0].y, 3.02, 1e-6);
    EXPECT_NEAR(v.back().x, 10, 1e-6);
    EXPECT_NEAR(v.back().y, 3, 1e-5);
    EXPECT_FALSE(agg::is_close(v.back().command));
}

TEST(CAggPath, RectangleIsOpenUntilClosed)
{
    CAggPath path;
    path.addRect(TRect(TPoint<float>(1, 2), TPoint<float>(3, 4)));
    std::vector<SVertex> v = vertices(path);
    ASSERT_EQ(v.size(), 5u);
    // The second TRect point is a size: origin (1, 2) plus (3, 4) gives the far corner (4, 6), and
    // the fifth vertex repeats the start.
    const double expected[5][2] = {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
    }
    path.closePath();
    v = vertices(path);
    // closePath adds one more vertex, the close command, after the repeated start.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_TRUE(agg::is_close(v.back().command));
}

TEST(CAggPath, ClearLeavesNothingSoALineToBecomesTheFirstVertex)
{
    CAggPath path;
    path.moveTo(1, 1);
    path.lineTo(2, 2);
    path.clear();
    // After clear nothing precedes this line-to, and no move-to is put in front of it.
    path.lineTo(5, 5);
    const std::vector<SVertex> v = vertices(path);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].command, unsigned(agg::path_cmd_line_to));

    // beginPath empties the path as well, and closePath on an empty path adds no close command.
    path.beginPath();
    EXPECT_TRUE(vertices(path).empty());
    path.closePath();
    EXPECT_TRUE(vertices(path).empty());
}

}  // namespace
}  // namespace navsys
