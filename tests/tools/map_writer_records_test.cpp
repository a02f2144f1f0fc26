// The record encoders of the map writer, pinned by bytes written by hand from
// the read layouts: hierarchy object records, the dataset metadata record,
// keyword name records and payloads; the canonical keyword text; record
// pages in a store database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_record_writer.h"
#include "hier_record_writer.h"
#include "keyword_index_writer.h"
#include "record_pages.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"

using namespace map_writer;
using navcore::Obj_id;

namespace {

Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(std::uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex_of(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    return out;
}

const Obj_id hier_obj = navcore::make_hier_obj_id(navcore::make_page_id(0, 9), 0x123);
const Obj_id path = navcore::make_path_id(navcore::make_page_id(0, 0x1234), 0x56, 7);

TEST(MapWriterRecords, HierarchyRecordFieldByField) {
    Hier_record r;
    r.value = 8;
    r.point = {100, -50};
    r.box = {90, -60, 120, -40};
    r.links.push_back({hier_obj, 0});
    r.paths.push_back(path);
    Hier_name ranged;
    ranged.type = 1;
    ranged.type_arg = 2;
    ranged.language = 5;
    ranged.name_class = 7;
    ranged.item_start = 3;
    ranged.item_count = 2;
    ranged.text = "ab";
    r.names.push_back(ranged);
    r.names.push_back(Hier_name{});
    r.tags.push_back(3);
    r.items.push_back({"12", -1, true, {path}});
    const std::string expected =
        "01 08 01 01 02 01 00 01 "  // present, value, counts (reserved 0)
        "C8 01 63 13 13 28 14 "  // point (100, -50), box deltas -10 -10 20 10
        "09 00 00 23 01 00 "  // parent link
        "34 12 00 56 00 07 00 "  // path pointer with its 2-byte item index
        "01 02 85 06 87 40 02 B1 B2 "  // type 1, arg, A = 0x305, B = 0x2007, "ab"
        "00 FF FF FF FF 0F FF FF FF FF 0F 00 "  // no range, language or class; empty text
        "03 "  // tag
        "28 00 81 82 01 34 12 00 56 00 07 00 ";  // item "12": 2 bytes, second flag, no language
    EXPECT_EQ(hex_of(encode_hier_record(r)), expected);
}

TEST(MapWriterRecords, DatasetMetadataRecord) {
    Dataset_metadata m;
    m.languages.push_back({0, "ru_RU"});
    m.layers.push_back({1, 2, "road"});
    Dataset_name_class street;
    street.index = 0;
    street.name = "st";
    street.entries.push_back({0, {"p", "", "", "", ""}});
    m.name_classes.push_back(street);
    Dataset_hier_tag tag;
    tag.index = 10000;
    tag.types = 4;
    tag.name = "t";
    tag.names.push_back({0, "x"});
    tag.keywords.push_back("k");
    tag.layers.push_back(1);
    m.hier_tags.push_back(tag);
    const std::string expected =
        "01 01 01 01 01 "  // format, four counts
        "00 05 C2 C5 AF A2 A5 "  // language 0 "ru_RU"
        "01 02 04 C2 BF B1 B4 "  // layer 1, road network, "road"
        "00 00 02 C3 C4 01 00 01 C0 00 00 00 00 "  // name class "st", one entry: "p" and four empty
        "90 4E 04 01 C4 01 01 01 00 01 C8 01 BB 01 ";  // tag 10000 "t": name "x", keyword "k", layer 1
    EXPECT_EQ(hex_of(encode_dataset_metadata(m)), expected);
}

TEST(MapWriterRecords, KeywordNameRecordAndPayloads) {
    Keyword_name name;
    name.display = "Rue A";
    name.normalized = normalize_keyword(name.display);
    name.keywords.push_back("x");
    name.regions = {3, 300};
    name.tag_objects.push_back({2, {navcore::make_hier_obj_id(navcore::make_page_id(0, 8), 0x10)}});
    EXPECT_EQ(name.normalized, "rue\ta");
    EXPECT_EQ(hex_of(encode_name_record(name)),
              "05 00 C2 C5 B5 09 B1 "  // canonical name, TAB as itself
              "01 00 01 C8 "  // one further keyword "x"
              "01 02 02 03 AC 02 00 "  // tag 2; regions 3 and 300; the unused value
              "02 01 08 00 00 10 00 "  // objects under tag 2
              "05 A2 C5 B5 20 91 ");  // display name; the space keeps the state

    EXPECT_EQ(hex_of(encode_keyword_payload(true, {hex("AA BB CC "), hex("DD EE ")})),
              "02 00 00 01 0C 00 00 00 0F 00 00 00 AA BB CC DD EE ");
    EXPECT_EQ(hex_of(encode_linked_payload(false, 300, 9, 0x20)), "2C 01 00 02 09 00 00 20 00 ");
    EXPECT_EQ(hex_of(encode_parent_payload(5, navcore::make_hier_obj_id(navcore::make_page_id(0, 8), 0x10))),
              "05 08 00 00 10 00 ");
    EXPECT_EQ(hex_of(keyword_key("ab")), "B1 B2 00 ");

    Keyword_name too_long;
    too_long.display = std::string(1100, 'a');
    too_long.normalized = too_long.display;
    EXPECT_TRUE(encode_name_record(too_long).empty());
}

TEST(MapWriterRecords, CanonicalKeywordText) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    const Case cases[] = {
        {"", ""},
        {"  \xD0\x81\xD0\xBB\xD0\xBA\xD0\xB8-\xD0\x9F\xD0\xB0\xD0\xBB\xD0\xBA\xD0\xB8 ",
         "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB8\t\xD0\xBF\xD0\xB0\xD0\xBB\xD0\xBA\xD0\xB8\t"},  // Ёлки-Палки
        {"\xD0\x94\xD0\xBE\xD0\xBC \xE2\x84\x96"
         "5",
         "\xD0\xB4\xD0\xBE\xD0\xBC\t5"},  // Дом №5
        {"A,  B", "a\tb"},
        {"R+D & Co", "r+d\t&\tco"},
        {"a\xC2\xA0"
         "b",
         "a\tb"},  // no-break space separates
        {"a\xE2\x80\x89"
         "b",
         "a\xE2\x80\x89"
         "b"},  // a thin space does not
        {"ABC-Z", "abc\tz"},
        {"\xC3\x89"
         "ze",
         "\xC3\xA9"
         "ze"},  // Èze's É lower-cased
        {",,.", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_keyword(c.text), c.canonical) << c.text;
    EXPECT_EQ(word_starts("rue\ta\t"), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(word_starts("one"), (std::vector<std::size_t>{0}));
}

TEST(MapWriterRecords, RecordStreamRunsOnAlongTheChainOfItsPages) {
    Record_stream stream(4096);
    EXPECT_EQ(stream.page_count(), 1u);
    const Record_pos first = stream.append(Bytes(4000, 1));
    const Record_pos second = stream.append(Bytes(100, 2));
    EXPECT_EQ(first.page, 0u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(second.page, 0u);
    EXPECT_EQ(second.offset, 4000u);
    EXPECT_EQ(stream.next_pos().page, 1u);
    EXPECT_EQ(stream.next_pos().offset, 4100u - 4076u);
    ASSERT_EQ(stream.page_count(), 2u);

    testing_support::TempDir dir;
    navcore::Store2_pager pager(dir.path());
    const std::uint32_t db = pager.create_db(dir.file("records.db"), 4096);
    std::vector<navcore::Page_id> pages;
    {
        navcore::Store2_pager::Txn_scope txn(pager);
        pages = store_record_stream(pager, db, stream, 7);
        ASSERT_TRUE(txn.commit());
    }
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(navcore::page_id_index(pages[0]), 7u);
    EXPECT_EQ(navcore::page_id_index(pages[1]), 8u);
    navcore::Page_read_ptr page7(pager, pages[0]);
    navcore::Page_read_ptr page8(pager, pages[1]);
    EXPECT_EQ(page7->tag(), tag_record_page);
    EXPECT_EQ(page7->flags(), record_page_format);
    EXPECT_EQ(navcore::load_u32(page7.bytes() + 12), navcore::Store2_pager::page_id_to_ext(pages[1]));
    EXPECT_EQ(navcore::load_u32(page8.bytes() + 12), 0u);
    EXPECT_EQ(page7.bytes()[record_page_header_bytes + 3999], 1);
    EXPECT_EQ(page7.bytes()[record_page_header_bytes + 4000], 2);
    EXPECT_EQ(page8.bytes()[record_page_header_bytes + 23], 2);
    EXPECT_EQ(page8.bytes()[record_page_header_bytes + 24], 0);
}

}  // namespace
