// Label placement on hand-made objects: slots, reading direction, spacing,
// rank order and the sound handling of degenerate input.

#include <gtest/gtest.h>

#include <memory>

#include "navcore_font_manager.h"
#include "navcore_legend_arranger.h"
#include "navcore_legend_geometry.h"

using navcore::Arranger;
using navcore::Arranger_frame;
using navcore::Legend_glyph;
using navcore::Object;
using navcore::Shape;

namespace {

// Makes glyphs 'a', 'b' and so on, all with the same advance, so n glyphs span n times the
// advance; for example, 10 glyphs at 64 give 640.
std::vector<Legend_glyph> glyphs(int count, std::int32_t advance = 64) {
    std::vector<Legend_glyph> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)].code_point = static_cast<std::uint32_t>('a' + i);
        out[static_cast<std::size_t>(i)].advance = advance;
    }
    return out;
}

struct Arranger_fixture {
    Arranger_fixture() {
        Arranger_frame f;
        f.right = 640 * 64;
        f.bottom = 480 * 64;
        arranger.reset(new Arranger(f, fonts));
    }
    // Adds a line object with the given chains, glyph count, rank and name limit, passing 64 and
    // the frame, and returns the object just added.
    Object& add_line(std::vector<Shape> chains, int glyph_count, std::int32_t rank = 1, std::int32_t max_names = 1) {
        arranger->add_object(std::unique_ptr<Object>(
            new navcore::PolyLine_Object(chains, glyphs(glyph_count), 64, rank, max_names, arranger->frame())));
        return *arranger->objects().back();
    }
    navcore::Font_manager fonts;
    std::unique_ptr<Arranger> arranger;
};

}  // namespace

TEST(LegendArranger, CandidateAsLongAsTheTextGetsOneEvenlySpacedName) {
    Arranger_fixture f;
    // Ten glyphs of 64 span 640, exactly this line's length. The second line is one unit shorter
    // and must get no name.
    Object& exact = f.add_line({Shape({{0, 100}, {640, 100}})}, 10);
    Object& short_line = f.add_line({Shape({{0, 900}, {639, 900}})}, 10);
    f.arranger->arrange(navcore::arrange_city);
    EXPECT_EQ(exact.placed_count_, 1);
    ASSERT_EQ(exact.placements_.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(exact.placements_[i].x, static_cast<std::int32_t>(i) * 72);  // adv + adv / 8
        EXPECT_EQ(exact.placements_[i].y, 100 - 32);
        EXPECT_EQ(exact.placements_[i].angle, 0);
    }
    ASSERT_EQ(exact.placed_outlines_.size(), 1u);
    const auto& ring = exact.placed_outlines_[0].points();
    EXPECT_EQ(ring.front().x, ring.back().x);  // a closed ring round the name
    EXPECT_EQ(ring.front().y, ring.back().y);
    // The outline must contain the line's midpoint, (320, 100).
    EXPECT_TRUE(navcore::outline_contains(exact.placed_outlines_[0], {320, 100}));
    EXPECT_EQ(short_line.placed_count_, 0);
    EXPECT_TRUE(short_line.placements_.empty());
}

TEST(LegendArranger, RightToLeftWindowIsReadLeftToRight) {
    Arranger_fixture f;
    // The line is drawn from x 2000 to 0, yet x must still rise from the first glyph to the last.
    Object& o = f.add_line({Shape({{2000, 300}, {0, 300}})}, 4);
    f.arranger->arrange(navcore::arrange_geographic);
    ASSERT_EQ(o.placements_.size(), 4u);
    EXPECT_LT(o.placements_[0].x, o.placements_[3].x);
    EXPECT_EQ(o.placements_[0].angle, 0);
    EXPECT_EQ(o.placements_[0].y, 300 - 32);
    // Vertical: both ways score 0 and the reversed copy (upward) is taken.
    Arranger_fixture g;
    Object& up = g.add_line({Shape({{500, 0}, {500, 2000}})}, 4);
    g.arranger->arrange(navcore::arrange_city);
    ASSERT_EQ(up.placements_.size(), 4u);
    // y falls from the first glyph to the last, so the name reads upward.
    EXPECT_GT(up.placements_[0].y, up.placements_[3].y);
    EXPECT_EQ(up.placements_[0].angle, 900);
}

