#pragma once
// Numeric and geometric tools of the label placement: a 64-bit fixed-point
// number with 16 fraction bits whose division raises std::range_error
// ("fixdiv") instead of overflowing, the parabola smoothing of placement
// windows, glyph boxes and the intersection tests that keep names apart.

#include <cstdint>

#include "navcore_legend_shape.h"

namespace navcore {

class Fixed {
public:
    static Fixed from_raw(std::int64_t raw) {
        Fixed f;
        f.raw = raw;
        return f;
    }
    static Fixed from_int(std::int64_t n) { return from_raw(static_cast<std::int64_t>(static_cast<std::uint64_t>(n) << 16)); }
    // Nearest integer, halves rounded up (2.5 -> 3, -2.5 -> -2).
    std::int32_t to_int() const;

    std::int64_t raw = 0;
};

// a / b; raises "fixdiv" for b = 0 and for a quotient of magnitude 2^31 or more.
Fixed fixdiv(Fixed a, Fixed b);

// Five points from the leftmost to the rightmost point on the parabola
// through them and the mean of the inner points; just those two points when
// the three x are not distinct, the chord is steeper than 2:1 or the curve
// leaves the fixed-point range. Computed exactly in 128 bits relative to the
// leftmost point, so screen-sized coordinates never overflow.
Shape fit_parabola(const Shape& shape);

// The closed quadrilateral of a glyph: the baseline S->E moved height / 2 to
// either side.
Shape glyph_box(Point start, Point end, std::int32_t height);

// False only when both extreme points of one shape lie up and left (smaller
// or equal x and y) of both of the other's.
bool extremes_overlap(const Shape& a, const Shape& b);
bool shapes_intersect(const Shape& a, const Shape& b);
// Whether p lies inside the closed outline (even-odd rule).
bool outline_contains(const Shape& outline, Point p);
// End points count; parallel and collinear segments never intersect.
bool segments_intersect(const Shape_segment& p, const Shape_segment& q);

}  // namespace navcore
