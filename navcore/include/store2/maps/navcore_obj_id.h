#pragma once
// Obj_id: the 64-bit name of a stored map object or of a dataset table entry.
// Ids are plain values (copied, compared, hashed, logged); nothing owns them.
//
// Layout, as a high and a low 32-bit word:
//   word  bits   field          width  meaning
//   high  28-31  type            4     object type (Obj_type)
//   high  20-27  db slot         8     database slot of the store
//   high   0-19  page index     20     page inside that database
//   low   16-31  page offset    16     record offset in the page's data area
//   low    0-15  item index     16     item inside the record (meaning by type)
// Integral form (layer, lang, hier-tag, nameclass): the high word holds only
// type and db slot (0 = dataset-wide), the low word a 32-bit table index.
// 0 is the null id. The order of ids is the unsigned order of the 64 bits.

#include <cstdint>
#include <string>
#include <utility>

#include "navcore_store_format.h"

namespace navcore {

using Obj_id = std::uint64_t;
// A place in a store page: the page and a byte offset in its data area.
using Page_pos = std::pair<Page_id, std::uint32_t>;

constexpr Obj_id null_obj_id = 0;

enum Obj_type : std::uint32_t {
    o_tid = 0,
    o_path = 1,
    o_hier_obj = 2,
    o_hier_obj_item = 3,
    o_hier_name = 4,
    o_layer = 5,
    o_lang = 6,
    o_hier_tag = 7,
    o_nameclass = 8,
    o_db = 9,
    o_db_page = 10,
    o_path_seg = 11,
    o_path_attr = 12,
};

// Stored form. A field out of range logs
// "obj_id(): invalid %s value: %x (mask is %x)" at level err and is replaced
// by its mask; the fields are tested in argument order.
Obj_id obj_id(std::uint32_t type, std::uint32_t db_slot_index, std::uint32_t page_index,
              std::uint32_t page_offset, std::uint32_t item_index);
// Integral form; type and db slot are tested as above.
Obj_id obj_id(std::uint32_t type, std::uint32_t db_slot_index, std::uint32_t integral);

Obj_id make_path_id(Page_id page, std::uint32_t page_offset, std::uint32_t layer_index);
Obj_id make_path_seg_id(Page_id page, std::uint32_t page_offset, std::uint32_t segment_index);
Obj_id make_path_attr_id(Page_id page, std::uint32_t page_offset, std::uint32_t attr_index);
Obj_id make_hier_obj_id(Page_id page, std::uint32_t page_offset);
Obj_id make_hier_obj_item_id(Page_id page, std::uint32_t page_offset, std::uint32_t item_index);
Obj_id make_hier_name_id(Page_id page, std::uint32_t page_offset);
// Index -1 gives the null id.
Obj_id make_layer_id(std::int32_t index, std::uint32_t db_slot_index);
Obj_id make_lang_id(std::int32_t index, std::uint32_t db_slot_index);
Obj_id make_hier_tag_id(std::int32_t index, std::uint32_t db_slot_index);
Obj_id make_nameclass_id(std::int32_t index, std::uint32_t db_slot_index);

inline std::uint32_t obj_id_high(Obj_id id) { return std::uint32_t(id >> 32); }
inline std::uint32_t obj_id_low(Obj_id id) { return std::uint32_t(id); }
inline std::uint32_t obj_id_type(Obj_id id) { return obj_id_high(id) >> 28; }
inline std::uint32_t obj_id_db_slot(Obj_id id) { return (obj_id_high(id) >> 20) & 0xff; }
inline std::uint32_t obj_id_page_index(Obj_id id) { return obj_id_high(id) & 0xfffff; }
inline std::uint32_t obj_id_offset(Obj_id id) { return obj_id_low(id) >> 16; }
inline std::uint32_t obj_id_item_index(Obj_id id) { return obj_id_low(id) & 0xffff; }
inline std::uint32_t obj_id_integral(Obj_id id) { return obj_id_low(id); }
// The slot has 8 bits and the index 20, so this is always a valid Page_id.
inline Page_id obj_id_page_id(Obj_id id) { return obj_id_db_slot(id) << 24 | obj_id_page_index(id); }
// Where the object's record starts: its page and the offset in that page.
inline Page_pos obj_id_to_page_pos(Obj_id id) {
    return {obj_id_page_id(id), obj_id_offset(id)};
}
inline bool obj_id_less(Obj_id a, Obj_id b) { return a < b; }

// "path", "hier-obj", ... for types 1 to 12, "?" for any other.
const char* obj_id_kind_name(Obj_id id);
// The text of an id for log lines; empty while engine logging is off.
std::string format_obj_id(Obj_id id);

}  // namespace navcore