TEST(LegendArranger, HigherRankGoesFirstAndBandsNeverCross) {
    Arranger_fixture f;
    Object& low = f.add_line({Shape({{0, 1000}, {1200, 1000}})}, 8, 1);
    // This vertical rank-5 line crosses the horizontal rank-1 line at (600, 1000).
    Object& high = f.add_line({Shape({{600, 400}, {600, 1600}})}, 8, 5);
    // A limit of 0 names means this object never gets a name.
    Object& none = f.add_line({Shape({{0, 3000}, {2000, 3000}})}, 8, 1, 0);
    f.arranger->arrange(navcore::arrange_city);
    // Objects are reordered by rank, highest first.
    EXPECT_EQ(f.arranger->objects().front().get(), &high);
    EXPECT_EQ(high.placed_count_, 1);
    EXPECT_EQ(low.placed_count_, 0);
    EXPECT_EQ(none.placed_count_, 0);
    // Point objects: only the first free candidate shows the name.
    Arranger_fixture p;
    p.arranger->add_object(std::unique_ptr<Object>(
        new navcore::Point_Object({5000, 5000}, glyphs(5), 64, 1, navcore::place_sideways, 1, p.arranger->frame())));
    p.arranger->arrange(navcore::arrange_geographic);
    const Object& point = *p.arranger->objects().front();
    EXPECT_EQ(point.placed_count_, 1);
    // With place_sideways, the first glyph must start left of the point.
    EXPECT_LT(point.placements_.front().x, 5000);
}

TEST(LegendArranger, SmallNameInsideTheBandOfALargeOneIsRefused) {
    Arranger_fixture f;
    f.arranger->add_object(std::unique_ptr<Object>(new navcore::PolyLine_Object(
        {Shape({{0, 1000}, {2000, 1000}})}, glyphs(10), 256, 5, 1, f.arranger->frame())));
    Object& big = *f.arranger->objects().back();
    Object& small = f.add_line({Shape({{800, 1000}, {1300, 1000}})}, 4, 1);
    // The height is lowered to 16 after construction. The small line lies inside the big name's
    // line, at the same y.
    small.height_ = 16;
    f.arranger->arrange(navcore::arrange_city);
    EXPECT_EQ(big.placed_count_, 1);
    EXPECT_EQ(small.placed_count_, 0);
}

TEST(LegendArranger, SeveralNamesAlongALongLine) {
    // Names sit on the first segments of their windows, so a line of one
    // segment holds one name; this one has a point every 10 px.
    std::vector<navcore::Point> points;
    // 11 points, making 10 segments of 640 each.
    for (int x = 0; x <= 6400; x += 640)
        points.push_back({x, 500});
    Arranger_fixture f;
    Object& o = f.add_line({Shape(points)}, 10, 1, 3);
    f.arranger->arrange(navcore::arrange_city);
    // The limit of 3 names caps this line at three names of ten glyphs.
    EXPECT_EQ(o.placed_count_, 3);
    EXPECT_EQ(o.placements_.size(), 30u);
    std::vector<navcore::Placed_item> items;
    f.arranger->collect_placements(items);
    EXPECT_EQ(items.size(), 30u);
    // Names are collected one after another, so item 10 is the first glyph of the second name.
    EXPECT_EQ(items[10].character, static_cast<std::uint32_t>('a'));
}

TEST(LegendArranger, DegenerateInputIsSkippedSafely) {
    Arranger_fixture f;
    // No width: no slots (the division would be by zero).
    Object& empty = f.add_line({Shape({{0, 100}, {640, 100}})}, 3);
    for (Legend_glyph& g : empty.glyphs_)
        g.advance = 0;
    // Both the advances and text_width_ are zeroed.
    empty.text_width_ = 0;
    f.arranger->arrange(navcore::arrange_geographic);
    EXPECT_EQ(empty.placed_count_, 0);
    // A segment of no extent turns its glyph by 0, not by atan(0/0).
    Arranger_fixture g;
    // This object has no chains; lay_glyphs is called directly on a shape whose first segment has
    // no length.
    Object& o = g.add_line({}, 2);
    ASSERT_TRUE(o.lay_glyphs(Shape({{100, 100}, {100, 100}, {900, 100}})));
    EXPECT_EQ(o.placements_[0].angle, 0);
}
