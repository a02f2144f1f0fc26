// Glyph-by-glyph text drawing with halo, bold and italic, and the outline
// growing behind bold and halo glyphs.

#include "navcore_text_render.h"

#include <agg_pixfmt_rgb_packed.h>

#include FT_OUTLINE_H
#include FT_TRIGONOMETRY_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "navcore_font_manager.h"
#include "navcore_log.h"
#include "navcore_render_backends.h"
#include "navcore_render_values.h"
#include "navcore_strings.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Neighbours of a point inside its contour, wrapping at the contour's ends.
struct Contour_walk {
    // contour_of maps each point to the first and last index of its contour. outline.contours
    // holds each contour's last index. Example: contours {3, 7} give point 0 a prev of 3 and point
    // 7 a next of 4.
    explicit Contour_walk(const FT_Outline& outline) : contour_of(static_cast<std::size_t>(outline.n_points)) {
        int first = 0;
        for (int c = 0; c < outline.n_contours; ++c) {
            const int last = outline.contours[c];
            for (int i = first; i <= last && i < outline.n_points; ++i)
                contour_of[static_cast<std::size_t>(i)] = {first, last};
            first = last + 1;
        }
    }
    int prev(int i) const {
        const auto& range = contour_of[static_cast<std::size_t>(i)];
        return i == range.first ? range.second : i - 1;
    }
    int next(int i) const {
        const auto& range = contour_of[static_cast<std::size_t>(i)];
        return i == range.second ? range.first : i + 1;
    }
    std::vector<std::pair<int, int>> contour_of;
};

