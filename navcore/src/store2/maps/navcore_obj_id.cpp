/*
 * Packs map object identifiers into 64-bit values and formats them for logs. The high word holds a
 * 4-bit type, an 8-bit database slot and a 20-bit page index. The low word holds either a 16-bit
 * page offset and a 16-bit item index or, for layer, language, tag and name-class ids, a whole
 * 32-bit index. Each builder clamps every checked field to its mask and logs any overflow, so an
 * out-of-range input gives a saturated field instead of spilling into its neighbours.
 */
#include "navcore_obj_id.h"

#include "navcore_log.h"
#include "navcore_strings.h"

namespace navcore {

namespace {

// Clamps rather than masks, so a db slot of 0x100 becomes 0xff and no bits reach the type field.
std::uint32_t checked_field(const char* name, std::uint32_t value, std::uint32_t mask) {
    if (value <= mask)
        return value;
    se_log_err("obj_id(): invalid %s value: %x (mask is %x)", name, value, mask);
    return mask;
}

// low is zero-extended into the bottom 32 bits, so the two words never overlap.
Obj_id join_words(std::uint32_t high, std::uint32_t low) { return Obj_id(high) << 32 | low; }

Obj_id integral_id(std::uint32_t type, std::int32_t index, std::uint32_t db_slot_index) {
    // An index of -1 marks no entry and maps to null_obj_id instead of an id.
    return index == -1 ? null_obj_id : obj_id(type, db_slot_index, std::uint32_t(index));
}

const char* const kind_names[] = {"?",     "path",      "hier-obj", "hier-obj-item", "hier-name",
                                  "layer", "lang",      "hier-tag", "nameclass",     "db",
                                  "db-page", "path-seg", "path-attr"};

}  // namespace

Obj_id obj_id(std::uint32_t type, std::uint32_t db_slot_index, std::uint32_t page_index,
              std::uint32_t page_offset, std::uint32_t item_index) {
    type = checked_field("type", type, 0xf);
    db_slot_index = checked_field("db_slot_index", db_slot_index, 0xff);
    page_index = checked_field("page_index", page_index, 0xfffff);
    page_offset = checked_field("page_offset", page_offset, 0xffff);
    item_index = checked_field("item_index", item_index, 0xffff);
    // Example: type 1, db 2, page 3, offset 4 and item 5 give high word 0x10200003 and low word
    // 0x00040005.
    return join_words(type << 28 | db_slot_index << 20 | page_index, page_offset << 16 | item_index);
}

Obj_id obj_id(std::uint32_t type, std::uint32_t db_slot_index, std::uint32_t integral) {
    type = checked_field("type", type, 0xf);
    db_slot_index = checked_field("db_slot_index", db_slot_index, 0xff);
    // The page bits stay zero, and the low word carries the whole integral.
    return join_words(type << 28 | db_slot_index << 20, integral);
}

Obj_id make_path_id(Page_id page, std::uint32_t page_offset, std::uint32_t layer_index) {
    // The page id is split into its db slot and page index, and the layer index goes in the item
    // field.
    return obj_id(o_path, page_id_db(page), page_id_index(page), page_offset, layer_index);
}

Obj_id make_path_seg_id(Page_id page, std::uint32_t page_offset, std::uint32_t segment_index) {
    return obj_id(o_path_seg, page_id_db(page), page_id_index(page), page_offset, segment_index);
}

Obj_id make_path_attr_id(Page_id page, std::uint32_t page_offset, std::uint32_t attr_index) {
    return obj_id(o_path_attr, page_id_db(page), page_id_index(page), page_offset, attr_index);
}

Obj_id make_hier_obj_id(Page_id page, std::uint32_t page_offset) {
    // Hier objects and hier names carry no item, so their item index is 0.
    return obj_id(o_hier_obj, page_id_db(page), page_id_index(page), page_offset, 0);
}

Obj_id make_hier_obj_item_id(Page_id page, std::uint32_t page_offset, std::uint32_t item_index) {
    return obj_id(o_hier_obj_item, page_id_db(page), page_id_index(page), page_offset, item_index);
}

Obj_id make_hier_name_id(Page_id page, std::uint32_t page_offset) {
    return obj_id(o_hier_name, page_id_db(page), page_id_index(page), page_offset, 0);
}

Obj_id make_layer_id(std::int32_t index, std::uint32_t db_slot_index) {
    return integral_id(o_layer, index, db_slot_index);
}

Obj_id make_lang_id(std::int32_t index, std::uint32_t db_slot_index) {
    return integral_id(o_lang, index, db_slot_index);
}

Obj_id make_hier_tag_id(std::int32_t index, std::uint32_t db_slot_index) {
    return integral_id(o_hier_tag, index, db_slot_index);
}

Obj_id make_nameclass_id(std::int32_t index, std::uint32_t db_slot_index) {
    return integral_id(o_nameclass, index, db_slot_index);
}

const char* obj_id_kind_name(Obj_id id) {
    const std::uint32_t type = obj_id_type(id);
    // Type values past o_path_attr, the last name in kind_names, fall back to "?".
    return type <= o_path_attr ? kind_names[type] : kind_names[0];
}

std::string format_obj_id(Obj_id id) {
    // Returns an empty string when logging is off, so callers can format ids as log arguments
    // without paying for the formatting.
    if (!se_log_enabled())
        return std::string();
    const int db = int(obj_id_db_slot(id));
    const int page = int(obj_id_page_index(id));
    const int offset = int(obj_id_offset(id));
    const int item = int(obj_id_item_index(id));
    switch (obj_id_type(id)) {
    case o_tid:
        return printf_to_string("(type:tid %08x)", obj_id_low(id));
    case o_path:
        return printf_to_string("(type:path db:%d page:%d offset:%d layer:%d)", db, page, offset, item);
    case o_hier_obj:
        return printf_to_string("(type:hier-obj db:%d page:%d offset:%d)", db, page, offset);
    case o_hier_obj_item:
        return printf_to_string("(type:hier-obj-item db:%d page:%d offset:%d item index:%d)", db, page,
                                offset, item);
    case o_hier_name:
        return printf_to_string("(type:hier-name db:%d page:%d offset:%d)", db, page, offset);
    case o_layer:
    case o_lang:
    case o_hier_tag:
    case o_nameclass:
        // Slot 0 prints as global; any other slot prints as local together with its slot number.
        if (db != 0)
            return printf_to_string("(type:local-%s db:%d %d)", obj_id_kind_name(id), db,
                                    int(obj_id_integral(id)));
        return printf_to_string("(type:global-%s %d)", obj_id_kind_name(id), int(obj_id_integral(id)));
    case o_db:
        return printf_to_string("(type:db %d)", db);
    case o_db_page:
        return printf_to_string("(type:db-page db:%d page:%d)", db, page);
    case o_path_seg:
        return printf_to_string("(type:path-seg db:%d page:%d offset:%d seg index:%d)", db, page, offset,
                                item);
    case o_path_attr:
        return printf_to_string("(type:path-attr db:%d page:%d offset:%d attr index:%d)", db, page, offset,
                                item);
    default:
        // Type values with no case print as the raw 64 bits.
        return printf_to_string("(invalid:%08x%08x)", obj_id_high(id), obj_id_low(id));
    }
}

}  // namespace navcore
