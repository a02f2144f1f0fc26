// Scanline fill sinks: fill rules, anti-aliasing, chunks, styles, textures.

#include <gtest/gtest.h>

#include <cmath>

#include "navcore_rgba_img.h"
#include "navcore_scanline_sinks.h"
#include "raster_test_support.h"

using navcore::Rgba8;
using navcore::Styled_path_storage;
using raster_test::add_rect;
using raster_test::Target;

namespace {

// Opaque red is the sink colour in most tests, so checks compare pixels against the channels 255,
// 0, 0.
const Rgba8 red(255, 0, 0, 255);

// A square ring: outer 10..50, inner 20..40 (a hole under even-odd).
Styled_path_storage ring() {
    Styled_path_storage path;
    add_rect(path, 10, 10, 50, 50);
    // The non-zero case below expects this square to be filled, which requires add_rect to wind
    // both squares the same way.
    add_rect(path, 20, 20, 40, 40);
    return path;
}

// A closed ring of n vertices around the square 10..50: the square's
// corners plus extra vertices along its bottom edge.
void add_ring_of(Styled_path_storage& path, unsigned n) {
    path.add_styled_vertex(10, 10, agg::path_cmd_move_to, 0);
    // Adds n−4 vertices at x = 10 + 40·i/(n−3), all short of x = 50, so with the move_to and the
    // three corners the ring has exactly n vertices; for n = 511 that is 1 + 507 + 3.
    for (unsigned i = 1; i + 3 < n; ++i)
        path.add_styled_vertex(10 + 40.0 * i / (n - 3), 10, agg::path_cmd_line_to, 0);
    path.add_styled_vertex(50, 10, agg::path_cmd_line_to, 0);
    path.add_styled_vertex(50, 50, agg::path_cmd_line_to, 0);
    path.add_styled_vertex(10, 50, agg::path_cmd_line_to, 0);
}

}  // namespace

TEST(ScanlineSolidSink, EvenOddFillLeavesTheHoleAndNonZeroFillsIt) {
    for (const bool even_odd : {true, false}) {
        Target target(64, 64);
        // The third argument selects even-odd filling and the fourth the chunked mode, which is
        // off here so the whole ring is drawn in one go.
        navcore::Scanline_aa_solid_sink sink(target.context, red, even_odd, false);
        Styled_path_storage path = ring();
        sink.add_area_path(path, 0);
        sink.render(nullptr);
        // Rendering consumes what was added, so the sink holds nothing afterwards.
        EXPECT_TRUE(sink.empty());
        EXPECT_TRUE(target.is(15, 15, 255, 0, 0)) << even_odd;
        EXPECT_TRUE(target.is_white(5, 5)) << even_odd;
        // The centre is white only under even-odd; non-zero paints it red like the ring body.
        EXPECT_EQ(target.is_white(30, 30), even_odd);
    }
}

TEST(ScanlineSolidSink, AntiAliasedEdgesBlendAndBinaryEdgesDoNot) {
    Target aa(64, 64);
    Target bin(64, 64);
    navcore::Scanline_aa_solid_sink aa_sink(aa.context, red, true, false);
    navcore::Scanline_bin_solid_sink bin_sink(bin.context, red, true, false);
    Styled_path_storage path;
    // The half-pixel offset makes column 10 cover only x 10.5 to 11, half of the pixel.
    add_rect(path, 10.5, 10.5, 50.5, 50.5);
    aa_sink.add_area_path(path, 0);
    bin_sink.add_area_path(path, 0);
    aa_sink.render(nullptr);
    bin_sink.render(nullptr);
    // Column 10 is half covered.
    EXPECT_FALSE(aa.is(10, 30, 255, 0, 0));
    EXPECT_FALSE(aa.is_white(10, 30));
    // The binary sink may count the half pixel in or out, but never blends it.
    EXPECT_TRUE(bin.is(10, 30, 255, 0, 0) || bin.is_white(10, 30));
    EXPECT_TRUE(bin.is(30, 30, 255, 0, 0));
}

// A chunked sink draws what it holds at a sub-path start once 512 vertices
// are pending: the hole is then filled on its own instead of cut out.
TEST(ScanlineSolidSink, ChunkedSinkFlushesBeforeASubPathAfter512Vertices) {
    const struct {
        unsigned outer_vertices;
        bool hole_kept;
    } cases[] = {{511, true}, {512, false}};
    for (const auto& c : cases) {
        Target target(64, 64);
        navcore::Scanline_aa_solid_sink sink(target.context, red, true, true);
        Styled_path_storage path;
        add_ring_of(path, c.outer_vertices);
        add_rect(path, 20, 20, 40, 40);
        // The inner square adds 5 vertices, so for 512 its move_to arrives with 512 outer vertices
        // pending and triggers the flush; with 511 nothing is flushed and the hole is cut out.
        ASSERT_EQ(path.total_vertices(), c.outer_vertices + 5);
        sink.add_area_path(path, 0);
        sink.render(nullptr);
        EXPECT_TRUE(target.is(15, 15, 255, 0, 0)) << c.outer_vertices;
        EXPECT_EQ(target.is_white(30, 30), c.hole_kept) << c.outer_vertices;
    }
}

TEST(ScanlineSolidSink, StyledSubPathsTakeTheColoursOfTheStyleTable) {
    Target target(64, 32);
    navcore::Jam_line_style jam;
    jam.colour = Rgba8(0, 0, 255, 255);
    target.context.jam_line_styles_.resize(3);
    target.context.jam_line_styles_[2] = jam;
    navcore::Scanline_aa_solid_sink sink(target.context, red, false, false);
    Styled_path_storage path;
    add_rect(path, 0, 0, 10, 10, 0x00);
    // The low nibble 2 picks entry 2 of the style table, the blue jam style.
    add_rect(path, 20, 0, 30, 10, 0x12);  // low index 2
    add_rect(path, 40, 0, 50, 10, 0x00);
    // The low nibble 9 lies past the three entries, so the sink draws in its own red.
    add_rect(path, 52, 0, 62, 10, 0x09);  // past the table: the sink's own colour
    sink.add_area_path(path, 0);
    sink.render(nullptr);
    EXPECT_TRUE(target.is(5, 5, 255, 0, 0));
    EXPECT_TRUE(target.is(25, 5, 0, 0, 255));
    EXPECT_TRUE(target.is(45, 5, 255, 0, 0));
    EXPECT_TRUE(target.is(57, 5, 255, 0, 0));
}

TEST(ScanlineImageSink, ATextureThreePixelsWideRepeatsEveryThreePixels) {
    Target target(32, 8);
    navcore::Sr_img texture(3, 1);
    texture.set_pixel(0, 0, Rgba8(255, 0, 0, 255));
    texture.set_pixel(1, 0, Rgba8(0, 255, 0, 255));
    texture.set_pixel(2, 0, Rgba8(0, 0, 255, 255));
    navcore::Scanline_aa_image_sink sink(target.context, texture, true);
    Styled_path_storage path;
    add_rect(path, 0, 0, 32, 8);
    sink.add_area_path(path, 0);
    sink.render(nullptr);
    for (int x = 0; x < 12; ++x) {
        const int phase = x % 3;
        // Column x shows texel x % 3; for x = 4 the phase is 1, so the pixel must be pure green.
        EXPECT_TRUE(target.is(x, 4, phase == 0 ? 255 : 0, phase == 1 ? 255 : 0, phase == 2 ? 255 : 0)) << x;
    }
}
