/*
 * Builds a feature's map_writer path record for a block page and predicts the record's encoded
 * size on other pages. Path_size encodes once, on a page fitted to the feature's own box. It drops
 * the bytes of each segment's first-point deltas, and on() adds those bytes back as measured from
 * another page's centre.
 */
#include "path_records.h"

namespace map_builder {

namespace {

// Language written for a name whose language is negative.
constexpr std::uint32_t no_language = 0xFFFFFFFFu;

std::uint32_t svarint_size(std::int64_t v) {
    // Zigzag of v taken as 32 bits, then one byte per 7-bit group: 64 becomes 128 and needs 2
    // bytes, -64 becomes 127 and needs 1.
    std::uint32_t z = (std::uint32_t(std::int32_t(v)) << 1) ^ std::uint32_t(std::int32_t(v) >> 31);
    std::uint32_t n = 1;
    while (z >= 0x80) {
        z >>= 7;
        ++n;
    }
    return n;
}

// Integer midpoint rounded toward zero: -3 and 0 give -1.
std::int64_t centre(std::int32_t low, std::int32_t high) { return (std::int64_t(low) + high) / 2; }

std::uint32_t record_type(const Feature& f, const Layer_def& layer) {
    // Needs at least one segment; only the first segment's op marks a point feature.
    if (f.segments.front().op == seg_points)
        return 3;
    return layer.is_road() ? 2 : 1;
}

std::vector<navcore::Point> points_of(const Segment& s) {
    std::vector<navcore::Point> out;
    out.reserve(s.points.size());
    for (World_point p : s.points)
        out.push_back({p.x, p.y});
    return out;
}

}  // namespace

map_writer::Block_params block_params(const navcore::Rect& rect) {
    map_writer::Block_params p;
    p.x_min = rect.left;
    p.y_min = rect.top;
    p.x_max = rect.right;
    p.y_max = rect.bottom;
    p.shift = block_coordinate_shift;
    return p;
}

navcore::Rect rect_of(const World_rect& r) { return {r.left, r.top, r.right, r.bottom}; }

map_writer::Path_record path_record(const Feature& f, const Layer_def& layer, const map_writer::Block_params& page,
                                    const Path_link* link) {
    map_writer::Path_record r;
    r.type = record_type(f, layer);
    r.cell_box = map_writer::cell_box_of(page, rect_of(f.bbox()));
    if (r.type == 2) {
        r.road.bits = std::uint64_t(layer.road_class);
        r.road.param1 = std::uint32_t(f.speed_forward);
        r.road.param2 = std::uint32_t(f.speed_backward);
        r.road.source_delta = f.source_id - page.id_base;
    }
    // Names come before the link, as inline attributes of type 2.
    for (const Name& n : f.names)
        r.attributes.push_back(map_writer::inline_attribute(
            2, map_writer::name_value(0, 0, n.language < 0 ? no_language : std::uint32_t(n.language), -1, n.text)));
    if (link) {
        std::vector<std::uint32_t> tags;
        // A negative tag means the link carries no tags.
        if (link->tag >= 0)
            tags.push_back(std::uint32_t(link->tag));
        r.attributes.push_back(
            map_writer::inline_attribute(3, map_writer::hier_value(1, 0, link->page_index, link->offset, tags)));
    }
    for (const Segment& s : f.segments)
        r.segments.push_back(map_writer::segment_of(page, s.op, points_of(s)));
    return r;
}

Path_size::Path_size(const Feature& f, const Layer_def& layer, const Path_link* link) {
    const navcore::Rect own = rect_of(f.bbox());
    // Encoded on a page equal to the feature's box, so the first-point deltas are measured from
    // that box's centre.
    const std::uint32_t size =
        std::uint32_t(map_writer::encode_path_record(path_record(f, layer, block_params(own), link)).size());
    const std::int64_t cx = centre(own.left, own.right);
    const std::int64_t cy = centre(own.top, own.bottom);
    std::uint32_t firsts = 0;
    for (const Segment& s : f.segments) {
        firsts_.push_back(s.points.front());
        firsts += svarint_size(s.points.front().x - cx) + svarint_size(s.points.front().y - cy);
    }
    // base_ is the record without those deltas; on() adds them again for a page's own centre.
    base_ = size - firsts;
}

std::uint32_t Path_size::on(const navcore::Rect& page) const {
    const std::int64_t cx = centre(page.left, page.right);
    const std::int64_t cy = centre(page.top, page.bottom);
    std::uint32_t size = base_;
    for (World_point p : firsts_)
        size += svarint_size(p.x - cx) + svarint_size(p.y - cy);
    return size;
}

}  // namespace map_builder
