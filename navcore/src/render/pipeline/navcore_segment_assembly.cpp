/*
 * Assembles path segments point by point and joins them into runs. A builder keeps a segment's
 * bounding box and collapses points that lie within a grid distance of the previous kept point.
 * The join test compares the run's end with both ends of a new segment, and append_segment adds
 * the segment forward or reversed without repeating the shared point. All distances are Manhattan
 * distances computed in 64 bits.
 */
#include "navcore_segment_assembly.h"

#include <algorithm>

namespace navcore {

namespace {

// The decoders never trust a stored count for more than this reservation;
// the buffer still grows as points arrive.
constexpr std::uint32_t max_reserved_points = 65536;

std::int64_t abs64(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

void Segment_builder::begin(std::vector<Point>& segment, std::uint32_t segment_op, std::uint32_t count) {
    op = segment_op;
    segment.clear();
    // The reservation is capped, so a corrupt count cannot force a huge allocation.
    segment.reserve(std::min(count, max_reserved_points));
    bbox = Rect::empty_box();
    has_last_point = false;
}

void Segment_builder::add_point(std::vector<Point>& segment, std::int64_t gs_distance, std::int32_t x,
                                std::int32_t y) {
    bbox.add_point(x, y);
    const Point p{x, y};
    // Example with gs_distance 5 and points (0,0), (10,0), (12,0): the third point is 2 from
    // (10,0) and the segment holds 2 points, so (12,0) overwrites (10,0). last_point stays (10,0),
    // so the next distance is still measured from there.
    if (has_last_point && manhattan_distance(last_point, p) <= gs_distance && segment.size() >= 2) {
        segment.back() = p;
        return;
    }
    segment.push_back(p);
    last_point = p;
    has_last_point = true;
}

std::int64_t manhattan_distance(const Point& p, const Point& q) {
    // Widening before subtracting keeps differences between extreme int32 coordinates from
    // overflowing.
    return abs64(std::int64_t(p.x) - q.x) + abs64(std::int64_t(p.y) - q.y);
}

Segment_join test_join(const std::vector<Point>& run, const std::vector<Point>& segment, std::int64_t gs_distance) {
    Segment_join join;
    if (run.empty() || segment.empty())
        return join;
    // Forward means the segment's first point meets the run's end; backward means its last point
    // does.
    join.forward = manhattan_distance(run.back(), segment.front()) <= gs_distance;
    join.backward = manhattan_distance(run.back(), segment.back()) <= gs_distance;
    return join;
}

// Keeps only the low byte with its two nibbles swapped. Example: 0x1234 gives 0x40 | 0x3 = 0x43.
std::uint32_t swapped_nibbles(std::uint32_t key) { return ((key << 4) & 0xff) | ((key >> 4) & 0xf); }

void append_segment(std::vector<Point>& run, const std::vector<Point>& segment, bool reverse) {
    const std::size_t n = segment.size();
    // A single-point segment is always appended, even when the run is not empty.
    if (n == 1) {
        run.push_back(segment.front());
        return;
    }
    // On a non-empty run, index 0 is skipped. That is the joining point, which is segment[n-1]
    // when reversed.
    for (std::size_t i = run.empty() ? 0 : 1; i < n; ++i)
        run.push_back(reverse ? segment[n - 1 - i] : segment[i]);
}

}  // namespace navcore
