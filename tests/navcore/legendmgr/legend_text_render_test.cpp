// Map text drawing: matrices, checks, blending, outline growing, glyph places.

#include <gtest/gtest.h>

#include <utf8.h>

#include <cmath>

#include "legend_test_support.h"
#include "navcore_exceptions.h"
#include "navcore_font_manager.h"
#include "navcore_text_render.h"

using legend_test::Target;
using navcore::Font_manager;

namespace {

// The 16-bit values that make_style's opaque blue body and opaque white halo become in the target.
constexpr std::uint16_t blue = 0x001F;
constexpr std::uint16_t white = 0xFFFF;

struct Extent {
    // Starts inverted, so a colour that is never found leaves x0 above x1.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// Bounding box of the pixels exactly equal to colour; anti-aliased edge pixels with blended values
// are left out.
Extent extent_of(const Target& t, std::uint16_t colour) {
    Extent e;
    for (int y = 0; y < t.target.height; ++y)
        for (int x = 0; x < t.target.width; ++x)
            if (t.at(x, y) == colour) {
                e.x0 = std::min(e.x0, x);
                e.x1 = std::max(e.x1, x);
                e.y0 = std::min(e.y0, y);
                e.y1 = std::max(e.y1, y);
            }
    return e;
}

}  // namespace

TEST(TextRender, MatrixOfAngleAndItalic) {
    const FT_Matrix upright = navcore::text_matrix(0, false);
    // FT_Matrix entries are 16.16 fixed point, so 65536 is 1.0.
    EXPECT_EQ(upright.xx, 65536);
    EXPECT_EQ(upright.xy, 0);
    EXPECT_EQ(upright.yx, 0);
    EXPECT_EQ(upright.yy, 65536);
    const FT_Matrix italic = navcore::text_matrix(0, true);
    // Italic adds a shear in xy and leaves the scale untouched.
    EXPECT_EQ(italic.xy, 17560);
    EXPECT_EQ(italic.yy, 65536);
    const FT_Matrix quarter = navcore::text_matrix(static_cast<float>(M_PI / 2), false);
    // The float angle is not exactly a quarter turn, so xx is compared with the same truncated
    // cosine rather than with 0; the 65535s in yx and xy agree with the same truncation of a sine
    // just under one.
    EXPECT_EQ(quarter.xx, static_cast<FT_Fixed>(std::cos(double(static_cast<float>(M_PI / 2))) * 65536.0));
    EXPECT_EQ(quarter.yx, 65535);
    EXPECT_EQ(quarter.xy, -65535);
}

TEST(TextRender, RefusedArgumentsDrawNothing) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 16);
    Target t(64, 32);
    // Each of the three calls alters one argument from the accepted form: the last argument is 7,
    // then the origin is the bottom one, then the horizontal origin has value 1.
    EXPECT_THROW(navcore::render_text("A", fonts, style, 5, 20, 0, navcore::text_top, navcore::text_left, t.target, 7),
                 navcore::E_assertion_failed);
    EXPECT_THROW(
        navcore::render_text("A", fonts, style, 5, 20, 0, navcore::text_bottom, navcore::text_left, t.target, 0),
        navcore::E_assertion_failed);
    EXPECT_THROW(navcore::render_text("A", fonts, style, 5, 20, 0, navcore::text_top,
                                      static_cast<navcore::Horizontal_text_origin>(1), t.target, 0),
                 navcore::E_assertion_failed);
    // The refused calls leave the target all zero, so the checks come before any drawing.
    EXPECT_EQ(t.count(0), 64 * 32);
    // Invalid UTF-8 keeps what was drawn before it.
    EXPECT_THROW(navcore::render_text("H\xFF", fonts, style, 5, 20, 0, navcore::text_top, navcore::text_left,
                                      t.target, 0),
                 utf8::exception);
    EXPECT_GT(t.count(blue), 0);
}

TEST(TextRender, TextHangsBelowItsTopLeftAndTurnsWithTheAngle) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 20);
    Target flat(200, 100);
    // With last argument 0 the position is in whole pixels; the calls below that pass 6 give
    // positions with six fraction bits, as in 20 << 6 for pixel 20.
    navcore::render_text("HHH", fonts, style, 30, 80, 0, navcore::text_top, navcore::text_left, flat.target, 0);
    const Extent e = extent_of(flat, blue);
    EXPECT_GE(e.x0, 30);
    EXPECT_LE(e.x0, 33);
    // Target rows count upward (the blend test puts a bitmap's top row on the higher row), so text
    // whose top is at row 80 lies between rows 60 and 80 at a size of 20.
    EXPECT_LE(e.y1, 80);
    EXPECT_GE(e.y0, 80 - 20);
    // Three H side by side are wider than they are tall.
    EXPECT_GT(e.x1 - e.x0, e.y1 - e.y0);
    // A quarter turn counter-clockwise runs the text upward from the point.
    Target turned(200, 100);
    navcore::render_text("HHH", fonts, style, 100, 20, static_cast<float>(M_PI / 2), navcore::text_baseline,
                         navcore::text_left, turned.target, 0);
    const Extent u = extent_of(turned, blue);
    // Glyphs that stand above the baseline when flat turn to the left of x 100 and run upward from
    // row 20, with one row of slack below it.
    EXPECT_GT(u.y1 - u.y0, u.x1 - u.x0);
    EXPECT_GE(u.y0, 19);
    EXPECT_LE(u.x1, 100);
}

