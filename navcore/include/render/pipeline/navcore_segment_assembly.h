#pragma once
// Assembly of path segments into runs of points, shared by the single-object
// decoding and the main pass's walk over decoded blocks.
//
// A segment's points are gathered first: a point within gs_distance
// (Manhattan distance, world units) of the last appended point replaces the
// buffer's last point once the buffer holds two, so a row of close points is
// measured against the last point that was appended. The finished segment
// then continues the run when its first point (forward) or, failing that,
// its last point (backward: appended in reverse) lies within gs_distance of
// the run's end; walking a road backwards exchanges the two jam style
// nibbles of its key. The caller flushes the run when the op, the names or
// the key change or neither end joins.

#include <cstdint>
#include <vector>

#include "navcore_world_rect.h"

namespace navcore {

// Per-segment state of a decoder.
struct Segment_builder {
    std::uint32_t op = 0;
    Rect bbox = Rect::empty_box();
    bool has_last_point = false;
    Point last_point{};
    // Low nibble: forward jam style, high nibble: backward.
    std::uint32_t jam_flags = 0;

    // Empties the segment buffer and reserves room for count points (capped:
    // the count comes from map data).
    void begin(std::vector<Point>& segment, std::uint32_t segment_op, std::uint32_t count);
    void add_point(std::vector<Point>& segment, std::int64_t gs_distance, std::int32_t x, std::int32_t y);
};

struct Segment_join {
    bool forward = false;
    bool backward = false;
    bool joins() const { return forward || backward; }
    bool reverse() const { return backward && !forward; }
};

// |p.x - q.x| + |p.y - q.y| in 64 bits.
std::int64_t manhattan_distance(const Point& p, const Point& q);
Segment_join test_join(const std::vector<Point>& run, const std::vector<Point>& segment, std::int64_t gs_distance);
// The style byte with its two nibbles exchanged.
std::uint32_t swapped_nibbles(std::uint32_t key);
inline std::uint32_t run_key(std::uint32_t jam_flags, bool reverse) {
    return reverse ? swapped_nibbles(jam_flags) : jam_flags;
}
// Appends the segment to the run: without the point that coincides with the
// run's end when the run is not empty (a one-point segment is appended
// whole), in reverse order when asked.
void append_segment(std::vector<Point>& run, const std::vector<Point>& segment, bool reverse);

}  // namespace navcore
