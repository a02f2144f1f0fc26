#pragma once
// Map text drawn glyph by glyph into the RGB565 render target at any angle,
// with synthetic italic, bold and a halo. Glyph bitmaps are cached by the
// font manager per quarter-pixel offset and 1/8-radian angle bucket; a glyph
// is rasterised at its quarter-pixel offset.
//
// Target coordinates: x to the right, y upward (y = 0 is the bottom row,
// which is the first row in memory); positions carry coord_shift fraction
// bits, the pen is 26.6.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <string>

#include "navcore_rgba.h"

namespace navcore {

class Font_manager;
struct Render_target;
struct Text_style;

enum Vertical_text_origin { text_top = 0, text_baseline = 1, text_bottom = 2 };
enum Horizontal_text_origin { text_left = 0 };

// Rotation by angle (radians, counter-clockwise), sheared by about 15 degrees
// for italic; 16.16.
FT_Matrix text_matrix(float angle, bool italic);

// Throws utf8-cpp's errors for invalid UTF-8 (glyphs before it stay drawn)
// and E_assertion_failed for coord_shift > 6, text_bottom or an origin other
// than text_left.
void render_text(const std::string& text, Font_manager& font_manager, const Text_style& style, std::int32_t x,
                 std::int32_t y, float angle, Vertical_text_origin vertical, Horizontal_text_origin horizontal,
                 Render_target& target, int coord_shift);
// Blends an 8-bit coverage bitmap whose bottom-left pixel lands on (x, y).
void blend_glyph_bitmap(Render_target& target, Rgba8 colour, int x, int y, const FT_Bitmap& bitmap);

// Moves every point outward by strength (26.6), mitred at corners, and by
// (strength, strength); returns 4 x strength.
FT_Pos grow_outline(FT_Outline& outline, FT_Pos strength);

}  // namespace navcore