TEST(TextRender, HaloSurroundsTheBody) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 24, true);
    Target t(120, 60);
    navcore::render_text("O", fonts, style, 20 << 6, 50 << 6, 0, navcore::text_top, navcore::text_left, t.target,
                         6);
    const Extent body = extent_of(t, blue);
    const Extent halo = extent_of(t, white);
    // This is an ASSERT because, with no white pixel, the halo extent would stay inverted and the
    // comparisons below would mean nothing.
    ASSERT_GT(t.count(white), 0);
    EXPECT_LT(halo.x0, body.x0);
    EXPECT_GT(halo.x1, body.x1);
    EXPECT_LT(halo.y0, body.y0);
    EXPECT_GT(halo.y1, body.y1);
}

TEST(TextRender, BlendsCoverageIntoTheTarget) {
    Target t(4, 3);
    t.pixels.assign(12, 0x0000);
    unsigned char rows[2][3] = {{255, 0, 128}, {255, 255, 255}};  // top row first
    FT_Bitmap bitmap{};
    bitmap.rows = 2;
    bitmap.width = 3;
    bitmap.pitch = 3;
    bitmap.buffer = &rows[0][0];
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    // The bitmap is 3 wide at x 2 in a 4-wide target, so its third column, including the 128 in
    // the top row, falls off the edge.
    navcore::blend_glyph_bitmap(t.target, navcore::Rgba8(255, 255, 255, 255), 2, 1, bitmap);
    // Bottom bitmap row on target row 1, top row on row 2; columns past x 3 cut.
    EXPECT_EQ(t.at(2, 1), white);
    EXPECT_EQ(t.at(3, 1), white);
    EXPECT_EQ(t.at(2, 2), white);
    // Coverage 0 leaves the pixel as it was.
    EXPECT_EQ(t.at(3, 2), 0);
    EXPECT_EQ(t.at(1, 1), 0);
    EXPECT_EQ(t.at(2, 0), 0);
    // Half coverage moves each channel half way.
    Target half(1, 1);
    unsigned char one = 128;
    bitmap.rows = bitmap.width = 1;
    bitmap.pitch = 1;
    bitmap.buffer = &one;
    navcore::blend_glyph_bitmap(half.target, navcore::Rgba8(255, 255, 255, 255), 0, 0, bitmap);
    // The top five bits hold red: coverage 128 of 255 over black takes 31 to about 15.6, stored as
    // 15.
    EXPECT_EQ(half.at(0, 0) >> 11, 15);
    // Off the target entirely: nothing.
    navcore::blend_glyph_bitmap(half.target, navcore::Rgba8(0, 255, 0, 255), -5, -5, bitmap);
    // A 1×1 bitmap at (-5, -5) overlaps nothing, so the green blend leaves red at 15.
    EXPECT_EQ(half.at(0, 0) >> 11, 15);
}

TEST(TextRender, GrowingMovesEveryCornerOutwardAndBy_s_s) {
    // A clockwise square of 10 px (26.6).
    FT_Vector points[4] = {{0, 0}, {0, 640}, {640, 640}, {640, 0}};
    char tags[4] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    short contours[1] = {3};
    FT_Outline outline{};
    outline.n_contours = 1;
    outline.n_points = 4;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    // Grown by 64 (one pixel) on each side, the square would span -64 to 704; the expected
    // corners, 0 to 768, are that span moved by 64 in x and y, within one unit of rounding.
    EXPECT_EQ(navcore::grow_outline(outline, 64), 256);
    const FT_Vector expected[4] = {{0, 0}, {0, 768}, {768, 768}, {768, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1) << i;
        EXPECT_NEAR(points[i].y, expected[i].y, 1) << i;
    }
}

// Pen fractions 1/64 and 6/64 share a cached glyph (quarter-pixel offset 0):
// the glyph drawn from the cache is the one a fresh cache would rasterise.
TEST(TextRender, CachedGlyphDoesNotDependOnTheFractionThatFilledIt) {
    const auto draw = [](Font_manager& fonts, int x, Target& t) {
        const navcore::Text_style style = legend_test::make_style(fonts, 16, true);
        // The last argument 6 makes x and y carry six fraction bits, so 20 * 64 + 6 is pixel 20
        // plus 6/64.
        navcore::render_text("ag", fonts, style, x, 20 * 64, 0, navcore::text_top, navcore::text_left, t.target, 6);
    };
    Font_manager fresh;
    Target alone(64, 32);
    draw(fresh, 20 * 64 + 6, alone);
    Font_manager used;
    Target before(64, 32), after(64, 32);
    // This draw only fills the cache of used at fraction 1; its pixels are not checked.
    draw(used, 20 * 64 + 1, before);
    draw(used, 20 * 64 + 6, after);
    EXPECT_EQ(after.pixels, alone.pixels);
}