// The sign of the cross product of the incoming and outgoing edges. Dividing by 64 treats a cross
// product whose size is under 64 as straight. Example: in (64, 0) and out (0, 64) give 4096 / 64 =
// 64, so the sign is 1.
int turn_sign(const FT_Vector* p, const Contour_walk& walk, int i) {
    const FT_Vector& a = p[walk.prev(i)];
    const FT_Vector& b = p[walk.next(i)];
    const FT_Pos in_x = p[i].x - a.x, in_y = p[i].y - a.y;
    const FT_Pos out_x = b.x - p[i].x, out_y = b.y - p[i].y;
    const FT_Pos cross = (in_x * out_y - in_y * out_x) / 64;
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// The turning sense at the extreme points: smallest x, smallest y, largest
// x, largest y, first non-zero wins; 1 without one.
int outline_orientation(const FT_Outline& outline, const Contour_walk& walk) {
    if (outline.n_contours <= 0 || outline.n_points <= 0)
        return 1;
    const FT_Vector* p = outline.points;
    int extremes[4] = {0, 0, 0, 0};
    // The comparisons are strict, so when points tie, the first one found stays the extreme.
    for (int i = 1; i < outline.n_points; ++i) {
        if (p[i].x < p[extremes[0]].x)
            extremes[0] = i;
        if (p[i].y < p[extremes[1]].y)
            extremes[1] = i;
        if (p[i].x > p[extremes[2]].x)
            extremes[2] = i;
        if (p[i].y > p[extremes[3]].y)
            extremes[3] = i;
    }
    for (int i : extremes) {
        const int sign = turn_sign(p, walk, i);
        if (sign != 0)
            return sign;
    }
    return 1;
}

// Converts 26.6 to whole pixels, truncating toward zero: -96 gives -1.
std::int32_t whole(std::int32_t v) { return v / 64; }

// Pen fraction with the pen's sign.
std::int32_t pen_fraction(std::int32_t p) { return p >= 0 ? (p & 63) : -((-p) & 63); }

// FT_Glyph_To_Bitmap with destroy set replaces copy with its bitmap glyph. text is the message for
// the transform assertion only.
void transform_to_bitmap(Font_manager& fm, FT_Glyph& copy, FT_Matrix& matrix, FT_Vector& shift, const char* text) {
    navcore_assert(fm.ft_ok(FT_Glyph_Transform(copy, &matrix, &shift)), text, __FILE__, __LINE__);
    navcore_assert(fm.ft_ok(FT_Glyph_To_Bitmap(&copy, fm.render_mode, nullptr, true)),
                   "FT_OK(FT_Glyph_To_Bitmap(&glyph_copy, font_manager.render_mode, 0, true))", __FILE__, __LINE__);
}

class Text_drawer {
public:
    // The angle bucket is angle × 8 + 0.5, truncated, so 0.3 rad gives 2. Angles in one bucket
    // share cached bitmaps. style and target are kept by reference and must outlive the drawer.
    Text_drawer(Font_manager& fm, const Text_style& style, float angle, Render_target& target)
        : fm_(fm), style_(style), target_(target), matrix_(text_matrix(angle, style.italic)),
          angle_bucket_(static_cast<std::int32_t>(angle * 8.0f + 0.5f)) {}

    void set_origin(FT_Vector origin) { origin_ = origin; }
    const FT_Matrix& matrix() const { return matrix_; }
    void set_unit(std::int32_t unit) { unit_ = unit; }

    // Draws one code point at the pen and moves the pen on.
    void draw(std::uint32_t code_point, FT_Vector& pen) {
        const FT_Vector vs{pen_fraction(static_cast<std::int32_t>(pen.x)),
                           pen_fraction(static_cast<std::int32_t>(pen.y))};
        // The halo is drawn first so the body lands on top of it.
        if (style_.halo) {
            Bitmap_glyph halo = glyph(code_point, vs, true);
            blit(halo, style_.halo_colour, pen);
            release(halo);
        }
        Bitmap_glyph body = glyph(code_point, vs, false);
        blit(body, style_.text_colour, pen);
        // Read before release, which may free the glyph.
        const FT_Vector advance = body.glyph->advance;
        release(body);
        // The glyph advance is 16.16. Dividing by 1024 with rounding gives 26.6: 655360 (10 px)
        // becomes 640.
        pen.x += (advance.x + 512) / 1024;
        pen.y += (advance.y + 512) / 1024;
    }

private:
    Bitmap_glyph key(std::uint32_t code_point, const FT_Vector& vs, bool halo) const {
        Bitmap_glyph k;
        k.font = style_.font.get();
        k.code_point = code_point;
        k.pixel_size = static_cast<std::uint32_t>(style_.height);
        k.angle_bucket = angle_bucket_;
        k.italic = style_.italic;
        k.bold = style_.bold;
        k.halo = halo;
        // Rounds the 26.6 fraction to quarter-pixel steps 0 to 4. Example: 40 gives 3 (48), and 63
        // gives 4, which is a whole pixel.
        k.offset_x = static_cast<std::int32_t>((vs.x + 8) / 16);
        k.offset_y = static_cast<std::int32_t>((vs.y + 8) / 16);
        // Each key is stamped with the current tick count, so a lookup or insert records when the
        // glyph was last used.
        k.last_use = get_tick_count();
        return k;
    }

    Bitmap_glyph glyph(std::uint32_t code_point, const FT_Vector& vs, bool halo) {
        Bitmap_glyph k = key(code_point, vs, halo);
        // Set before the lookup: a cache hit means the cache owns the glyph, so release must not
        // free it.
        taken_ = true;
        if (fm_.find_bitmap_glyph(k))
            return k;
        Font_face& font = *style_.font;
        const FT_UInt index = fm_.get_glyph_index(font, code_point);
        FT_Glyph outline = fm_.get_glyph_image(font, index, k.pixel_size);
        FT_Glyph copy = nullptr;
        navcore_assert(fm_.ft_ok(FT_Glyph_Copy(outline, &copy)), "FT_OK(FT_Glyph_Copy(glyph, &glyph_copy))", __FILE__,
                       __LINE__);
        // Rasterised at the key's quarter-pixel offset, not the pen's own
        // fraction: a later hit must get the bitmap a miss would make.
        FT_Vector shift{k.offset_x * 16, k.offset_y * 16};
        if (halo)
            grow_halo(copy, shift);
        else
            grow_body(copy);
        transform_to_bitmap(fm_, copy, matrix_, shift,
                            halo ? "FT_OK(FT_Glyph_Transform(glyph_copy, &matrix, &vs1))"
                                 : "FT_OK(FT_Glyph_Transform(glyph_copy, &matrix, &vs))");
        k.glyph = copy;
        // When add_bitmap_glyph returns false, taken_ becomes false and release frees the bitmap
        // after it is drawn.
        taken_ = fm_.add_bitmap_glyph(k);
        return k;
    }

    // The halo grows by halo strength plus bold strength when bold, as a percentage of unit_. It
    // is then shifted back along the diagonal by the halo's share. Example: unit 64, halo 50 and
    // no bold give strength 32, grown 128, and a shift of -128 × 50 / 50 / 4 = -32. A percent of 0
    // returns before the division.
    void grow_halo(FT_Glyph copy, FT_Vector& shift) {
        const auto halo = static_cast<std::uint32_t>(fm_.halo_strength());
        const std::uint32_t percent = halo + (style_.bold ? static_cast<std::uint32_t>(fm_.bold_strength()) : 0);
        if (percent == 0)
            return;
        const std::uint32_t strength = static_cast<std::uint32_t>(unit_) * percent / 100;
        const FT_Pos grown = grow_outline(reinterpret_cast<FT_OutlineGlyph>(copy)->outline, strength);
        FT_Vector back;
        back.x = back.y = -(static_cast<FT_Pos>(grown * halo / percent)) / 4;
        FT_Vector_Transform(&back, &matrix_);
        shift.x += back.x;
        shift.y += back.y;
    }

    // Grows only bold glyphs. Unlike the halo, the diagonal offset that grow_outline adds is not
    // shifted back.
    void grow_body(FT_Glyph copy) {
        if (!style_.bold)
            return;
        const FT_Pos strength = static_cast<FT_Pos>(unit_) * fm_.bold_strength() / 100;
        grow_outline(reinterpret_cast<FT_OutlineGlyph>(copy)->outline, strength);
    }

    void blit(const Bitmap_glyph& g, Rgba8 colour, const FT_Vector& pen) {
        const auto& bitmap_glyph = *reinterpret_cast<FT_BitmapGlyph>(g.glyph);
        // Adding 32 before dividing rounds the origin to the nearest pixel when it is
        // non-negative.
        const int x = bitmap_glyph.left + whole(static_cast<std::int32_t>(pen.x)) +
                      whole(static_cast<std::int32_t>(origin_.x + 32));
        // y is the row of the bitmap's bottom edge; blend_glyph_bitmap fills rows upward from it.
        const int y = bitmap_glyph.top - static_cast<int>(bitmap_glyph.bitmap.rows) +
                      whole(static_cast<std::int32_t>(pen.y)) + whole(static_cast<std::int32_t>(origin_.y + 32));
        blend_glyph_bitmap(target_, colour, x, y, bitmap_glyph.bitmap);
    }

    // Frees only glyphs the cache does not own.
    void release(Bitmap_glyph& g) {
        if (!taken_)
            FT_Done_Glyph(g.glyph);
    }

    Font_manager& fm_;
    const Text_style& style_;
    Render_target& target_;
    FT_Matrix matrix_;
    std::int32_t angle_bucket_;
    FT_Vector origin_{0, 0};
    std::int32_t unit_ = 0;
    bool taken_ = true;
};

}  // namespace

