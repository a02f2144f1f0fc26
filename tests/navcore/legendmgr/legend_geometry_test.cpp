// Checked fixed point, parabola smoothing and intersection tests.

#include <gtest/gtest.h>

#include <stdexcept>

#include "navcore_legend_geometry.h"

using navcore::Fixed;
using navcore::Point;
using navcore::Shape;

namespace {

std::vector<std::pair<int, int>> xy(const Shape& s) {
    std::vector<std::pair<int, int>> out;
    for (const Point& p : s.points())
        out.emplace_back(p.x, p.y);
    return out;
}

std::string range_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::range_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(LegendFixed, RoundsHalvesUp) {
    const struct {
        std::int64_t raw;
        std::int32_t value;
    } cases[] = {{98304, 2}, {-98304, -1}, {-32768, 0}, {16384, 0}, {163840, 3}, {-163840, -2}, {65536 * 7, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(Fixed::from_raw(c.raw).to_int(), c.value) << c.raw;
}

TEST(LegendFixed, CheckedDivisionBounds) {
    const std::int64_t limit47 = std::int64_t(1) << 47;
    const Fixed one = Fixed::from_int(1);
    EXPECT_EQ(range_error_of([&] { navcore::fixdiv(one, Fixed::from_raw(0)); }), "fixdiv");
    // A quotient of exactly 2^31 is out of range, 2^31 - 2^-16 is in.
    EXPECT_EQ(range_error_of([&] { navcore::fixdiv(Fixed::from_raw(limit47), one); }), "fixdiv");
    EXPECT_EQ(navcore::fixdiv(Fixed::from_raw(limit47 - 1), one).raw, limit47 - 1);
    EXPECT_EQ(range_error_of([&] { navcore::fixdiv(Fixed::from_raw(-limit47), one); }), "fixdiv");
    EXPECT_EQ(navcore::fixdiv(Fixed::from_raw(-limit47 + 1), one).raw, -limit47 + 1);
    EXPECT_EQ(navcore::fixdiv(Fixed::from_int(-7), Fixed::from_int(2)).raw, -7 * 32768);
    EXPECT_EQ(navcore::fixdiv(Fixed::from_int(1), Fixed::from_int(3)).raw, 21845);
}

TEST(LegendParabola, FitsThroughEndsAndInnerMean) {
    using Points = std::vector<std::pair<int, int>>;
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{1, 1}, {5, 9}, {9, 1}}))),
              (Points{{1, 1}, {3, 7}, {5, 9}, {7, 7}, {9, 1}}));
    // Given right to left, still left to right.
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{9, 1}, {5, 9}, {1, 1}}))),
              (Points{{1, 1}, {3, 7}, {5, 9}, {7, 7}, {9, 1}}));
    // The chord is steeper than 2:1: just the ends.
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{0, 0}, {5, 3}, {10, 25}}))), (Points{{0, 0}, {10, 25}}));
    // The mean of the inner points lies at the x of an end.
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{0, 0}, {0, 4}, {0, 2}, {10, 0}}))), (Points{{0, 0}, {10, 0}}));
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{4, 0}, {4, 3}, {4, 9}}))), (Points{{4, 0}, {4, 0}}));
    EXPECT_EQ(navcore::fit_parabola(Shape({{4, 0}, {4, 3}, {4, 9}})).total_length(), 1);
    EXPECT_EQ(xy(navcore::fit_parabola(Shape({{2, 3}, {7, 8}}))), (Points{{2, 3}, {7, 8}}));
    EXPECT_TRUE(navcore::fit_parabola(Shape({{2, 3}})).points().empty());
}

TEST(LegendParabola, ScreenSizedCoordinatesStayInRange) {
    // A window far right on a wide view and one of a large curve: both give
    // five points on the curve instead of a range error.
    const Shape far = navcore::fit_parabola(Shape({{51200, 20000}, {51840, 20640}, {52480, 20000}}));
    ASSERT_EQ(far.points().size(), 5u);
    EXPECT_EQ(far.points()[2].y, 20640);
    EXPECT_EQ(far.points()[1].y, 20480);
    const Shape wide = navcore::fit_parabola(Shape({{0, 30000}, {25600, 0}, {51200, 30000}}));
    ASSERT_EQ(wide.points().size(), 5u);
    EXPECT_EQ(wide.points()[2].y, 0);
    EXPECT_EQ(wide.points()[4].x, 51200);
}

TEST(LegendIntersect, SegmentsAndShapes) {
    const auto seg = [](Point a, Point b) { return navcore::make_segment(a, b); };
    const struct {
        Point p0, p1, q0, q1;
        bool meet;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},    // crossing diagonals
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, true},    // shared end point
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, false},     // collinear overlap
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},     // parallel
        {{0, 0}, {10, 0}, {11, -5}, {11, 5}, false},   // beyond the end
        {{0, 0}, {10, 10}, {20, 20}, {30, 0}, false},  // ranges apart
    };
    for (const auto& c : cases)
        EXPECT_EQ(navcore::segments_intersect(seg(c.p0, c.p1), seg(c.q0, c.q1)), c.meet) << c.q0.x << "," << c.q0.y;

    const Shape box = navcore::glyph_box({0, 0}, {100, 0}, 20);
    EXPECT_EQ(xy(box), (std::vector<std::pair<int, int>>{{0, -10}, {100, -10}, {100, 10}, {0, 10}, {0, -10}}));
    EXPECT_TRUE(navcore::shapes_intersect(box, navcore::glyph_box({50, -50}, {50, 50}, 4)));
    EXPECT_FALSE(navcore::shapes_intersect(box, navcore::glyph_box({200, 0}, {300, 0}, 20)));
    EXPECT_FALSE(navcore::shapes_intersect(Shape(), box));
    // Wholly up and left by the extreme points: no segment test at all.
    EXPECT_FALSE(navcore::extremes_overlap(Shape({{0, 0}, {5, 5}}), Shape({{6, 6}, {9, 9}})));
    EXPECT_TRUE(navcore::extremes_overlap(Shape({{0, 10}, {5, 0}}), Shape({{6, 6}, {9, 9}})));
}

TEST(LegendIntersect, OutlineContainsByEvenOdd) {
    const Shape square({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    EXPECT_TRUE(navcore::outline_contains(square, {50, 50}));
    EXPECT_TRUE(navcore::outline_contains(square, {1, 99}));
    EXPECT_FALSE(navcore::outline_contains(square, {150, 50}));
    EXPECT_FALSE(navcore::outline_contains(square, {50, -1}));
    const Shape turned({{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}});
    EXPECT_TRUE(navcore::outline_contains(turned, {50, 50}));
    EXPECT_FALSE(navcore::outline_contains(Shape(), {0, 0}));
}
