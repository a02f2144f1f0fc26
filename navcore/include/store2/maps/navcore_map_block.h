#pragma once
// Map block pages and their path records, and the path record decoder
// Packed_map_reader::read_path with its visitor operations.
//
// Map block page (store page tag 3), page size 2^(size exponent):
//   off  size  field
//     0     4  CRC-32 of the page
//     4     4  page header word: bits 0-3 size exponent - 9, 4-11 tag 3,
//              12-19 format byte
//     8     4  not read here
//    12     4  chain link: external reference of the page that holds the
//              continuation of this page's last record; 0 = none
//    16     4  bits 0-15 item count n, bits 16-19 coordinate shift s (1-15)
//    20     4  x_min (int32, world units)
//    24     4  y_min
//    28     4  x_max
//    32     8  id base (uint64): added to the source-id delta of roads
//    40     4  y_max
//    44  4 x n item table: bits 0-11 layer index, bits 12-31 start of the
//              item in the paths area
//  44+4n  ...  paths area: the records of item i run from its start to the
//              start of item i + 1 (the last item to the end of the area);
//              only the last record of the last item may continue on the
//              linked page, in front of that page's first item.
//
// Path record, in reading order:
//   header h        varint; 0 = no further record in the item.
//                   type = h & 3 (0 invalid, 2 road), attribute count =
//                   (h >> 2) & 7, segment count = (h >> 5) + 1
//   attr count      varint, only when (h >> 2) & 7 = 7
//   cell box b      u24: four 6-bit cell counts; cw = (x_max - x_min) / 64 + 1,
//                   ch likewise: x0 = x_min + (b & 63) cw,
//                   y0 = y_min + (b >> 6 & 63) ch, x1 = x_max - (b >> 12 & 63) cw,
//                   y1 = y_max - (b >> 18 & 63) ch
//   length L        u16: bytes of the record after this field; 0xffff = unknown
//   road fields     type 2 only: varint64 bit word (fields at bits 0-3, 4-7,
//                   8-11, 12-16, 17-20, 21-33), varint value 1 + 1, varint
//                   value 2 + 1, varint parameter 1, varint parameter 2,
//                   varint64 source-id delta
//   attributes      header a (varint): odd = inline, tag (a >> 1) & 7 (7: a
//                   varint tag follows), value of a >> 4 bytes; even = shared,
//                   the inline record at paths-area offset a >> 1 of the
//                   path's page
//   segments        header n (varint): op n & 3, n >> 2 points of svarint
//                   dx, dy summed from 0; x = (x_min + x_max) / 2 + sum_x *
//                   2^(31 - coord bits), likewise y; coord bits = 32 - s
// Attribute values by tag (world units from the page's minimum corner):
//   1 rectangle   svarint dx, dy, w, h: the exact box of the path
//   2 name        varint kind, r, language index, name class index + 1,
//                 then the rest of the value as BOCU-1 text
//   3 hierarchy   varint f (flags f & 3, number f >> 2), db pointer of a
//                 hierarchy object, varint m, m varint hierarchy tag indexes
//   4 pair        svarint, svarint
//   5 point       svarint dx, dy
//   other         skipped by size
//
// Checks beyond the format: the page bounds must be ordered and s at least 1;
// attribute, segment, point and tag counts and attribute sizes must fit in
// the bytes left of the record (its stored length, else the input); a value
// must stay inside its attribute's size (what it leaves is skipped); every
// coordinate must be a 32-bit world coordinate; a shared attribute must lie
// in the current buffer of the path's own page. A record that fails a check
// is lost like a short one: the decoder logs "packed map abort at %s (%d)"
// and returns false. The cell box is saturated to 32 bits.
//
// Visitors: derive from Path_visitor and hide the operations you need; the
// decoder calls them directly (the visitor is a template argument). Every
// operation returns false to stop the record (logged as an abort), except
// path (false = not interested: the record is skipped by its length, or
// decoded all the same when the length is unknown) and
// path_attr_shared_known (true = already known, do not decode it).

#include <cstdint>
#include <memory>
#include <string>

#include "navcore_packed_map_reader.h"
#include "navcore_tools.h"
#include "navcore_world_rect.h"