// Builds a 16.16 rotation matrix. Italic multiplies it by a shear that adds 17560/65536 of y to x
// before rotating. At angle 0 that gives xx 65536, xy 17560, yx 0 and yy 65536.
FT_Matrix text_matrix(float angle, bool italic) {
    const auto c = static_cast<FT_Fixed>(std::cos(double(angle)) * 65536.0);
    const auto s = static_cast<FT_Fixed>(std::sin(double(angle)) * 65536.0);
    FT_Matrix m;
    m.xx = c;
    m.xy = -s;
    m.yx = s;
    m.yy = c;
    if (italic) {
        m.xy = -s + c * 17560 / 65536;
        m.yy = c + s * 17560 / 65536;
    }
    return m;
}

void render_text(const std::string& text, Font_manager& font_manager, const Text_style& style, std::int32_t x,
                 std::int32_t y, float angle, Vertical_text_origin vertical, Horizontal_text_origin horizontal,
                 Render_target& target, int coord_shift) {
    // The pen is x scaled by 2^(6 − coord_shift). Example: x = 10 with shift 2 gives 160, which is
    // 2.5 px in 26.6.
    NAVCORE_ASSERT(coord_shift <= 6);
    // Held for the whole string, around the cache lookups and FreeType calls. Because it is
    // recursive, a caller that already holds it does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(font_manager.mutex());
    Stopwatch_scope timing(target.stopwatch);
    Text_drawer drawer(font_manager, style, angle, target);
    const FT_Matrix& matrix = drawer.matrix();
    FT_Vector pen{static_cast<FT_Pos>(x) * (1 << (6 - coord_shift)), static_cast<FT_Pos>(y) * (1 << (6 - coord_shift))};
    FT_Vector origin{0, 0};
    NAVCORE_ASSERT(vertical != text_bottom);
    // Only the top origin moves, down by baseline × height, rotated with the text. text_baseline
    // leaves the origin at 0.
    if (vertical == text_top) {
        origin.y = -static_cast<FT_Pos>(static_cast<std::uint32_t>(style.baseline) *
                                        static_cast<std::uint32_t>(style.height));
        FT_Vector_Transform(&origin, &matrix);
    }
    NAVCORE_ASSERT(horizontal == text_left);
    drawer.set_origin(origin);
    NAVCORE_CHECK_PTR(style.font.get());
    // The grow strengths are percentages of this per-height unit.
    drawer.set_unit(font_manager.get_embolden_unit(*style.font, static_cast<std::uint32_t>(style.height)));
    const char* it = text.data();
    const char* end = it + text.size();
    while (it != end)
        drawer.draw(utf::next(it, end), pen);
}

