// Checked fixed point, parabola smoothing and the intersection tests of the
// label placement.

#include "navcore_legend_geometry.h"

#include <stdexcept>

namespace navcore {

namespace {

// Provides 16.16 fixed-point division with range checks, a three-point parabola fit that smooths a
// point list into five samples, and the overlap tests used in label placement. 128-bit
// intermediates keep the products exact. checked_quotient throws std::range_error on a zero
// divisor or on a quotient outside ±2^47 raw, and fit_parabola catches that to fall back to a
// straight line. shapes_intersect first rejects pairs by the shapes' lo/hi extremes, then tests
// every segment pair with segments_intersect.
__extension__ typedef __int128 Wide;

// 2^47 raw is 2^31 in whole units, so the integer part of a checked quotient fits 32 bits.
constexpr Wide quotient_limit = Wide(1) << 47;

bool precedes(Point u, Point v) { return u.x <= v.x && u.y <= v.y; }

// The whole of a above and left of the whole of b.
bool extremes_before(const Shape& a, const Shape& b) {
    return precedes(a.lo(), b.lo()) && precedes(a.hi(), b.lo()) && precedes(a.lo(), b.hi()) &&
           precedes(a.hi(), b.hi());
}

// Raw a / b, truncated toward zero, within the checked range.
Fixed checked_quotient(Wide numerator, Wide denominator) {
    // A zero divisor raises the same error as overflow, so callers catch one type.
    if (denominator == 0)
        throw std::range_error("fixdiv");
    const Wide q = numerator / denominator;
    if (q >= quotient_limit || q <= -quotient_limit)
        throw std::range_error("fixdiv");
    return Fixed::from_raw(static_cast<std::int64_t>(q));
}

// The parabola through L, M and R in Lagrange's form over x - xL with one
// common denominator, exact in 128 bits.
class Parabola {
public:
    Parabola(Point l, Point m, Point r)
        : left_(l), mid_dx_(Wide(m.x) - l.x), right_dx_(Wide(r.x) - l.x), mid_dy_(Wide(m.y) - l.y),
          right_dy_(Wide(r.y) - l.y) {}
    std::int32_t y_at(std::int32_t x) const {
        const Wide dx = Wide(x) - left_.x;
        // At dx equal to mid_dx_ the quotient is mid_dy_, and at right_dx_ it is right_dy_. For
        // example, with L(0,0), M(2,1), R(4,0) and x 1, the quotient is -12/-16 = 0.75, which
        // to_int rounds to y 1.
        const Wide numerator = mid_dy_ * dx * (dx - right_dx_) * right_dx_ - right_dy_ * dx * (dx - mid_dx_) * mid_dx_;
        const Wide denominator = mid_dx_ * right_dx_ * (mid_dx_ - right_dx_);
        return left_.y + checked_quotient(numerator * 65536, denominator).to_int();
    }

private:
    Point left_;
    Wide mid_dx_, right_dx_, mid_dy_, right_dy_;
};

// Differences up to 2^28 keep the products of the fit within 128 bits.
bool fits_exactly(Point l, Point m, Point r) {
    const std::int64_t limit = std::int64_t(1) << 28;
    for (const std::int64_t d : {std::int64_t(m.x) - l.x, std::int64_t(r.x) - l.x, std::int64_t(m.y) - l.y,
                                 std::int64_t(r.y) - l.y})
        if (d >= limit || d <= -limit)
            return false;
    return true;
}

}  // namespace

std::int32_t Fixed::to_int() const {
    // This rounds half up via bit 0x8000. For example, -1.5 (raw -98304) gives floor -2 plus 1,
    // which is -1.
    const std::int64_t floor = raw >> 16;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(floor) + ((raw & 0x8000) ? 1u : 0u));
}

// For example, 3.0 / 2.0 is 196608·65536 / 131072 = 98304 raw, which is 1.5.
Fixed fixdiv(Fixed a, Fixed b) { return checked_quotient(Wide(a.raw) * 65536, b.raw); }