namespace navcore {

// Attribute modes chosen by Path_visitor::path_attr.
enum Path_attr_mode : int { attr_decode = 0, attr_skip = 1, attr_raw = 2 };

struct Path_visitor {
    // Notices of the spatial index's page walk: false from accept_page stops the query.
    bool accept_page(Page_id, std::uint64_t /*key*/) { return true; }
    void begin_layer(Obj_id) {}
    void end_layer() {}
    // True once the visitor wants no more records: the page walk ends the
    // query after the current record.
    bool stopped() const { return false; }
    bool path(Obj_id, std::uint32_t /*type*/, std::uint32_t /*segments*/, std::uint32_t /*attributes*/,
              std::int32_t /*x0*/, std::int32_t /*y0*/, std::int32_t /*x1*/, std::int32_t /*y1*/) {
        return true;
    }
    bool path_type1() { return true; }
    // value 1 - 1, value 2 - 1 (-1 = none), then the bit fields 21-33, 12-16,
    // 17-20, 8-11, 0-3, 4-7, two unused -1, parameter 1, parameter 2 and the
    // road's source id.
    bool path_road(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                   std::uint64_t) {
        return true;
    }
    bool path_type3(int) { return true; }
    // mode starts as attr_skip.
    bool path_attr(Obj_id, std::uint32_t /*tag*/, int& /*mode*/, const Page_pos&) { return true; }
    bool path_attr_rect(Obj_id, const Rect&) { return true; }
    // skip = 1 passes over the text.
    bool path_attr_name_filter(Obj_id, std::uint32_t /*language*/, int& /*skip*/) { return true; }
    // name class -1 = none.
    bool path_attr_name(Obj_id, std::uint32_t /*kind*/, std::uint32_t /*r*/, std::uint32_t /*language*/,
                        std::int32_t /*name_class*/, const std::string& /*text*/) {
        return true;
    }
    bool path_attr_hier(Obj_id, std::uint32_t /*flags*/, std::uint32_t /*number*/, Obj_id /*hier_obj*/,
                        std::uint32_t /*tag_count*/) {
        return true;
    }
    bool path_attr_hier_item(std::uint32_t /*index*/, std::uint32_t /*hier_tag*/) { return true; }
    bool path_attr_pair(Obj_id, std::int32_t, std::int32_t) { return true; }
    bool path_attr_point(Obj_id, const Point&) { return true; }
    bool path_attr_raw(Obj_id, std::uint32_t /*tag*/, const std::uint8_t*, std::uint32_t /*size*/) { return true; }
    bool path_attr_shared_known(const Page_pos&) { return false; }
    bool path_attr_complete() { return true; }
    bool path_seg(Obj_id, std::uint32_t /*op*/, std::uint32_t /*points*/) { return true; }
    bool path_seg_point(std::int32_t /*x*/, std::int32_t /*y*/, std::uint32_t /*index*/) { return true; }
    bool path_seg_complete() { return true; }
    bool path_complete() { return true; }
};

// Fields of a path record up to its stored length.
struct Path_record_head {
    Obj_id id = null_obj_id;
    Page_id page = null_page_id;
    std::uint32_t offset = 0;
    std::uint32_t type = 0;
    std::uint32_t attr_count = 0;
    std::uint32_t segment_count = 0;
    Rect cell_box{};
    std::uint16_t length = 0;
};

struct Road_fields {
    std::uint64_t bits = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
    std::uint64_t source_id = 0;
};

constexpr std::uint16_t path_length_unknown = 0xffff;

// ---- decoder ------------------------------------------------------------------------

template <class Visitor>
bool Packed_map_reader::read_path(Visitor& visitor, std::uint32_t layer_index) {
    const bool ok = read_path_record(visitor, layer_index);
    record_end_ = -1;
    return ok;
}

template <class Visitor>
bool Packed_map_reader::read_path_record(Visitor& visitor, std::uint32_t layer_index) {
    Path_record_head head;
    if (!read_path_head(head, layer_index))
        return false;
    const Rect& box = head.cell_box;
    if (!visitor.path(head.id, head.type, head.segment_count, head.attr_count, box.left, box.top, box.right,
                      box.bottom) &&
        head.length != path_length_unknown) {
        skip(head.length);
        return true;
    }
    switch (head.type) {
    case 1:
        if (!visitor.path_type1())
            return NAVCORE_PACKED_MAP_ABORT();
        break;
    case 2: {
        Road_fields road;
        if (!read_road_fields(road))
            return NAVCORE_PACKED_MAP_ABORT();
        if (!visitor.path_road(std::int32_t(road.value1 - 1u), std::int32_t(road.value2 - 1u),
                               std::uint32_t(mask_low_bits64(road.bits >> 21, 13)),
                               std::uint32_t(mask_low_bits64(road.bits >> 12, 5)),
                               std::uint32_t(mask_low_bits64(road.bits >> 17, 4)),
                               std::uint32_t(mask_low_bits64(road.bits >> 8, 4)),
                               std::uint32_t(mask_low_bits64(road.bits, 4)),
                               std::uint32_t(mask_low_bits64(road.bits >> 4, 4)), -1, -1, road.param1, road.param2,
                               road.source_id))
            return NAVCORE_PACKED_MAP_ABORT();
        break;
    }
    case 3:
        if (!visitor.path_type3(0))
            return NAVCORE_PACKED_MAP_ABORT();
        break;
    default:
        return false;
    }
    for (std::uint32_t i = 0; i < head.attr_count; ++i) {
        if (!read_path_attr(make_path_attr_id(head.page, head.offset, i), visitor, true))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    for (std::uint32_t j = 0; j < head.segment_count; ++j) {
        if (!read_points(make_path_seg_id(head.page, head.offset, j), visitor))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    if (!visitor.path_complete())
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_path_attr(Obj_id attr_id, Visitor& visitor, bool follow_shared) {
    const Page_pos position(page_id(), std::uint32_t(tell()));
    std::uint32_t a;
    if (!read_varint32(a))
        return NAVCORE_PACKED_MAP_ABORT();
    if (a & 1) {
        std::uint32_t tag = (a >> 1) & 7;
        if (tag == 7 && !read_varint32(tag))
            return NAVCORE_PACKED_MAP_ABORT();
        const std::uint32_t size = a >> 4;
        if (!counts_fit(size, 1))
            return NAVCORE_PACKED_MAP_ABORT();
        int mode = attr_skip;
        if (size > 0 && !visitor.path_attr(attr_id, tag, mode, position))
            return NAVCORE_PACKED_MAP_ABORT();
        if (!read_attr_value(attr_id, visitor, tag, mode, size))
            return NAVCORE_PACKED_MAP_ABORT();
    } else {
        if (!follow_shared)
            return false;
        const Page_pos target(obj_id_page_id(attr_id), a >> 1);
        if (!visitor.path_attr_shared_known(target) && !read_path_attr_at(attr_id, visitor, a >> 1))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    if (!visitor.path_attr_complete())
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

// Quiet on failure: the referring attribute logs.
template <class Visitor>
bool Packed_map_reader::read_path_attr_at(Obj_id attr_id, Visitor& visitor, std::uint32_t offset) {
    if (page_id() != obj_id_page_id(attr_id))
        return false;
    Seek_guard guard(*this, int(offset));
    if (!guard.ok())
        return false;
    Single_buffer_scope single(*this);
    const std::int64_t record_end = record_end_;
    record_end_ = -1;
    const bool ok = read_path_attr(attr_id, visitor, false);
    record_end_ = record_end;
    return ok;
}

template <class Visitor>
bool Packed_map_reader::read_attr_value(Obj_id attr_id, Visitor& visitor, std::uint32_t tag, int mode,
                                        std::uint32_t size) {
    switch (mode) {
    case attr_decode: {
        const std::int64_t value_end = absolute_position() + size;
        bool ok;
        switch (tag) {
        case 1:
            ok = read_attr_rect(attr_id, visitor);
            break;
        case 2:
            ok = read_attr_name(attr_id, visitor, size);
            break;
        case 3:
            ok = read_attr_hier(attr_id, visitor);
            break;
        case 4:
            ok = read_attr_pair(attr_id, visitor);
            break;
        case 5:
            ok = read_attr_point(attr_id, visitor);
            break;
        default:
            ok = true;
        }
        return ok && finish_value(value_end);
    }
    case attr_skip:
        return skip(size);
    case attr_raw:
        return read_attr_raw(attr_id, visitor, tag, size);
    default:
        navcore_assertion_failed("false", __FILE__, __LINE__);
    }
}

template <class Visitor>
bool Packed_map_reader::read_attr_raw(Obj_id attr_id, Visitor& visitor, std::uint32_t tag, std::uint32_t size) {
    if (bytes_in_buffer() >= size) {
        const std::uint8_t* bytes = cursor();
        skip(size);
        return visitor.path_attr_raw(attr_id, tag, bytes, size);
    }
    std::uint8_t stack_bytes[stack_text_bytes];
    std::unique_ptr<std::uint8_t[]> heap_bytes;
    std::uint8_t* bytes = stack_bytes;
    if (size > stack_text_bytes) {
        heap_bytes.reset(new std::uint8_t[size]);
        bytes = heap_bytes.get();
    }
    return read_raw(bytes, size) && visitor.path_attr_raw(attr_id, tag, bytes, size);
}

template <class Visitor>
bool Packed_map_reader::read_attr_rect(Obj_id attr_id, Visitor& visitor) {
    Rect rect;
    if (!read_rect_value(rect) || !visitor.path_attr_rect(attr_id, rect))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_attr_name(Obj_id attr_id, Visitor& visitor, std::uint32_t size) {
    const std::int64_t start = absolute_position();
    std::uint32_t kind, r, language, name_class;
    if (!read_varint32(kind) || !read_varint32(r) || !read_varint32(language) || !read_varint32(name_class))
        return NAVCORE_PACKED_MAP_ABORT();
    const std::int64_t used = absolute_position() - start;
    if (used > std::int64_t(size))
        return NAVCORE_PACKED_MAP_ABORT();
    const std::uint32_t text_size = size - std::uint32_t(used);
    int skip_text = 0;
    if (!visitor.path_attr_name_filter(attr_id, language, skip_text))
        return NAVCORE_PACKED_MAP_ABORT();
    if (skip_text == 1)
        return skip(text_size) || NAVCORE_PACKED_MAP_ABORT();
    if (!read_string(text_size, text_) ||
        !visitor.path_attr_name(attr_id, kind, r, language, std::int32_t(name_class - 1u), text_))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_attr_hier(Obj_id attr_id, Visitor& visitor) {
    std::uint32_t f, m;
    Obj_id hier_obj;
    if (!read_varint32(f) || !read_hier_obj_id(hier_obj) || !read_varint32(m) || !counts_fit(m, 1) ||
        !visitor.path_attr_hier(attr_id, f & 3, f >> 2, hier_obj, m))
        return NAVCORE_PACKED_MAP_ABORT();
    for (std::uint32_t k = 0; k < m; ++k) {
        std::uint32_t tag_index;
        if (!read_varint32(tag_index) || !visitor.path_attr_hier_item(k, tag_index))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_attr_pair(Obj_id attr_id, Visitor& visitor) {
    std::int32_t first, second;
    if (!read_svarint32(first) || !read_svarint32(second) || !visitor.path_attr_pair(attr_id, first, second))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_attr_point(Obj_id attr_id, Visitor& visitor) {
    Point point;
    if (!read_point_value(point) || !visitor.path_attr_point(attr_id, point))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

template <class Visitor>
bool Packed_map_reader::read_points(Obj_id seg_id, Visitor& visitor) {
    std::uint32_t n;
    if (!read_varint32(n))
        return NAVCORE_PACKED_MAP_ABORT();
    const std::uint32_t count = n >> 2;
    if (!counts_fit(count, 2) || !visitor.path_seg(seg_id, n & 3, count))
        return NAVCORE_PACKED_MAP_ABORT();
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        Point point;
        if (!read_segment_point(sx, sy, point) || !visitor.path_seg_point(point.x, point.y, k))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    if (!visitor.path_seg_complete())
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

}  // namespace navcore
