/*
 * Decodes fields of packed map path records relative to the current page's parameters: a bounds
 * box, a coordinate bit count and an id base. The parameters are loaded lazily from the page by
 * the first read_path_head that finds a record. read_path_head sets record_end_, and counts_fit
 * later uses it to bound declared element counts. The point and rect readers turn signed deltas
 * into absolute int32 coordinates and reject any result outside int32. Segment points build on
 * running sums that the caller keeps between calls.
 */
#include "navcore_map_block.h"

#include <algorithm>
#include <climits>

namespace navcore {

namespace {

// With coord_bits_ = 1 the unit is 2^30, so a sum below 2^32 keeps sum * unit below 2^62 and the
// addition safely inside int64.
constexpr std::int64_t coordinate_sum_limit = std::int64_t(1) << 32;

// Clamps a 64-bit value into the int32 range rather than letting it wrap; the cell box corners
// rely on this.
std::int32_t saturate(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

bool fits_int32(std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

}  // namespace

// The bounds array is ordered x_min, y_min, x_max, y_max. params_loaded_ stops later heads from
// reloading it.
void Packed_map_reader::load_params() {
    const Store2_page* page = navcore_check_ptr(page_ptr(), "page", __FILE__, __LINE__);
    const std::array<std::int32_t, 4> bounds = page->packed_params();
    x_min_ = bounds[0];
    y_min_ = bounds[1];
    x_max_ = bounds[2];
    y_max_ = bounds[3];
    coord_bits_ = page->coord_bits();
    id_base_ = page->id_base();
    params_loaded_ = true;
}

bool Packed_map_reader::read_path_head(Path_record_head& head, std::uint32_t layer_index) {
    head.page = page_id();
    head.offset = std::uint32_t(tell());
    std::uint32_t h;
    {
        // The leading varint is read inside its own scope. A zero or unreadable value means there
        // is no record here, so the method returns a plain false and does not take the abort path.
        Single_buffer_scope single(*this);
        if (!read_varint32(h) || h == 0)
            return false;
    }
    // Parameters are loaded only once a record is known to exist, and they are checked on every
    // head.
    if (!params_loaded_)
        load_params();
    // A shift of 0 (32 coordinate bits) has no delta unit.
    if (x_min_ > x_max_ || y_min_ > y_max_ || coord_bits_ < 1 || coord_bits_ > 31)
        return NAVCORE_PACKED_MAP_ABORT();
    // Header layout: bits 0–1 type, bits 2–4 attribute count (7 means a varint with the real count
    // follows), bits 5 and up segment count minus one. For example, h = 77 gives type 1, 3
    // attributes and 3 segments.
    head.type = h & 3;
    head.attr_count = (h >> 2) & 7;
    head.segment_count = (h >> 5) + 1;
    if (head.attr_count == 7 && !read_varint32(head.attr_count))
        return NAVCORE_PACKED_MAP_ABORT();
    // Four 6-bit cell insets packed into 24 bits, in order from the left, top, right and bottom
    // edges.
    std::uint32_t b;
    if (!read_u24(b))
        return NAVCORE_PACKED_MAP_ABORT();
    if (!read_u16(head.length))
        return NAVCORE_PACKED_MAP_ABORT();
    // -1 marks an unknown length and turns off the per-record limit in counts_fit.
    record_end_ = head.length != path_length_unknown ? absolute_position() + head.length : -1;
    // Each attribute and segment needs at least one byte, so a declared total larger than the
    // bytes left is treated as damage.
    if (!counts_fit(std::uint64_t(head.attr_count) + head.segment_count, 1))
        return NAVCORE_PACKED_MAP_ABORT();
    // Splits each span into 64 cells, rounding the cell size up. For x_min_ 0 and x_max_ 1000, cw
    // = 16, so an inset of 2 puts the left edge at 32.
    const std::int64_t cw = (std::int64_t(x_max_) - x_min_) / 64 + 1;
    const std::int64_t ch = (std::int64_t(y_max_) - y_min_) / 64 + 1;
    // Minimum edges move in from x_min_/y_min_ and maximum edges move in from x_max_/y_max_.
    // saturate guards against 63 cells overshooting int32.
    head.cell_box = {saturate(x_min_ + (b & 63) * cw), saturate(y_min_ + ((b >> 6) & 63) * ch),
                     saturate(x_max_ - ((b >> 12) & 63) * cw), saturate(y_max_ - ((b >> 18) & 63) * ch)};
    head.id = make_path_id(head.page, head.offset, layer_index);
    return true;
}

bool Packed_map_reader::read_road_fields(Road_fields& road) {
    std::uint64_t delta;
    if (!read_varint64(road.bits) || !read_varint32(road.value1) || !read_varint32(road.value2) ||
        !read_varint32(road.param1) || !read_varint32(road.param2) || !read_varint64(delta))
        return false;
    // The stored delta is relative to the page's id base.
    road.source_id = id_base_ + delta;
    return true;
}

bool Packed_map_reader::read_rect_value(Rect& rect) {
    std::int32_t dx, dy, w, h;
    if (!read_svarint32(dx) || !read_svarint32(dy) || !read_svarint32(w) || !read_svarint32(h))
        return false;
    // Corners are computed in 64 bits from x_min_/y_min_. A negative width or height is passed to
    // from_corners as read.
    const std::int64_t x0 = std::int64_t(x_min_) + dx;
    const std::int64_t y0 = std::int64_t(y_min_) + dy;
    const std::int64_t x1 = x0 + w;
    const std::int64_t y1 = y0 + h;
    if (!fits_int32(x0) || !fits_int32(y0) || !fits_int32(x1) || !fits_int32(y1))
        return false;
    rect = Rect::from_corners(std::int32_t(x0), std::int32_t(y0), std::int32_t(x1), std::int32_t(y1));
    return true;
}

bool Packed_map_reader::read_point_value(Point& point) {
    std::int32_t dx, dy;
    if (!read_svarint32(dx) || !read_svarint32(dy))
        return false;
    const std::int64_t x = std::int64_t(x_min_) + dx;
    const std::int64_t y = std::int64_t(y_min_) + dy;
    if (!fits_int32(x) || !fits_int32(y))
        return false;
    point = {std::int32_t(x), std::int32_t(y)};
    return true;
}

// sx and sy accumulate deltas across calls, so each point depends on every earlier point passed
// with the same sums.
bool Packed_map_reader::read_segment_point(std::int64_t& sx, std::int64_t& sy, Point& point) {
    std::int32_t dx, dy;
    if (!read_svarint32(dx) || !read_svarint32(dy))
        return false;
    sx += dx;
    sy += dy;
    // A larger sum lands outside the world at any scale, and this bound
    // keeps the product below in 64 bits.
    if (sx <= -coordinate_sum_limit || sx >= coordinate_sum_limit || sy <= -coordinate_sum_limit ||
        sy >= coordinate_sum_limit)
        return false;
    // The unit is 2^(31 - coord_bits_), so 24 bits gives 128 world units per step, measured from
    // the centre of the page bounds.
    const std::int64_t unit = std::int64_t(1) << (31 - coord_bits_);
    const std::int64_t x = (std::int64_t(x_min_) + x_max_) / 2 + sx * unit;
    const std::int64_t y = (std::int64_t(y_min_) + y_max_) / 2 + sy * unit;
    if (!fits_int32(x) || !fits_int32(y))
        return false;
    point = {std::int32_t(x), std::int32_t(y)};
    return true;
}

// The limit is the smaller of the reader's byte bound and the bytes left before record_end_, with
// 0 if the position is already past the end. Both factors fit in 32 bits, so the product cannot
// overflow 64 bits. A min_bytes of 0 always passes.
bool Packed_map_reader::counts_fit(std::uint64_t count, std::uint32_t min_bytes) const {
    std::uint64_t bound = bytes_available_bound();
    if (record_end_ >= 0) {
        const std::int64_t left = record_end_ - absolute_position();
        bound = std::min<std::uint64_t>(bound, left > 0 ? std::uint64_t(left) : 0);
    }
    return count * min_bytes <= bound;
}

// Fails if reading has already gone past value_end; otherwise it skips whatever is left of the
// value.
bool Packed_map_reader::finish_value(std::int64_t value_end) {
    const std::int64_t position = absolute_position();
    return position <= value_end && skip(std::uint32_t(value_end - position));
}

}  // namespace navcore