// Clips to the target's width and height. Row j = y takes the bitmap's bottom row: with a positive
// pitch that is the last buffer row, with a negative pitch the first.
void blend_glyph_bitmap(Render_target& target, Rgba8 colour, int x, int y, const FT_Bitmap& bitmap) {
    const int rows = static_cast<int>(bitmap.rows);
    const int width = static_cast<int>(bitmap.width);
    const int row_end = std::min(y + rows, target.height);
    const int col_end = std::min(x + width, target.width);
    const agg::int16u packed = agg::blender_rgb565::make_pix(colour.r, colour.g, colour.b);
    for (int j = std::max(y, 0); j < row_end; ++j) {
        const int from_bottom = j - y;
        const unsigned char* src =
            bitmap.pitch > 0 ? bitmap.buffer + (rows - 1 - from_bottom) * bitmap.pitch
                             : bitmap.buffer + from_bottom * -bitmap.pitch;
        auto* row = reinterpret_cast<agg::int16u*>(reinterpret_cast<unsigned char*>(target.pixels) +
                                                   static_cast<std::ptrdiff_t>(j) * target.stride);
        for (int i = std::max(x, 0); i < col_end; ++i) {
            // Columns cut off on the left start reading at offset i − x, which skips the clipped
            // part.
            const unsigned cover = src[i - x];
            if (cover == 0)
                continue;
            // Full cover with an opaque colour writes the packed 565 pixel directly.
            if (cover == 255 && colour.a == 255) {
                row[i] = packed;
                continue;
            }
            // Example: colour alpha 255 with cover 128 gives 255 × 129 >> 8 = 128, and alpha 200
            // with cover 255 gives 200.
            const unsigned alpha = (colour.a * (cover + 1)) >> 8;
            if (alpha == 255)
                row[i] = packed;
            else if (alpha != 0)
                agg::blender_rgb565::blend_pix(&row[i], colour.r, colour.g, colour.b, alpha, cover);
        }
    }
}

// Each point moves outward along the bisector of its two edges by strength / cos(half-angle), plus
// strength in both x and y. Points are read from a copy, so moved neighbours do not affect each
// other. Returns 4 × strength for the halo shift.
FT_Pos grow_outline(FT_Outline& outline, FT_Pos strength) {
    const Contour_walk walk(outline);
    const int orientation = outline_orientation(outline, walk);
    // The count is clamped at 0 so a negative n_points gives an empty copy.
    const std::vector<FT_Vector> before(outline.points, outline.points + std::max<short>(outline.n_points, 0));
    for (int i = 0; i < outline.n_points; ++i) {
        const FT_Vector& a = before[static_cast<std::size_t>(walk.prev(i))];
        const FT_Vector& p = before[static_cast<std::size_t>(i)];
        const FT_Vector& b = before[static_cast<std::size_t>(walk.next(i))];
        const FT_Angle in = FT_Atan2(p.x - a.x, p.y - a.y);
        const FT_Angle out = FT_Atan2(b.x - p.x, b.y - p.y);
        const FT_Angle half = FT_Angle_Diff(in, out) / 2;
        FT_Fixed k = FT_Cos(half);
        // Cosines with magnitude under 1024/65536 are replaced by ±1024, capping the move at 64 ×
        // strength at sharp turns.
        if (k >= -1023 && k < 1024)
            k = k >= 0 ? 1024 : -1024;
        FT_Vector move;
        // Orientation chooses the side of the bisector, so the outline grows outward whichever way
        // its contours turn.
        FT_Vector_From_Polar(&move, FT_DivFix(strength, k), in + half - orientation * FT_ANGLE_PI2);
        outline.points[i].x = p.x + strength + move.x;
        outline.points[i].y = p.y + strength + move.y;
    }
    return 4 * strength;
}

}  // namespace navcore