Shape fit_parabola(const Shape& shape) {
    const std::vector<Point>& p = shape.points();
    const std::size_t n = p.size();
    if (n <= 1)
        return Shape();
    if (n == 2)
        return Shape({p[0], p[1]});
    // left and right are the first points found with the least and greatest x. mid is the mean of
    // the points between the first and last by index, not by x.
    Point left = p[0], right = p[0];
    std::int64_t sum_x = 0, sum_y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i].x < left.x)
            left = p[i];
        if (p[i].x > right.x)
            right = p[i];
        if (i > 0 && i + 1 < n) {
            sum_x += p[i].x;
            sum_y += p[i].y;
        }
    }
    const auto inner = static_cast<std::int64_t>(n - 2);
    const Point mid{static_cast<std::int32_t>(sum_x / inner), static_cast<std::int32_t>(sum_y / inner)};
    const std::int64_t w = std::int64_t(right.x) - left.x;
    const std::int64_t rise = std::int64_t(right.y) - left.y;
    const bool distinct = left.x != mid.x && mid.x != right.x && left.x != right.x;
    // The fit falls back to the straight left–right line in three cases: two of the x values
    // match, the rise is at least twice the width, or a difference reaches 2^28.
    if (!distinct || (rise < 0 ? -rise : rise) >= 2 * w || !fits_exactly(left, mid, right))
        return Shape({left, right});
    try {
        const Parabola curve(left, mid, right);
        std::vector<Point> out;
        out.reserve(5);
        // Five samples at quarter widths. For example, with w 10 the x offsets are 0, 2, 5, 7 and
        // 10.
        for (const std::int64_t x : {std::int64_t(left.x), left.x + w / 4, left.x + w / 2, left.x + (3 * w) / 4,
                                     left.x + w}) {
            const auto xi = static_cast<std::int32_t>(x);
            out.push_back(Point{xi, curve.y_at(xi)});
        }
        return Shape(std::move(out));
    } catch (const std::range_error&) {
        return Shape({left, right});
    }
}

// A closed five-point ring bounding the glyph, height/2 to each side of its baseline.
Shape glyph_box(Point start, Point end, std::int32_t height) {
    const Shape_segment baseline = make_segment(start, end);
    const Shape_segment a = offset_segment(baseline, height / 2, 0);
    const Shape_segment b = offset_segment(baseline, height / 2, 1);
    return Shape({a.from, a.to, b.to, b.from, a.from});
}

bool extremes_overlap(const Shape& a, const Shape& b) {
    // The second term means every extreme of b is at or before a.lo, so a pair overlaps unless
    // either lies wholly before the other.
    return !extremes_before(a, b) && !(precedes(b.hi(), a.hi()) && precedes(b.lo(), a.hi()) &&
                                       precedes(b.hi(), a.lo()) && precedes(b.lo(), a.lo()));
}

bool shapes_intersect(const Shape& a, const Shape& b) {
    if (!extremes_overlap(a, b))
        return false;
    for (const Shape_segment& p : a.segments())
        for (const Shape_segment& q : b.segments())
            if (segments_intersect(p, q))
                return true;
    return false;
}

bool outline_contains(const Shape& outline, Point p) {
    bool inside = false;
    for (const Shape_segment& s : outline.segments()) {
        if ((s.from.y > p.y) == (s.to.y > p.y))
            continue;
        // The edge's x at the height of p, compared without division.
        const std::int64_t dy = std::int64_t(s.to.y) - s.from.y;
        const std::int64_t cross = (std::int64_t(p.x) - s.from.x) * dy -
                                   (std::int64_t(p.y) - s.from.y) * (std::int64_t(s.to.x) - s.from.x);
        // Each crossing toggles inside only when p lies on one side of the edge, giving an
        // even-odd count. The half-open y test counts a vertex on p's row once.
        if (dy > 0 ? cross < 0 : cross > 0)
            inside = !inside;
    }
    return inside;
}

bool segments_intersect(const Shape_segment& p, const Shape_segment& q) {
    const auto below = [](std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
        return a0 < b0 && a0 < b1 && a1 < b0 && a1 < b1;
    };
    if (below(p.from.y, p.to.y, q.from.y, q.to.y) || below(q.from.y, q.to.y, p.from.y, p.to.y) ||
        below(p.from.x, p.to.x, q.from.x, q.to.x) || below(q.from.x, q.to.x, p.from.x, p.to.x))
        return false;
    const std::int64_t px0 = p.from.x, py0 = p.from.y, px1 = p.to.x, py1 = p.to.y;
    const std::int64_t qx0 = q.from.x, qy0 = q.from.y, qx1 = q.to.x, qy1 = q.to.y;
    const std::int64_t e = (px1 - px0) * (qy0 - qy1) - (qx0 - qx1) * (py1 - py0);
    // e is zero for parallel or collinear segments, which are reported as not crossing.
    if (e == 0)
        return false;
    const std::int64_t f = (qx0 - px0) * (qy0 - qy1) - (qx0 - qx1) * (qy0 - py0);
    const std::int64_t g = (px1 - px0) * (qy0 - py0) - (qx0 - px0) * (py1 - py0);
    const Wide s = (Wide(f) * 65536) / e;
    const Wide t = (Wide(g) * 65536) / e;
    // s and t are 16.16 positions along p and q. The bounds are inclusive, so touching endpoints
    // count as crossing.
    return s >= 0 && s <= 65536 && t >= 0 && t <= 65536;
}

}  // namespace navcore
