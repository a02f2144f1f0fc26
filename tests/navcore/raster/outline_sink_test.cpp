// Outline sink: interruption, polyline merging, jam mode and shifted lines.

#include <gtest/gtest.h>

#include <agg_renderer_outline_aa.h>

#include <atomic>

#include "navcore_outline_sink.h"
#include "raster_test_support.h"

using navcore::Outline_aa_sink;
using navcore::Rgba8;
using navcore::Styled_path_storage;
using raster_test::Target;

namespace {

// Each call builds a fresh profile, so a change to one sink's profile cannot reach another sink.
navcore::shared_ptr<agg::line_profile_aa> profile(double width) {
    navcore::shared_ptr<agg::line_profile_aa> p(new agg::line_profile_aa());
    p->min_width(1.0);
    p->smoother_width(1.0);
    p->width(width);
    return p;
}

Outline_aa_sink make_sink(Target& target, float width, Rgba8 colour) {
    // The four trailing arguments are the same in every test except the stroker test, which passes
    // true, true in the two boolean positions.
    return Outline_aa_sink(target.context, width, profile(width), colour, 1, false, false, 2);
}

void add_polyline(Styled_path_storage& path, std::initializer_list<std::pair<double, double>> points,
                  unsigned style = 0) {
    // Only the first point opens the sub-path; all points carry the same style.
    bool first = true;
    for (const auto& [x, y] : points) {
        path.add_styled_vertex(x, y, first ? agg::path_cmd_move_to : agg::path_cmd_line_to, style);
        first = false;
    }
}

}  // namespace

TEST(OutlineSink, SetInterruptStopsTheDrawingAtThe255thVertex) {
    // The same 300-vertex line is drawn once with the interrupt flag clear and once with it set
    // before rendering.
    for (const bool stop : {false, true}) {
        Target target(320, 20);
        std::atomic<bool> interrupt{stop};
        Outline_aa_sink sink(target.context, 3, profile(3), Rgba8(255, 0, 0, 255), 1, false, false, 2);
        Styled_path_storage path;
        path.move_to(0.5, 10.5);
        // Vertex i lies at x = i + 0.5, so the 255th vertex is near x = 254.5: pixel 100 lies
        // before it and pixel 280 after it.
        for (int i = 1; i < 300; ++i)
            path.line_to(i + 0.5, 10.5);
        sink.add_line_path(path, 0);
        sink.render(&interrupt);
        EXPECT_TRUE(target.is(100, 10, 255, 0, 0)) << stop;
        // Pixel 280 stays white only when the flag is set, which shows the drawing stopped part
        // way along.
        EXPECT_EQ(target.is_white(280, 10), stop);
        // The sink is expected to be empty after rendering even when the drawing was interrupted.
        EXPECT_TRUE(sink.empty());
    }
}

// The second piece turns down: merged into one polyline, the corner gets a
// miter join; drawn apart, the butt ends leave the outer corner empty.
TEST(OutlineSink, SameStylePiecesStartingWithin09PixelsJoinIntoOnePolyline) {
    const struct {
        double gap;
        unsigned second_style;
        bool merged;
    } cases[] = {{0.5, 0, true}, {0.9, 0, false}, {0.5, 0x11, false}};
    for (const auto& c : cases) {
        Target target(100, 40);
        // This gives the jam tables an entry for index 1 and paints jam roads red, so the 0x11
        // piece comes out red like the others and only the corner pixel tells the cases apart.
        target.context.jam_line_styles_.resize(2);
        target.context.jam_road_color_ = Rgba8(255, 0, 0, 255);
        Outline_aa_sink sink = make_sink(target, 4, Rgba8(255, 0, 0, 255));
        Styled_path_storage path;
        add_polyline(path, {{10, 10.5}, {50, 10.5}});
        add_polyline(path, {{50 + c.gap, 10.5}, {50 + c.gap, 30}}, c.second_style);
        sink.add_line_path(path, 0);
        sink.render(nullptr);
        EXPECT_TRUE(target.is(30, 10, 255, 0, 0));
        // Pixel (51, 9) lies outside the corner, where only a miter join reaches.
        EXPECT_EQ(target.is(51, 9, 255, 0, 0, 60), c.merged) << c.gap << " " << c.second_style;
    }
}

