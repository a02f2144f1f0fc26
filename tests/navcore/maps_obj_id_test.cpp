// Object ids: the bit layout, clamped fields with one log line each, the
// integral form, the text form of every type and the unsigned order.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "navcore_obj_id.h"
#include "runtime_log_capture.h"

using namespace navcore;

namespace {

// The fields pack from the top as 4 type bits, 8 db bits, 20 page bits, 16 offset bits and 16 item
// bits. This gives 1 | 03 | 12345 | 0040 | 0007.
TEST(ObjId, FieldsLandInTheirBitsAndSplitBack) {
    const Obj_id id = obj_id(1, 3, 0x12345, 0x40, 7);
    EXPECT_EQ(id, 0x1031234500400007ull);
    EXPECT_EQ(obj_id_type(id), 1u);
    EXPECT_EQ(obj_id_db_slot(id), 3u);
    EXPECT_EQ(obj_id_page_index(id), 0x12345u);
    EXPECT_EQ(obj_id_offset(id), 0x40u);
    EXPECT_EQ(obj_id_item_index(id), 7u);
    // A page id combines the db slot and page index, so the id's db and page bits give the same
    // page id.
    EXPECT_EQ(obj_id_page_id(id), make_page_id(3, 0x12345));
    EXPECT_EQ(obj_id_to_page_pos(id), Page_pos(make_page_id(3, 0x12345), 0x40));

    const Page_id page = make_page_id(2, 77);
    const Obj_id path = make_path_id(page, 0x100, 5);
    // A path id and a segment id built from the same arguments differ only in the type nibble, so
    // their XOR leaves nothing below bit 60.
    EXPECT_EQ(make_path_seg_id(page, 0x100, 5) ^ path, Obj_id(o_path ^ o_path_seg) << 60);
    // Bits 32 to 59 hold the db and page fields, so an attribute id shares them with its path id.
    EXPECT_EQ(make_path_attr_id(page, 0x100, 0) >> 32 & 0x0FFFFFFF, path >> 32 & 0x0FFFFFFF);
    EXPECT_EQ(obj_id_item_index(make_path_attr_id(page, 0x100, 0)), 0u);
}

// One clamping case: the raw field values, the expected packed id and the error lines expected in
// order.
struct Clamp_case {
    const char* name;
    std::uint32_t type, db, page, offset, item;
    Obj_id expected;
    std::vector<std::string> lines;
};

TEST(ObjId, OutOfRangeFieldsAreClampedToTheirMaskWithOneLineEach) {
    // Each field above its mask is replaced by the mask, and one line reports the value in hex.
    // For example, type 20 is logged as 14, and offset 0x10000 with type 1 gives
    // 0x10000000FFFF0000. The checks run in field order: type, db, page, offset, item. Values
    // exactly at the masks log nothing.
    const Clamp_case cases[] = {
        {"type 16", 16, 0, 0, 0, 0, 0xF000000000000000ull, {"obj_id(): invalid type value: 10 (mask is f)"}},
        {"page offset 0x10000", 1, 0, 0, 0x10000, 0, 0x10000000FFFF0000ull,
         {"obj_id(): invalid page_offset value: 10000 (mask is ffff)"}},
        {"every field, in order", 20, 256, 0x100000, 0x10000, 0x10000, 0xFFFFFFFFFFFFFFFFull,
         {"obj_id(): invalid type value: 14 (mask is f)", "obj_id(): invalid db_slot_index value: 100 (mask is ff)",
          "obj_id(): invalid page_index value: 100000 (mask is fffff)",
          "obj_id(): invalid page_offset value: 10000 (mask is ffff)",
          "obj_id(): invalid item_index value: 10000 (mask is ffff)"}},
        {"fields at their limits", 15, 255, 0xFFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFFFFFFFFFFull, {}},
    };
    for (const Clamp_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps lines from one case out of the next.
        runtime_test::Log_capture& log = runtime_test::Log_capture::start();
        EXPECT_EQ(obj_id(c.type, c.db, c.page, c.offset, c.item), c.expected);
        std::vector<std::string> lines;
        for (const runtime_test::Log_event& e : log.events())
            if (e.level == 3)
                lines.push_back(runtime_test::message_of(e.line));
        EXPECT_EQ(lines, c.lines);
    }
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // Page index 0x100000 is clamped to 0xFFFFF. Across make_page_id and make_path_id, exactly one
    // invalid page_index line is logged.
    EXPECT_EQ(make_path_id(make_page_id(1, 0x100000), 0, 0), obj_id(o_path, 1, 0xFFFFF, 0, 0));
    EXPECT_EQ(log.lines_with("invalid page_index").size(), 1u);
}

TEST(ObjId, TheIntegralFormTakesIndexMinusOneAsNull) {
    // Index -1 gives null_obj_id. Otherwise the index fills the low 32 bits and the second
    // argument the db field: layer 0 in db 4 is 0x504... with type 5.
    EXPECT_EQ(make_layer_id(-1, 4), null_obj_id);
    EXPECT_EQ(make_layer_id(0, 4), 0x5040000000000000ull);
    EXPECT_EQ(make_lang_id(7, 0), 0x6000000000000007ull);
    EXPECT_EQ(make_hier_tag_id(0x12345678, 1), 0x7010000012345678ull);
    EXPECT_EQ(make_nameclass_id(-1, 0), null_obj_id);
    // The integral part is read back from the low 32 bits.
    EXPECT_EQ(obj_id_integral(make_nameclass_id(3, 2)), 3u);
}

TEST(ObjId, EveryTypeHasItsTextFormAndLoggingOffGivesNone) {
    runtime_test::Log_capture::start();
    const Page_id page = make_page_id(3, 40);
    // Each kind prints only the fields it uses. The three-argument form prints the low 32 bits as
    // eight hex digits, and an unknown type 0xD prints the whole id in hex as invalid.
    const std::pair<Obj_id, const char*> cases[] = {
        {obj_id(0, 0, 0xBEEF), "(type:tid 0000beef)"},
        {make_path_id(page, 12, 5), "(type:path db:3 page:40 offset:12 layer:5)"},
        {make_hier_obj_id(page, 12), "(type:hier-obj db:3 page:40 offset:12)"},
        {make_hier_obj_item_id(page, 12, 9), "(type:hier-obj-item db:3 page:40 offset:12 item index:9)"},
        {make_hier_name_id(page, 12), "(type:hier-name db:3 page:40 offset:12)"},
        {make_layer_id(6, 3), "(type:local-layer db:3 6)"},
        {make_lang_id(6, 0), "(type:global-lang 6)"},
        {make_hier_tag_id(2, 0), "(type:global-hier-tag 2)"},
        {make_nameclass_id(1, 9), "(type:local-nameclass db:9 1)"},
        {obj_id(o_db, 3, 0, 0, 0), "(type:db 3)"},
        {obj_id(o_db_page, 3, 40, 0, 0), "(type:db-page db:3 page:40)"},
        {make_path_seg_id(page, 12, 2), "(type:path-seg db:3 page:40 offset:12 seg index:2)"},
        {make_path_attr_id(page, 12, 1), "(type:path-attr db:3 page:40 offset:12 attr index:1)"},
        {0xD0000001000000FFull, "(invalid:d0000001000000ff)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_obj_id(c.first), c.second);
    EXPECT_STREQ(obj_id_kind_name(make_path_attr_id(page, 0, 0)), "path-attr");
    EXPECT_STREQ(obj_id_kind_name(0xD000000000000000ull), "?");
    // Type 0 has a text form but no kind name.
    EXPECT_STREQ(obj_id_kind_name(0), "?");
    // With logging off the text form is empty. Logging is switched back on so later tests still
    // log.
    se_log_enable(false);
    EXPECT_EQ(format_obj_id(make_path_id(page, 12, 5)), "");
    se_log_enable(true);
}

TEST(ObjId, IdsOrderAsUnsignedNumbersTypeFirst) {
    // Unsorted mix: a hierarchy object, paths in db 200 and db 2, a type-0xC id and a type-7 id
    // with every other field full.
    std::vector<Obj_id> ids = {make_hier_obj_id(make_page_id(1, 5), 0), make_path_id(make_page_id(200, 9), 3, 1),
                               obj_id(0xC, 0, 0, 0, 0), make_path_id(make_page_id(2, 1), 0, 0),
                               obj_id(0x7, 255, 0xFFFFF, 0xFFFF, 0xFFFF)};
    // Ids compare as unsigned 64-bit numbers, so type comes first, then db. Signed comparison
    // would put type 0xC first, because its top bit is set.
    std::sort(ids.begin(), ids.end(), obj_id_less);
    EXPECT_EQ(obj_id_type(ids[0]), 1u);
    EXPECT_EQ(obj_id_db_slot(ids[0]), 2u);
    EXPECT_EQ(obj_id_db_slot(ids[1]), 200u);
    EXPECT_EQ(obj_id_type(ids[2]), 2u);
    EXPECT_EQ(obj_id_type(ids[3]), 7u);
    EXPECT_EQ(obj_id_type(ids[4]), 0xCu) << "high words from 0x80000000 up sort last";
    // The order is strict: an id is not less than itself.
    EXPECT_FALSE(obj_id_less(ids[1], ids[1]));
}

}  // namespace
