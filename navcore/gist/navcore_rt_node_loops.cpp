// Each loop comes twice: unrolled for the plane (the dimension of every map
// tree) and for any dimension.

#include "navcore_rt_node_loops.h"

#include <cmath>
#include <limits>

#include "navcore_rt_ext.h"

namespace navcore {

namespace {

// No key has more coordinates than this.
constexpr int max_dims = gist_max_key / 8;
// Distance given to a key whose dimension differs from the query's, so that a nearest-neighbour
// ordering never picks it before a key of the right dimension.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The query's argument copied out: a rectangle's bounds, or a point in lo.
struct Bounds {
    // Only the first dim slots of lo and hi are written; a point query fills lo alone and leaves
    // hi unset, so point loops must read lo only.
    int dim = 0;
    double lo[max_dims];
    double hi[max_dims];
};

// Fails when the rectangle has more coordinates than the fixed arrays hold; the callers then
// report zero matches or infinite distances instead of overrunning.
bool copy_rect(const rt_rect& r, Bounds& b)
{
    b.dim = r.dim();
    if (b.dim > max_dims)
        return false;
    for (int i = 0; i < b.dim; ++i) {
        b.lo[i] = r.lo(i);
        b.hi[i] = r.hi(i);
    }
    return true;
}

bool copy_point(const rt_point& p, Bounds& b)
{
    b.dim = p.dim();
    if (b.dim > max_dims)
        return false;
    for (int i = 0; i < b.dim; ++i)
        b.lo[i] = p.coord(i);
    return true;
}

// How far ahead of the record being read the loops ask for the page's
// bytes: a node read for the first time is not in the processor's caches,
// and its records lie one after the other.
constexpr int read_ahead = 384;

// Key bytes and length of entry e.
const std::uint8_t* key_of(const gist_node_t& node, int e, int& len)
{
    // Entry e is stored as record e + 1 of the node.
    const std::uint8_t* record = node.record(e + 1);
    // A cache hint only; it never changes what the loops return.
    __builtin_prefetch(record + read_ahead);
    // The record starts with the key's byte length and the key bytes begin 4 bytes in; each
    // coordinate is one 8-byte value.
    len = gist_node_t::u16(record);
    return record + 4;
}

template <int D>
int points_in_rect(const gist_node_t& node, const Bounds& b, int* indices)
{
    // With D = 2 the bound is a compile-time constant, so the inner loops can be unrolled; D = 0
    // takes the dimension from the query at run time.
    const int dim = D ? D : b.dim;
    const int n = node.entry_count();
    int count = 0;
    for (int e = 0; e < n; ++e) {
        int len = 0;
        const std::uint8_t* key = key_of(node, e, len);
        // A point key of the query's dimension is 8 x dim bytes, e.g. 16 in the plane; a 2-D
        // rectangle key of 32 bytes gives 4 and is skipped.
        if (len / 8 != dim)
            continue;
        bool inside = true;
        for (int i = 0; i < dim && inside; ++i) {
            const double c = rt_load(key + 8 * i);
            // Kept as the negation of the per-key test's comparisons so both give the same
            // matches; a coordinate equal to either bound is inside.
            inside = !(c > b.hi[i] || c < b.lo[i]);
        }
        if (inside)
            indices[count++] = e;
    }
    return count;
}

template <int D>
int rects_overlapping(const gist_node_t& node, const Bounds& b, int* indices)
{
    const int dim = D ? D : b.dim;
    const int n = node.entry_count();
    int count = 0;
    for (int e = 0; e < n; ++e) {
        int len = 0;
        const std::uint8_t* key = key_of(node, e, len);
        // Rectangle keys hold lo then hi per dimension, 16 bytes each.
        if (len / 16 != dim)
            continue;
        bool overlap = true;
        for (int i = 0; i < dim && overlap; ++i)
            overlap = !(rt_load(key + 16 * i + 8) < b.lo[i] || rt_load(key + 16 * i) > b.hi[i]);
        if (overlap)
            indices[count++] = e;
    }
    return count;
}

template <int D>
int rects_holding_point(const gist_node_t& node, const Bounds& b, int* indices)
{
    const int dim = D ? D : b.dim;
    const int n = node.entry_count();
    int count = 0;
    for (int e = 0; e < n; ++e) {
        int len = 0;
        const std::uint8_t* key = key_of(node, e, len);
        if (len / 16 != dim)
            continue;
        bool holds = true;
        for (int i = 0; i < dim && holds; ++i)
            holds = !(b.lo[i] > rt_load(key + 16 * i + 8) || b.lo[i] < rt_load(key + 16 * i));
        if (holds)
            indices[count++] = e;
    }
    return count;
}

template <int D>
void point_distances(const gist_node_t& node, const int* entries, int count, const Bounds& b, double* out)
{
    const int dim = D ? D : b.dim;
    for (int m = 0; m < count; ++m) {
        int len = 0;
        const std::uint8_t* key = key_of(node, entries[m], len);
        if (len / 8 != dim) {
            out[m] = infinity;
            continue;
        }
        double sum = 0;
        // Squares are summed in dimension order, the same order as the per-key distance, so
        // results are bit-equal.
        for (int i = 0; i < dim; ++i) {
            const double d = rt_load(key + 8 * i) - b.lo[i];
            sum += d * d;
        }
        out[m] = std::sqrt(sum);
    }
}

template <int D>
void rect_distances(const gist_node_t& node, const int* entries, int count, const Bounds& b, double* out)
{
    const int dim = D ? D : b.dim;
    for (int m = 0; m < count; ++m) {
        int len = 0;
        const std::uint8_t* key = key_of(node, entries[m], len);
        if (len / 16 != dim) {
            out[m] = infinity;
            continue;
        }
        double sum = 0;
        for (int i = 0; i < dim; ++i) {
            const double c = b.lo[i];
            const double lo = rt_load(key + 16 * i);
            const double hi = rt_load(key + 16 * i + 8);
            // Gap outside the key's interval per axis: with c = 5, lo = 2, hi = 4 the gap is 1;
            // inside it is 0, so a point within the rectangle gets distance 0.
            const double gap = c < lo ? lo - c : (c > hi ? c - hi : 0.0);
            sum += gap * gap;
        }
        out[m] = std::sqrt(sum);
    }
}

void all_infinite(int count, double* out)
{
    for (int m = 0; m < count; ++m)
        out[m] = infinity;
}

}  // namespace

// Returns indices 0 to n - 1 and ignores the query.
int rt_every_entry(const gist_node_t& node, const rt_query_t&, int* indices)
{
    const int n = node.entry_count();
    for (int e = 0; e < n; ++e)
        indices[e] = e;
    return n;
}

int rt_points_in_query_rect(const gist_node_t& node, const rt_query_t& query, int* indices)
{
    Bounds b;
    // A query with more coordinates than max_dims yields no matches.
    if (!copy_rect(query.rect(), b))
        return 0;
    return b.dim == 2 ? points_in_rect<2>(node, b, indices) : points_in_rect<0>(node, b, indices);
}

int rt_rects_overlapping_query(const gist_node_t& node, const rt_query_t& query, int* indices)
{
    Bounds b;
    if (!copy_rect(query.rect(), b))
        return 0;
    return b.dim == 2 ? rects_overlapping<2>(node, b, indices) : rects_overlapping<0>(node, b, indices);
}

int rt_rects_holding_query_point(const gist_node_t& node, const rt_query_t& query, int* indices)
{
    Bounds b;
    if (!copy_point(query.point(), b))
        return 0;
    // The query point is compared with each rectangle key, so only the point's lo values are read.
    return b.dim == 2 ? rects_holding_point<2>(node, b, indices) : rects_holding_point<0>(node, b, indices);
}

void rt_point_key_distances(const gist_node_t& node, const int* entries, int count, const rt_query_t& query,
                            double* out)
{
    Bounds b;
    // Too many coordinates makes every requested entry infinitely far rather than leaving out
    // unset.
    if (!copy_point(query.point(), b))
        all_infinite(count, out);
    else if (b.dim == 2)
        point_distances<2>(node, entries, count, b, out);
    else
        point_distances<0>(node, entries, count, b, out);
}

void rt_rect_key_distances(const gist_node_t& node, const int* entries, int count, const rt_query_t& query,
                           double* out)
{
    Bounds b;
    // Distances to rectangle keys are measured from the query point, as in rt_point_key_distances.
    if (!copy_point(query.point(), b))
        all_infinite(count, out);
    else if (b.dim == 2)
        rect_distances<2>(node, entries, count, b, out);
    else
        rect_distances<0>(node, entries, count, b, out);
}

}  // namespace navcore