TEST(OutlineSink, UnstyledLinesAreNotKeptForTheShiftedPass) {
    Target target(100, 20);
    Outline_aa_sink sink = make_sink(target, 2, Rgba8(0, 0, 255, 255));
    Styled_path_storage path;
    add_polyline(path, {{10, 10.5}, {90, 10.5}});
    sink.add_line_path(path, 0);
    sink.render(nullptr);
    // With style 0 nothing is queued for render_shifted_paths, so one render call both draws the
    // line and empties the sink.
    EXPECT_FALSE(sink.has_shifted_paths());
    EXPECT_TRUE(sink.empty());
    EXPECT_TRUE(target.is(50, 10, 0, 0, 255));
}

// Road width 4, jam width 2: the side lines lie 3 pixels from the centre,
// the low style on the left of the direction of travel (smaller y here).
TEST(OutlineSink, JamRoadIsDrawnInTheRoadColourAndItsSidesShiftedByThreePixels) {
    Target target(100, 100);
    navcore::Render_context& context = target.context;
    context.jam_road_color_ = Rgba8(0, 0, 0, 255);
    context.jam_line_styles_.resize(3);
    context.jam_line_styles_[1].colour = Rgba8(255, 0, 0, 255);
    context.jam_line_styles_[1].width = 2;
    context.jam_line_styles_[1].profile = profile(1);
    context.jam_line_styles_[2].colour = Rgba8(0, 0, 255, 255);
    context.jam_line_styles_[2].width = 2;
    context.jam_line_styles_[2].profile = profile(1);
    Outline_aa_sink sink = make_sink(target, 4, Rgba8(0, 255, 0, 255));
    Styled_path_storage path;
    // Style 0x21 holds the high index 2 (blue) and the low index 1 (red).
    add_polyline(path, {{10, 50.5}, {50, 50.5}, {90, 50.5}}, 0x21);
    sink.add_line_path(path, 0);

    sink.render(nullptr);
    ASSERT_TRUE(sink.has_shifted_paths());
    // The first pass paints the road in jam_road_color_ instead of the sink's green, and leaves
    // the side lines for the shifted pass.
    EXPECT_TRUE(target.is(50, 50, 0, 0, 0));
    EXPECT_TRUE(target.is_white(50, 47));

    // Only this second call draws the side lines and empties the sink.
    sink.render_shifted_paths(nullptr);
    EXPECT_TRUE(sink.empty());
    // The side lines sit 3 pixels off the centre row 50, at rows 47 and 53, with a loose tolerance
    // for blending.
    EXPECT_TRUE(target.is(50, 47, 255, 0, 0, 40));
    EXPECT_TRUE(target.is(50, 53, 0, 0, 255, 40));
    // Two pixels further out stay white, so each side line stays narrow.
    EXPECT_TRUE(target.is_white(50, 45));
    EXPECT_TRUE(target.is_white(50, 55));
}

// In jam mode the high index decides; with a high index 0 the low one does.
TEST(OutlineSink, JamModeFallsBackToTheLowIndexForTheRoadColour) {
    Target target(100, 20);
    target.context.jam_road_color_ = Rgba8(0, 0, 0, 255);
    target.context.jam_line_styles_.resize(3);
    target.context.jam_line_styles_[2].width = 2;
    Outline_aa_sink sink = make_sink(target, 3, Rgba8(0, 255, 0, 255));
    Styled_path_storage path;
    // Style 0x02 has high index 0 and low index 2; index 2 has a nonzero width, so the road is
    // drawn in the jam colour and a side line is queued.
    add_polyline(path, {{10, 10.5}, {90, 10.5}}, 0x02);
    sink.add_line_path(path, 0);
    sink.render(nullptr);
    EXPECT_TRUE(target.is(50, 10, 0, 0, 0));
    EXPECT_TRUE(sink.has_shifted_paths());
}

TEST(OutlineSink, StrokerDrawsTheSameLineThroughTheScanlineRasteriser) {
    Target target(100, 20);
    // The two true flags route the line through the scanline stroker.
    Outline_aa_sink sink(target.context, 4, profile(4), Rgba8(255, 0, 0, 255), 1, true, true, 2);
    Styled_path_storage path;
    add_polyline(path, {{10, 10}, {90, 10}});
    sink.add_line_path(path, 0);
    sink.render(nullptr);
    // A width of 4 centred on y = 10 covers rows 9 and 10, and row 13 stays outside it.
    EXPECT_TRUE(target.is(50, 9, 255, 0, 0));
    EXPECT_TRUE(target.is(50, 10, 255, 0, 0));
    EXPECT_TRUE(target.is_white(50, 13));
}
