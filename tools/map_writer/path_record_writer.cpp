/*
 * Turns path records, attributes and attribute values into packed byte forms, each built by
 * running a fill function against a fresh Packed_map_writer through written(). cell_box_of
 * quantises a rectangle into 6-bit cell counts measured inward from the page edges. segment_of
 * turns world points into deltas on the page's grid. encode_path_record writes a header word, the
 * cell box, a patched 16-bit body length, optional road fields, the attributes and the segments.
 */
#include "path_record_writer.h"

#include <algorithm>

#include "navcore_bocu1.h"
#include "navcore_packed_map_writer.h"
#include "navcore_tools.h"

namespace map_writer {

namespace {

using navcore::Packed_map_writer;

template <class Fill>
Bytes written(Fill fill) {
    Byte_vector_stream stream;
    Packed_map_writer writer(stream);
    fill(writer);
    return stream.take(writer.tell());
}

// This is the width of one of 64 cells across low..high, rounded up so that 64 cells cover the
// span: 0..1000 gives 1000 / 64 + 1 = 16, and 64 × 16 = 1024.
std::int64_t cell_size(std::int32_t low, std::int32_t high) { return (std::int64_t(high) - low) / 64 + 1; }

std::int32_t cell_count(std::int64_t distance, std::int64_t cell) {
    // Counts whole cells, rounding down, so a box edge never moves inward past the rectangle; the
    // result fits in 6 bits.
    return std::int32_t(std::clamp<std::int64_t>(distance / cell, 0, 63));
}

void write_attribute(Packed_map_writer& w, const Attribute& a) {
    if (a.shared) {
        // In the shared form, an even varint gives the paths-area offset of an inline attribute
        // record written elsewhere.
        w.write_varint32(a.offset << 1);
        return;
    }
    const std::uint32_t size = std::uint32_t(a.value.size());
    // In the inline form, the low bit is 1, the tag is capped at 7 in bits 1–3, and the value size
    // starts at bit 4: tag 9 with 5 bytes gives 1 | 14 | 80 = 95, followed by 9 as its own varint.
    w.write_varint32(1 | std::min<std::uint32_t>(a.tag, 7) << 1 | size << 4);
    if (a.tag >= 7)
        w.write_varint32(a.tag);
    w.write_raw(a.value.data(), size);
}

}  // namespace

Attribute inline_attribute(std::uint32_t tag, Bytes value) { return {false, tag, std::move(value), 0}; }

Attribute shared_attribute(std::uint32_t offset) { return {true, 0, {}, offset}; }

Bytes rect_value(const Block_params& params, const navcore::Rect& rect) {
    return written([&](Packed_map_writer& w) {
        w.write_svarint32(rect.left - params.x_min);
        w.write_svarint32(rect.top - params.y_min);
        w.write_svarint32(rect.right - rect.left);
        w.write_svarint32(rect.bottom - rect.top);
    });
}

Bytes name_value(std::uint32_t kind, std::uint32_t r, std::uint32_t language, std::int32_t name_class,
                 const std::string& utf8_text) {
    return written([&](Packed_map_writer& w) {
        w.write_varint32(kind);
        w.write_varint32(r);
        w.write_varint32(language);
        // Stored one higher, so a class of -1 becomes 0.
        w.write_varint32(std::uint32_t(name_class + 1));
        std::string bocu1;
        navcore::navcore_Bocu1FromUnicode(utf8_text, bocu1);
        // The text carries no length of its own; it runs to the end of the attribute's value.
        w.write_raw(bocu1.data(), std::uint32_t(bocu1.size()));
    });
}

Bytes hier_value(std::uint32_t flags, std::uint32_t number, std::uint32_t page_index, std::uint16_t offset,
                 const std::vector<std::uint32_t>& tags) {
    return written([&](Packed_map_writer& w) {
        w.write_varint32(flags | number << 2);
        w.write_db_ptr(page_index, offset);
        w.write_varint32(std::uint32_t(tags.size()));
        for (std::uint32_t tag : tags)
            w.write_varint32(tag);
    });
}

Bytes pair_value(std::int32_t first, std::int32_t second) {
    return written([&](Packed_map_writer& w) {
        w.write_svarint32(first);
        w.write_svarint32(second);
    });
}

Bytes point_value(const Block_params& params, navcore::Point point) {
    return written([&](Packed_map_writer& w) {
        w.write_svarint32(point.x - params.x_min);
        w.write_svarint32(point.y - params.y_min);
    });
}

std::uint32_t cell_box_of(const Block_params& params, const navcore::Rect& rect) {
    const std::int64_t cw = cell_size(params.x_min, params.x_max);
    const std::int64_t ch = cell_size(params.y_min, params.y_max);
    const std::uint32_t x0 = cell_count(std::int64_t(rect.left) - params.x_min, cw);
    const std::uint32_t y0 = cell_count(std::int64_t(rect.top) - params.y_min, ch);
    const std::uint32_t x1 = cell_count(std::int64_t(params.x_max) - rect.right, cw);
    const std::uint32_t y1 = cell_count(std::int64_t(params.y_max) - rect.bottom, ch);
    // Four 6-bit counts: left and top are measured from the page's minimum corner, right and
    // bottom from its maximum. With x 0..1000 (cell 16), a rect spanning 100..900 gives x0 = 100 /
    // 16 = 6 and x1 = 100 / 16 = 6.
    return x0 | y0 << 6 | x1 << 12 | y1 << 18;
}

Segment segment_of(const Block_params& params, std::uint32_t op, const std::vector<navcore::Point>& points) {
    // Points are taken relative to the page's integer centre in units of 2^(shift - 1). With shift
    // 3 and centre (500, 500), the point (508, 492) becomes (2, -2). Each delta is measured from
    // the previous point, and the first from (0, 0).
    const std::int64_t unit = std::int64_t(1) << (params.shift - 1);
    const std::int64_t cx = (std::int64_t(params.x_min) + params.x_max) / 2;
    const std::int64_t cy = (std::int64_t(params.y_min) + params.y_max) / 2;
    Segment segment{op, {}};
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    for (const navcore::Point& p : points) {
        NAVCORE_ASSERT((p.x - cx) % unit == 0 && (p.y - cy) % unit == 0);
        const std::int64_t x = (p.x - cx) / unit;
        const std::int64_t y = (p.y - cy) / unit;
        segment.deltas.push_back({std::int32_t(x - sx), std::int32_t(y - sy)});
        sx = x;
        sy = y;
    }
    return segment;
}

Bytes encode_attribute(const Attribute& attribute) {
    return written([&](Packed_map_writer& w) { write_attribute(w, attribute); });
}

Bytes encode_path_record(const Path_record& record) {
    NAVCORE_ASSERT(!record.segments.empty());
    return written([&](Packed_map_writer& w) {
        const std::uint32_t attrs = std::uint32_t(record.attributes.size());
        const std::uint32_t segments = std::uint32_t(record.segments.size());
        // The type sits below bit 2, the attribute count capped at 7 in bits 2–4, and the segment
        // count minus one from bit 5: type 1 with 2 attributes and 3 segments gives 1 | 8 | 64 =
        // 73.
        w.write_varint32(record.type | std::min<std::uint32_t>(attrs, 7) << 2 | (segments - 1) << 5);
        if (attrs >= 7)
            w.write_varint32(attrs);
        w.write_u24(record.cell_box);
        const int length_at = w.tell();
        // This is a placeholder for the body length, patched once the body is written; the counted
        // body starts right after this field.
        w.write_u16(0);
        const int body = w.tell();
        if (record.type == 2) {
            const Road& road = record.road;
            w.write_varint64(road.bits);
            w.write_varint32(road.value1);
            w.write_varint32(road.value2);
            w.write_varint32(road.param1);
            w.write_varint32(road.param2);
            w.write_varint64(road.source_delta);
        }
        for (const Attribute& a : record.attributes)
            write_attribute(w, a);
        for (const Segment& s : record.segments) {
            w.write_varint32(s.op | std::uint32_t(s.deltas.size()) << 2);
            for (const navcore::Point& d : s.deltas) {
                w.write_svarint32(d.x);
                w.write_svarint32(d.y);
            }
        }
        const int length = w.tell() - body;
        // Bodies of 0xffff bytes or more, and records with store_length off, get 0xffff in place
        // of a length.
        const bool stored = record.store_length && length < 0xffff;
        w.patch_u16(length_at, std::uint16_t(stored ? length : 0xffff));
    });
}

}  // namespace map_writer
