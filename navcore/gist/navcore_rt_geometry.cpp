// Geometry of rt_point and rt_rect: coordinates are read with memcpy since
// key bytes on a node page are only 4-aligned.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "navcore_rt_ext.h"

namespace navcore {

namespace {

// Returned as the distance whenever the dimensions differ, so a mismatched pair always compares as
// farther than any pair of equal dimension.
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

rt_point::rt_point(std::initializer_list<double> coords) : dim_(int(coords.size())), own_(coords)
{
}

// Only the pointer is kept, so the key bytes must outlive the point and stay unchanged. A length
// that is not a multiple of 8 drops the remainder: len 20 gives dimension 2.
rt_point rt_point::view(const std::uint8_t* bytes, int len)
{
    rt_point p;
    p.dim_ = len / 8;
    p.view_ = bytes;
    return p;
}

const std::uint8_t* rt_point::bytes() const
{
    // An owned point exposes its vector of doubles, which is laid out like a key on a
    // little-endian host.
    return view_ ? view_ : reinterpret_cast<const std::uint8_t*>(own_.data());
}

double rt_point_distance(const rt_point& a, const rt_point& b)
{
    if (a.dim() != b.dim())
        return infinity;
    double sum = 0;
    for (int i = 0; i < a.dim(); ++i) {
        const double d = a.coord(i) - b.coord(i);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// The resize drops an odd trailing value: {1, 2, 3} gives dimension 1 with bounds (1, 2).
rt_rect::rt_rect(std::initializer_list<double> bounds) : dim_(int(bounds.size() / 2)), own_(bounds)
{
    own_.resize(2 * std::size_t(dim_));
}

rt_rect rt_rect::view(const std::uint8_t* bytes, int len)
{
    rt_rect r;
    r.dim_ = len / 16;
    r.view_ = bytes;
    return r;
}

const std::uint8_t* rt_rect::bytes() const
{
    return view_ ? view_ : reinterpret_cast<const std::uint8_t*>(own_.data());
}

// Every put writes to own_, so mutators call this first. It copies the viewed bytes into owned
// storage, after which the rectangle no longer depends on the key page.
void rt_rect::own()
{
    if (!view_)
        return;
    own_.resize(2 * std::size_t(dim_));
    std::memcpy(own_.data(), view_, 16 * std::size_t(dim_));
    view_ = nullptr;
}

void rt_rect::put(int i, double v) { own_[std::size_t(i)] = v; }

// A point becomes a degenerate rectangle, with low equal to high in each dimension.
void rt_rect::set(const rt_point& p)
{
    view_ = nullptr;
    dim_ = p.dim();
    own_.resize(2 * std::size_t(dim_));
    for (int i = 0; i < dim_; ++i) {
        put(2 * i, p.coord(i));
        put(2 * i + 1, p.coord(i));
    }
}

void rt_rect::set(const rt_rect& r)
{
    // Self-assignment must not take the general path. Clearing view_ first would make r.bytes()
    // return the freshly resized own_ instead of the viewed coordinates.
    if (&r == this) {
        own();
        return;
    }
    view_ = nullptr;
    dim_ = r.dim();
    own_.resize(2 * std::size_t(dim_));
    std::memcpy(own_.data(), r.bytes(), 16 * std::size_t(dim_));
}

void rt_rect::widen(const rt_point& p)
{
    if (p.dim() != dim_)
        return;
    own();
    for (int i = 0; i < dim_; ++i) {
        // Each dimension reads and writes only its own pair. For example, widening [0,2]x[0,2] by
        // the point (3,-1) gives [0,3]x[-1,2].
        put(2 * i, std::min(lo(i), p.coord(i)));
        put(2 * i + 1, std::max(hi(i), p.coord(i)));
    }
}

void rt_rect::widen(const rt_rect& r)
{
    if (r.dim() != dim_)
        return;
    own();
    for (int i = 0; i < dim_; ++i) {
        put(2 * i, std::min(lo(i), r.lo(i)));
        put(2 * i + 1, std::max(hi(i), r.hi(i)));
    }
}

double rt_rect::area() const
{
    double a = 1.0;
    for (int i = 0; i < dim_; ++i) {
        // An inverted dimension makes the whole product 0, even if an earlier extent was large.
        if (lo(i) > hi(i))
            return 0.0;
        a *= hi(i) - lo(i);
    }
    return a;
}

double rt_rect::margin() const
{
    double m = 0.0;
    // Dimensions with low >= high add nothing, so the margin of [0,2]x[5,1] is 2.
    for (int i = 0; i < dim_; ++i)
        if (hi(i) > lo(i))
            m += hi(i) - lo(i);
    return m;
}

bool rt_rect::equals(const rt_rect& r) const
{
    if (r.dim() != dim_)
        return false;
    for (int i = 0; i < dim_; ++i)
        if (lo(i) != r.lo(i) || hi(i) != r.hi(i))
            return false;
    return true;
}

bool rt_rect::is_point(const rt_point& p) const
{
    if (p.dim() != dim_)
        return false;
    for (int i = 0; i < dim_; ++i)
        if (lo(i) != p.coord(i) || hi(i) != p.coord(i))
            return false;
    return true;
}

bool rt_rect::overlaps(const rt_rect& r) const
{
    if (r.dim() != dim_)
        return false;
    for (int i = 0; i < dim_; ++i)
        if (hi(i) < r.lo(i) || lo(i) > r.hi(i))
            return false;
    return true;
}

bool rt_rect::contains(const rt_rect& r) const
{
    if (r.dim() != dim_)
        return false;
    for (int i = 0; i < dim_; ++i)
        if (r.lo(i) < lo(i) || r.hi(i) > hi(i))
            return false;
    return true;
}

bool rt_rect::contains(const rt_point& p) const
{
    if (p.dim() != dim_)
        return false;
    for (int i = 0; i < dim_; ++i)
        if (p.coord(i) > hi(i) || p.coord(i) < lo(i))
            return false;
    return true;
}

double rt_rect::intersection_area(const rt_rect& r) const
{
    if (r.dim() != dim_)
        return 0.0;
    double a = 1.0;
    for (int i = 0; i < dim_; ++i) {
        // A touching extent of 0 is kept and zeroes the product. For example, [0,2]x[0,2] with
        // [1,3]x[1,3] gives 1*1 = 1.
        const double extent = std::min(hi(i), r.hi(i)) - std::max(lo(i), r.lo(i));
        if (extent < 0)
            return 0.0;
        a *= extent;
    }
    return a;
}

double rt_rect::distance(const rt_rect& r) const
{
    if (r.dim() != dim_)
        return infinity;
    double sum = 0;
    for (int i = 0; i < dim_; ++i) {
        // Zero when the intervals overlap, otherwise the gap on the separated side. For example,
        // [0,1] and [3,4] give a gap of 2.
        const double gap = std::max({0.0, r.lo(i) - hi(i), lo(i) - r.hi(i)});
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

double rt_rect::distance(const rt_point& p) const
{
    if (p.dim() != dim_)
        return infinity;
    double sum = 0;
    for (int i = 0; i < dim_; ++i) {
        const double c = p.coord(i);
        // A coordinate inside the bounds adds nothing. For example, the rectangle [0,1]x[0,1] and
        // the point (4,5) give gaps 3 and 4, so the distance is 5.
        const double gap = c < lo(i) ? lo(i) - c : (c > hi(i) ? c - hi(i) : 0.0);
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

double rt_rect::farthest(const rt_point& p) const
{
    if (p.dim() != dim_)
        return infinity;
    double sum = 0;
    for (int i = 0; i < dim_; ++i) {
        // Takes the larger offset to either bound in each dimension, which gives the distance to
        // the farthest corner. For example, the point (0,0) and [1,2]x[1,3] give sqrt(4+9).
        const double d = std::max(std::fabs(lo(i) - p.coord(i)), std::fabs(hi(i) - p.coord(i)));
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace navcore
