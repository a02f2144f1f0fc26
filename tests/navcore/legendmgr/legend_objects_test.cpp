// Legend objects: point candidates by strategy, view angle and frame, and
// polyline chains.

#include <gtest/gtest.h>

#include "navcore_exceptions.h"
#include "navcore_legend_objects.h"

using navcore::Arranger_frame;
using navcore::Legend_glyph;
using navcore::Point;
using navcore::Point_Object;
using navcore::Shape;

namespace {

std::vector<Legend_glyph> glyphs_of_width(std::int32_t width) {
    Legend_glyph g;
    g.code_point = 'x';
    g.advance = width;
    return {g};
}

Arranger_frame frame(std::int32_t right = 100000, std::int32_t bottom = 100000, float angle = 0) {
    Arranger_frame f;
    f.right = right;
    f.bottom = bottom;
    f.view_angle = angle;
    return f;
}

std::vector<std::pair<int, int>> ends(const Shape& s) {
    return {{s.points().front().x, s.points().front().y}, {s.points().back().x, s.points().back().y}};
}

}  // namespace

TEST(LegendObjects, StrategiesGiveTheirCandidatesInOrder) {
    const struct {
        int strategy;
        std::vector<std::vector<std::pair<int, int>>> candidates;
    } cases[] = {
        {0, {{{824, 1000}, {1676, 1000}}}},
        {1, {{{168, 1000}, {872, 1000}}}},
        {2, {{{1069, 1000}, {1773, 1000}}}},
        {3, {{{168, 1000}, {872, 1000}}, {{1069, 1000}, {1773, 1000}}}},
        {4,
         {{{232, 1000}, {936, 1000}},
          {{1064, 1000}, {1768, 1000}},
          {{664, 930}, {1336, 930}},
          {{664, 1070}, {1336, 1070}}}},
        {9, {{{232, 1000}, {936, 1000}}, {{1064, 1000}, {1768, 1000}}, {{664, 930}, {1336, 930}}, {{664, 1070}, {1336, 1070}}}},
    };
    for (const auto& c : cases) {
        const Point_Object o({1000 + (c.strategy == 0 ? 250 : 0), 1000}, glyphs_of_width(640), 64, 1, c.strategy, 1,
                             frame());
        ASSERT_EQ(o.candidates_.size(), c.candidates.size()) << c.strategy;
        for (std::size_t i = 0; i < c.candidates.size(); ++i)
            EXPECT_EQ(ends(o.candidates_[i]), c.candidates[i]) << c.strategy << " #" << i;
    }
}

TEST(LegendObjects, QuarterTurnedViewTurnsTheOffsets) {
    const Point_Object o({1000, 1000}, glyphs_of_width(640), 64, 1, 2, 1, frame(100000, 100000, 1.5707964f));
    EXPECT_EQ(ends(o.candidates_[0]), (std::vector<std::pair<int, int>>{{1000, 1069}, {1000, 1773}}));
    EXPECT_THROW(Point_Object({1000, 1000}, glyphs_of_width(640), 64, 1, 2, 1, frame(100000, 100000, 0.3f)),
                 navcore::E_assertion_failed);
}

TEST(LegendObjects, CandidatesStayInsideTheFrameAtTheirLength) {
    const Point_Object right({9900, 500}, glyphs_of_width(640), 64, 1, 2, 1, frame(10000, 10000));
    EXPECT_EQ(ends(right.candidates_[0]), (std::vector<std::pair<int, int>>{{9296, 500}, {10000, 500}}));
    const Point_Object left({100, 500}, glyphs_of_width(640), 64, 1, 1, 1, frame(10000, 10000));
    EXPECT_EQ(ends(left.candidates_[0]), (std::vector<std::pair<int, int>>{{0, 500}, {704, 500}}));
    const Point_Object top({5000, 10}, glyphs_of_width(640), 640, 1, 3, 1, frame(10000, 10000));
    for (const Shape& c : top.candidates_) {
        EXPECT_EQ(c.points()[0].y, 320);
        EXPECT_EQ(c.points()[1].y, 320);
    }
    const Point_Object low_frame({5000, 10}, glyphs_of_width(640), 640, 1, 0, 1, frame(10000, 100));
    EXPECT_EQ(low_frame.candidates_[0].points()[0].y, 100 - 320);
}

TEST(LegendObjects, PolylineKeepsItsChainsAndTheTextWidth) {
    const std::vector<Shape> chains = {Shape({{0, 0}, {100, 0}}), Shape({{5, 5}}), Shape({{9, 9}, {9, 90}})};
    std::vector<Legend_glyph> glyphs = glyphs_of_width(64);
    glyphs.push_back(glyphs[0]);
    const navcore::PolyLine_Object o(chains, glyphs, 64, 3, 2, frame());
    ASSERT_EQ(o.candidates_.size(), 3u);
    EXPECT_EQ(o.candidates_[1].points().size(), 1u);
    EXPECT_EQ(o.candidates_[2].total_length(), 81);
    EXPECT_EQ(o.text_width_, 128);
    EXPECT_EQ(o.rank_, 3);
    EXPECT_EQ(o.placed_count_, 0);
    EXPECT_GE(o.placements_.capacity(), 4u);
}
