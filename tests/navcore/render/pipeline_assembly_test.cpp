// Segment assembly: merging close points, forward and backward joins, the
// nibble swap of a reversed road, and appending segments to a run. The view
// test: outcodes, the common-edge rejection and extreme coordinates.

#include <gtest/gtest.h>

#include <climits>

#include "navcore_segment_assembly.h"
#include "navcore_view_test.h"
#include "navcore_render_context.h"

using namespace navcore;

namespace {

std::vector<Point> gathered(const std::vector<Point>& points, std::int64_t gs) {
    std::vector<Point> segment;
    Segment_builder builder;
    builder.begin(segment, 2, std::uint32_t(points.size()));
    for (const Point& p : points)
        builder.add_point(segment, gs, p.x, p.y);
    return segment;
}

bool same(const std::vector<Point>& a, const std::vector<Point>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

// Corners as the pass takes them from the screen: top left, top right,
// bottom right, bottom left, with world y growing upwards.
View_quad square(std::int32_t lo, std::int32_t hi) {
    const Point corners[4] = {{lo, hi}, {hi, hi}, {hi, lo}, {lo, lo}};
    return View_quad::from_corners(corners);
}

}  // namespace

TEST(SegmentAssembly, ClosePointsAreMeasuredAgainstTheLastAppendedPoint) {
    // The third point replaces the second; the fourth is measured against (2, 0).
    EXPECT_TRUE(same(gathered({{0, 0}, {2, 0}, {4, 0}, {10, 0}}, 5), {{0, 0}, {4, 0}, {10, 0}}));
    // The second point is appended even when close: a segment keeps two points.
    EXPECT_TRUE(same(gathered({{0, 0}, {1, 0}}, 5), {{0, 0}, {1, 0}}));
    EXPECT_TRUE(same(gathered({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 5), {{0, 0}, {3, 0}}));
    EXPECT_TRUE(same(gathered({{0, 0}, {2, 0}, {4, 0}}, 0), {{0, 0}, {2, 0}, {4, 0}}));
}

TEST(SegmentAssembly, BoxTakesEveryPointEvenMergedOnes) {
    std::vector<Point> segment;
    Segment_builder builder;
    builder.begin(segment, 1, 3);
    builder.add_point(segment, 100, 5, 5);
    builder.add_point(segment, 100, 6, 9);
    builder.add_point(segment, 100, -3, 7);
    EXPECT_EQ(builder.bbox, (Rect{-3, 5, 6, 9}));
    builder.begin(segment, 1, 0);
    EXPECT_TRUE(builder.bbox.empty());
    EXPECT_TRUE(segment.empty());
}

TEST(SegmentAssembly, JoinsAndKeys) {
    struct Case {
        std::vector<Point> run, segment;
        bool forward, backward, reverse;
    } const cases[] = {
        {{{0, 0}, {10, 0}}, {{12, 0}, {20, 0}}, true, false, false},
        {{{0, 0}, {10, 0}}, {{20, 0}, {11, 1}}, false, true, true},
        {{{0, 0}, {10, 0}}, {{10, 0}, {10, 0}}, true, true, false},  // both ends: forward wins
        {{{0, 0}, {10, 0}}, {{30, 0}, {40, 0}}, false, false, false},
        {{}, {{0, 0}, {1, 0}}, false, false, false},
        {{{0, 0}}, {}, false, false, false},
    };
    for (const Case& c : cases) {
        const Segment_join join = test_join(c.run, c.segment, 3);
        EXPECT_EQ(join.forward, c.forward);
        EXPECT_EQ(join.backward, c.backward);
        EXPECT_EQ(join.reverse(), c.reverse);
    }
    EXPECT_EQ(run_key(0x21, false), 0x21u);
    EXPECT_EQ(run_key(0x21, true), 0x12u);
    EXPECT_EQ(run_key(0x05, true), 0x50u);
    EXPECT_EQ(swapped_nibbles(0xf0), 0x0fu);
}

TEST(SegmentAssembly, DistancesDoNotOverflowAtTheWorldEdges) {
    const std::vector<Point> run{{INT_MIN, INT_MIN}};
    const std::vector<Point> far{{INT_MAX, INT_MAX}};
    EXPECT_FALSE(test_join(run, far, 5).joins());
    EXPECT_EQ(manhattan_distance({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}), 2 * 4294967295LL);
}

TEST(SegmentAssembly, AppendSkipsTheJoinedPointAndReverses) {
    std::vector<Point> run;
    append_segment(run, {{0, 0}, {5, 0}}, false);
    EXPECT_TRUE(same(run, {{0, 0}, {5, 0}}));
    append_segment(run, {{5, 0}, {9, 0}}, false);
    EXPECT_TRUE(same(run, {{0, 0}, {5, 0}, {9, 0}}));
    append_segment(run, {{20, 0}, {15, 0}, {9, 1}}, true);
    EXPECT_TRUE(same(run, {{0, 0}, {5, 0}, {9, 0}, {15, 0}, {20, 0}}));
    append_segment(run, {{21, 0}}, false);  // a one-point segment is appended whole
    append_segment(run, {}, false);
    EXPECT_TRUE(same(run, {{0, 0}, {5, 0}, {9, 0}, {15, 0}, {20, 0}, {21, 0}}));
    std::vector<Point> fresh;
    append_segment(fresh, {{1, 1}, {2, 2}, {3, 3}}, true);
    EXPECT_TRUE(same(fresh, {{3, 3}, {2, 2}, {1, 1}}));
}

TEST(ViewTest, OutcodeBitsFollowTheEdges) {
    const View_quad q = square(0, 100);
    EXPECT_EQ(quad_outcode(q, 50, 50), 0u);
    EXPECT_EQ(quad_outcode(q, 50, 101), 4u);   // beyond p0->p1
    EXPECT_EQ(quad_outcode(q, 101, 50), 2u);   // beyond p1->p2
    EXPECT_EQ(quad_outcode(q, 50, -1), 1u);    // beyond p2->p3
    EXPECT_EQ(quad_outcode(q, -1, 50), 8u);    // beyond p3->p0
    EXPECT_EQ(quad_outcode(q, -1, 101), 12u);
    EXPECT_EQ(quad_outcode(q, 0, 0), 0u);      // on the edges
}

TEST(ViewTest, CornersRunningTheOtherWayGiveTheSameOutcodes) {
    const Point corners[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};  // y growing downwards
    const View_quad q = View_quad::from_corners(corners);
    EXPECT_EQ(quad_outcode(q, 50, 50), 0u);
    EXPECT_EQ(quad_outcode(q, 50, -1), 4u);   // beyond p0->p1
    EXPECT_EQ(quad_outcode(q, 101, 50), 2u);  // beyond p1->p2
    EXPECT_EQ(quad_outcode(q, 50, 101), 1u);  // beyond p2->p3
    EXPECT_EQ(quad_outcode(q, -1, 50), 8u);   // beyond p3->p0
    EXPECT_EQ(quad_outcode(View_quad(), 5, 5), 0u);
}

TEST(ViewTest, BoxesBeyondOneEdgeAreRejectedAndCornerCrossingsPass) {
    const View_quad q = square(0, 100);
    EXPECT_FALSE(quad_may_show(q, {150, 10, 200, 90}));
    EXPECT_TRUE(quad_may_show(q, {50, 50, 200, 90}));
    // Corners beyond different edges (across the view's corner): kept.
    EXPECT_TRUE(quad_may_show(q, {-50, 90, 10, 150}));
    EXPECT_FALSE(quad_may_show(q, {-50, 110, 10, 150}));
}

TEST(ViewTest, ExtremeCoordinatesAreExact) {
    const Point corners[4] = {{INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MIN}};
    const View_quad world = View_quad::from_corners(corners);
    EXPECT_EQ(quad_outcode(world, 0, 0), 0u);
    EXPECT_EQ(quad_outcode(world, INT_MAX, INT_MAX), 0u);
    EXPECT_EQ(quad_outcode(world, INT_MIN, 0), 0u);
    const Point tilted[4] = {{INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, 0}, {0, INT_MIN}};
    const View_quad diamond = View_quad::from_corners(tilted);
    EXPECT_EQ(quad_outcode(diamond, 0, 0), 0u);
    EXPECT_NE(quad_outcode(diamond, INT_MAX, INT_MAX), 0u);
}

TEST(ViewTest, RectVisibleNeedsTheMapBoxToo) {
    Render_context context;
    context.map_bbox_ = {0, 0, 100, 100};
    context.visible_quad_ = square(0, 100);
    EXPECT_TRUE(rect_visible(context, {100, 100, 120, 120}));  // touching edges
    EXPECT_FALSE(rect_visible(context, {101, 0, 120, 120}));
    EXPECT_FALSE(rect_visible(context, Rect::empty_box()));
    // Inside the map box but beyond the (narrower) quadrilateral.
    context.visible_quad_ = square(0, 50);
    EXPECT_FALSE(rect_visible(context, {60, 60, 90, 90}));
}
