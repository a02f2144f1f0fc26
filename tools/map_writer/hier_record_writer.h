#pragma once
// Encodes hierarchy object records (countries, regions, cities, streets with
// their house numbers) as the engine's hierarchy object decoder reads them.
// Records live on record pages (record_pages.h), whose format byte makes the
// path pointers carry a 2-byte item index.
//
// Record, in order (varints unless said; zigzag = signed varint):
//   present 1, value, link count, path count, name count, tag count,
//   reserved count 0, item count,
//   zigzag x, y (reference point), zigzag dx1, dy1, dx2, dy2 (box from it),
//   links:  hierarchy object pointer (u24 page index, u16 offset), kind
//   paths:  path pointer (u24 page index, u16 offset, u16 item index)
//   names:  type, [type_arg when type is 1], A = item start << 8 | language
//           (0xFFFFFFFF: no range, no language), B = item count << 12 |
//           name class (0xFFFFFFFF: none), prefixed BOCU-1 text
//   tags:   hierarchy tag indexes
//   items:  h = text bytes << 4 | second flag << 3 (single numbers, kind 0),
//           language + 1 (0 = none), BOCU-1 text, path count, path pointers

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_vector_stream.h"
#include "navcore_obj_id.h"
#include "navcore_world_rect.h"

namespace map_writer {

struct Hier_name {
    std::uint32_t type = 0;
    std::uint32_t type_arg = 0;  // stored for type 1 only
    std::int32_t language = -1;  // db-local language index 0-255; -1 none (only without an item range)
    std::int32_t name_class = -1;  // db-local name class 0-4095; -1 none (only without an item range)
    std::uint32_t item_start = 0;  // the items the text applies to: [start, start + count)
    std::uint32_t item_count = 0;
    std::string text;  // UTF-8
};

struct Hier_item {
    std::string text;  // UTF-8, a house number for instance
    std::int32_t language = -1;
    bool second = false;
    std::vector<navcore::Obj_id> paths;
};

struct Hier_link {
    navcore::Obj_id object = navcore::null_obj_id;
    std::uint32_t kind = 0;  // 0 parent, 1 the link the decoder keeps apart
};

struct Hier_record {
    std::uint32_t value = 0;
    navcore::Point point{0, 0};
    navcore::Rect box{0, 0, 0, 0};
    std::vector<Hier_link> links;
    std::vector<navcore::Obj_id> paths;
    std::vector<Hier_name> names;
    std::vector<std::uint32_t> tags;
    std::vector<Hier_item> items;
};

Bytes encode_hier_record(const Hier_record& record);

}  // namespace map_writer
