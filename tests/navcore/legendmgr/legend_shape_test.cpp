// Label shapes: segment lengths, extremes, normals, offsets.

#include <gtest/gtest.h>

#include "navcore_legend_shape.h"

using navcore::Point;
using navcore::Shape;

namespace {

// Flattens a shape's points into (x, y) pairs, so a whole shape compares with one EXPECT_EQ and
// prints readably when it fails.
std::vector<std::pair<int, int>> xy(const Shape& s) {
    std::vector<std::pair<int, int>> out;
    for (const Point& p : s.points())
        out.emplace_back(p.x, p.y);
    return out;
}

}  // namespace

TEST(LegendShape, SegmentsLengthsAndExtremes) {
    // Two equal points still make one segment, and its length counts as 1, not 0.
    const Shape equal({{3, 3}, {3, 3}});
    ASSERT_EQ(equal.segments().size(), 1u);
    EXPECT_EQ(equal.segments()[0].length, 1);
    EXPECT_EQ(equal.total_length(), 1);

    const Shape pair({{10, 0}, {0, 10}});
    // lo and hi are not the coordinate minimum and maximum: here lo().x is 10 and hi().x is 0.
    EXPECT_EQ(pair.lo().x, 10);
    EXPECT_EQ(pair.hi().x, 0);

    const Shape three({{0, 10}, {10, 0}, {5, 5}});
    EXPECT_EQ(three.lo().x, 0);
    EXPECT_EQ(three.lo().y, 10);
    // The first segment is a 3-4-5 triangle scaled by 100, so its length is 500; the repeated
    // point adds a segment of length 1, giving 501.
    EXPECT_EQ(Shape({{0, 0}, {300, 400}, {300, 400}}).total_length(), 501);
    EXPECT_EQ(Shape().total_length(), 0);
    // A single point has no segment to make.
    EXPECT_TRUE(Shape({{1, 1}}).segments().empty());
}

TEST(LegendShape, AppendPointAndAppendReversed) {
    Shape s;
    s.append_point({9, 9});
    EXPECT_TRUE(s.segments().empty());
    // The reversed list is added last point first, after the point already there.
    s.append_reversed({{5, 5}, {6, 6}});
    EXPECT_EQ(xy(s), (std::vector<std::pair<int, int>>{{9, 9}, {6, 6}, {5, 5}}));
    ASSERT_EQ(s.segments().size(), 2u);
    EXPECT_EQ(s.segments()[0].from.x, 9);
    EXPECT_EQ(s.segments()[0].to.x, 6);
    EXPECT_EQ(s.segments()[1].to.x, 5);
    // Lengths are whole numbers: the step of 3 in x and y (about 4.24) counts 4, and the step of 1
    // (about 1.41) counts 1.
    EXPECT_EQ(s.total_length(), 4 + 1);
    s.append_reversed({});
    EXPECT_EQ(s.points().size(), 3u);
}

TEST(LegendShape, SegmentNormals) {
    const struct {
        Point from, to;
        int side;
        Point normal;
    } cases[] = {
        {{0, 0}, {300, 400}, 0, {80, -60}},
        {{0, 0}, {300, 400}, 1, {-80, 60}},
        {{0, 0}, {640, 0}, 0, {0, -100}},
        {{640, 0}, {0, 0}, 0, {0, 100}},
        {{0, 0}, {0, 640}, 0, {100, 0}},
        {{0, 0}, {0, -640}, 0, {-100, 0}},
    };
    // For side 0 the normal is (dy, -dx) scaled to the given length: (300, 400) has length 500, so
    // a length of 100 gives (80, -60); side 1 flips both signs.
    for (const auto& c : cases) {
        const Point n = navcore::segment_normal(navcore::make_segment(c.from, c.to), 100, c.side);
        EXPECT_EQ(n.x, c.normal.x) << c.to.x << "," << c.to.y;
        EXPECT_EQ(n.y, c.normal.y) << c.to.x << "," << c.to.y;
    }
}

TEST(LegendShape, OffsetLines) {
    using Points = std::vector<std::pair<int, int>>;
    // One point has no segment, so there is no normal and no offset point.
    EXPECT_TRUE(navcore::offset_line(Shape({{5, 5}}), 10, 0).points().empty());
    EXPECT_EQ(xy(navcore::offset_line(Shape({{0, 0}, {640, 0}}), 10, 0)), (Points{{0, -10}, {640, -10}}));
    EXPECT_EQ(xy(navcore::offset_line(Shape({{0, 0}, {0, 640}}), 10, 1)), (Points{{-10, 0}, {-10, 640}}));
    EXPECT_EQ(xy(navcore::offset_line(Shape({{0, 0}, {100, 0}, {200, 0}}), 10, 1)),
              (Points{{0, 20}, {100, 20}, {200, 20}}));
    EXPECT_EQ(xy(navcore::offset_line(Shape({{0, 0}, {100, 0}, {100, 100}}), 10, 1)),
              (Points{{-10, 10}, {90, 10}, {90, 110}}));
}
