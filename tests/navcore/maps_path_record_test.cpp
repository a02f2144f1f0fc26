// Path records of map block pages, decoded from real store files: the worked
// record to the exact visitor trace, header forms, cell boxes and coordinate
// shifts, unknown lengths, roads, attributes and their modes, shared
// attributes, records that run on into a linked page, and records whose
// counts, sizes or coordinates do not fit, which are refused with an abort.

#include <gtest/gtest.h>

#include "maps_test_support.h"
#include "navcore_map_block.h"
#include "runtime_log_capture.h"

using namespace navcore;
using maps_test::Bytes;
using maps_test::hex;
using maps_test::Trace_visitor;
using map_writer::Block_params;
using map_writer::Map_block_assembler;

namespace {

// Fields in order: page left, top, right, bottom, then the coordinate shift (the refusal table
// turns a shift of 0 away), then two more. The same params serve the hand-built page image, the
// assembler test and most records below.
const Block_params worked_params{1000, 2000, 1640, 2640, 2, 0, 0};
// One record is shared by the decoding test and the assembler test, so both directions are checked
// against the same bytes.
const char* const worked_record = "05 81 30 10 08 00 2B 06 03 0A 02 00 01 04";

// Fixture whose helpers build a single-item page, run that item the way a map block item is
// driven, and render ids exactly as Trace_visitor prints them, so expected traces can be written
// as plain strings.
class PathRecord : public maps_test::Map_store_test {
protected:
    // One page holding one item of layer 5 with the given records.
    Page_id page_with(const Block_params& params, const std::vector<std::string>& records) {
        // page_size comes from the base fixture; every item here is layer 5, which path_id below
        // also assumes.
        Map_block_assembler block(page_size, params);
        block.begin_item(5);
        for (const std::string& record : records)
            block.add_record(hex(record));
        // Only the first stored page is returned; the run-on tests that need the linked page call
        // store directly.
        return store(block).front();
    }

    // The driver of a map block item: read_path until it fails or the reader
    // ran past its first buffer. Returns each call's result.
    std::vector<bool> run_item(Page_id page, std::uint32_t item, Trace_visitor& visitor) {
        // The page is pinned only inside the block below, long enough to read the item table, so
        // the pin is let go before decoding starts; the run-on test checks that no pins remain
        // afterwards.
        std::uint32_t start, finish, layer;
        {
            Page_read_ptr pinned(pager_, page);
            start = pinned->item_offset(item);
            // The last item gets 0 as its end. The two run-on tests show that such an item's last
            // record may continue into the linked page, while an item followed by another stops at
            // that item's offset.
            finish = item + 1 < pinned->item_count() ? pinned->item_offset(item + 1) : 0;
            layer = pinned->item_layer(item);
        }
        Map_path_page_stream stream(page, int(start), int(finish), false, false);
        Packed_map_reader reader(stream);
        std::vector<bool> results;
        // A do-while makes at least one call even when the first record is refused. The last entry
        // is the result that stopped the loop, unless the reader had passed its first buffer after
        // a successful read.
        do
            results.push_back(reader.read_path(visitor, layer));
        while (results.back() && !reader.past_first_buffer());
        return results;
    }

    // Ids go through Trace_visitor::id so they compare equal to the visitor's own lines; layer 5
    // matches the item that page_with writes.
    std::string path_id(Page_id page, std::uint32_t offset) {
        return Trace_visitor::id(make_path_id(page, offset, 5));
    }
    std::string attr_id(Page_id page, std::uint32_t offset, std::uint32_t i) {
        return Trace_visitor::id(make_path_attr_id(page, offset, i));
    }
    std::string seg_id(Page_id page, std::uint32_t offset, std::uint32_t j) {
        return Trace_visitor::id(make_path_seg_id(page, offset, j));
    }
};

// The page of the worked record, written byte by byte.
Bytes worked_page_image() {
    // A 4096-byte page compared byte for byte with the assembler's output below, so offset 12 for
    // the header and offset 48 for the record must stay where the assembler puts them.
    Bytes image(4096, 0);
    const Bytes header = hex(
        "00 00 00 00  01 00 02 00  E8 03 00 00  D0 07 00 00  68 06 00 00  00 00 00 00 00 00 00 00  50 0A 00 00"
        "  05 00 00 00");
    std::copy(header.begin(), header.end(), image.begin() + 12);
    const Bytes record = hex(worked_record);
    std::copy(record.begin(), record.end(), image.begin() + 48);
    return image;
}

TEST_F(PathRecord, TheWorkedRecordDecodesToTheExactVisitorTrace) {
    // Capture starts before the page is stored, so any abort logged during the test is seen by the
    // check at the end.
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    const Page_id page = store_image(worked_page_image());
    const std::vector<std::string> expected = {
        "path " + path_id(page, 0) + " 1 1 1 1011 2022 1607 2596",
        "type1",
        "attr " + attr_id(page, 0, 0) + " tag 5 mode 1 at 6",
        "point 1003 1998",
        "attr-end",
        "seg " + seg_id(page, 0, 0) + " op 2 n 2",
        "pt 1322 2320 0",
        "pt 1320 2324 1",
        "seg-end",
        "path-end",
    };
    Trace_visitor loading;
    // One successful read, then false at the item's end: the whole record decodes in a single
    // call.
    EXPECT_EQ(run_item(page, 0, loading), (std::vector<bool>{true, false}));
    EXPECT_EQ(loading.calls, expected);

    // A reader given the page's parameters decodes the same.
    Map_path_page_stream stream(make_path_id(page, 0, 5), false, false);
    // Built from the path id alone, with the page rectangle passed in directly instead of read
    // from the page; one read_path call must give the identical trace.
    Packed_map_reader given(stream, 1000, 2000, 1640, 2640, 30);
    Trace_visitor explicit_params;
    EXPECT_TRUE(given.read_path(explicit_params, 5));
    EXPECT_EQ(explicit_params.calls, expected);
    EXPECT_TRUE(log.lines_with("packed map abort").empty());
}

TEST_F(PathRecord, TheAssemblerWritesTheWorkedRecordByteForByte) {
    map_writer::Path_record record;
    // The cell box is the box the decoder reported for the worked record, so writing it must
    // reproduce the same cell bytes.
    record.cell_box = map_writer::cell_box_of(worked_params, {1011, 2022, 1607, 2596});
    record.attributes.push_back(
        map_writer::inline_attribute(5, map_writer::point_value(worked_params, {1003, 1998})));
    record.segments.push_back(map_writer::segment_of(worked_params, 2, {{1322, 2320}, {1320, 2324}}));
    EXPECT_EQ(map_writer::encode_path_record(record), hex(worked_record));

    Map_block_assembler block(4096, worked_params);
    block.begin_item(5);
    block.add_record(hex(worked_record));
    // page() hands back any bytes that did not fit; the single short record must leave this empty.
    Bytes overflow;
    EXPECT_EQ(block.page(&overflow), worked_page_image());
    EXPECT_TRUE(overflow.empty());
}

struct Head_case {
    const char* name;
    Block_params params;
    const char* record;
    std::vector<bool> results;
    std::vector<std::string> calls;  // without ids: the path line from its type on
};

// Drops the second word, the id. With first = 4 and second = 7, "attr 77 tag 0" becomes "attr" + "
// tag 0". Only called on lines that contain a space.
std::string without_ids(const std::string& call) {
    const std::size_t first = call.find(' ');
    const std::size_t second = call.find(' ', first + 1);
    return call.substr(0, first) + call.substr(second);
}

TEST_F(PathRecord, HeadersCellBoxesAndShiftsDecodeAsTabled) {
    const Block_params page640{0, 0, 640, 640, 1, 0, 0};
    const Head_case cases[] = {
        {"header 0x20: type 0 with two segments is refused quietly after path", page640, "20 00 00 00 02 00 00 00",
         {false}, {"path 0 2 0 0 0 640 640"}},
        {"header 0x1D: seven means the count follows", page640, "1D 01 00 00 00 04 00  21 04 00  00",
         {true, false}, {"path 1 1 1 0 0 640 640", "type1", "attr tag 0 mode 1 at 7", "attr-end",
                         "seg op 0 n 0", "seg-end", "path-end"}},
        {"cell box 0 is the page rectangle", worked_params, "03 00 00 00 01 00 00", {true, false},
         {"path 3 1 0 1000 2000 1640 2640", "type3 0", "seg op 0 n 0", "seg-end", "path-end"}},
        {"cell counts of 63 on all sides; 640 / 64 + 1 = 11 units a cell", page640,
         "01 FF FF FF 01 00 00", {true, false},
         {"path 1 1 0 693 693 -53 -53", "type1", "seg op 0 n 0", "seg-end", "path-end"}},
        {"coordinate bits 31: deltas are world units", {0, 0, 640, 640, 1, 0, 0}, "01 00 00 00 03 00 06 04 04",
         {true, false}, {"path 1 1 0 0 0 640 640", "type1", "seg op 2 n 1", "pt 322 322 0", "seg-end",
                         "path-end"}},
        {"coordinate bits 24: a delta unit is 128 world units", {0, 0, 65536, 65536, 8, 0, 0},
         "01 00 00 00 03 00 06 03 04", {true, false},
         {"path 1 1 0 0 0 65536 65536", "type1", "seg op 2 n 1", "pt 32512 33024 0", "seg-end", "path-end"}},
        {"deltas are summed from 0 over a segment", page640, "01 00 00 00 05 00 0A 02 02 03 03",
         {true, false}, {"path 1 1 0 0 0 640 640", "type1", "seg op 2 n 2", "pt 321 321 0", "pt 319 319 1",
                         "seg-end", "path-end"}},
    };
    for (const Head_case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace_visitor visitor;
        // Attributes are skipped, so only attr and attr-end lines appear and the table's expected
        // traces stay short.
        visitor.attr_mode = attr_skip;
        EXPECT_EQ(run_item(page_with(c.params, {c.record}), 0, visitor), c.results);
        std::vector<std::string> calls;
        for (const std::string& call : visitor.calls)
            calls.push_back(call.find(' ') != std::string::npos && call.rfind("pt", 0) != 0 &&
                                    call.rfind("type3", 0) != 0
                                ? without_ids(call)
                                : call);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(PathRecord, AnUnknownLengthIsDecodedEvenWhenPathDeclinesAKnownOneIsSkipped) {
    // The second record starts at offset 9 because the first is nine bytes long, which is why
    // path_id(page, 9) is expected for it below.
    const Page_id page = page_with(worked_params, {"01 00 00 00 FF FF 06 02 02", "01 00 00 00 03 00 06 04 04"});
    Trace_visitor declining;
    declining.accept_path = false;
    // Both reads succeed although the visitor declines both paths: the first is still walked
    // through its segment, while the second stops after its path line.
    EXPECT_EQ(run_item(page, 0, declining), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(declining.calls,
              (std::vector<std::string>{"path " + path_id(page, 0) + " 1 1 0 1000 2000 1640 2640", "type1",
                                        "seg " + seg_id(page, 0, 0) + " op 2 n 1", "pt 1322 2322 0", "seg-end",
                                        "path-end", "path " + path_id(page, 9) + " 1 1 0 1000 2000 1640 2640"}));
}

TEST_F(PathRecord, RoadFieldsAreSplitAndTheSourceIdAddsTheIdBase) {
    const char* road = "02 00 00 00 0A 00  A1 86 A9 06  00 06 07 09 01  00";
    Block_params params = worked_params;
    // The largest 32-bit id base. The expected source id 4294967296 is this base plus 1, so the
    // sum is not wrapped to 32 bits.
    params.id_base = 0xFFFFFFFFu;
    const Page_id page = page_with(params, {road});
    Trace_visitor loading;
    run_item(page, 0, loading);
    ASSERT_GE(loading.calls.size(), 2u);
    EXPECT_EQ(loading.calls[1], "road -1 5 6 4 5 3 1 2 -1 -1 7 9 4294967296");

    // A reader given explicit parameters has no id base: the delta alone.
    Map_path_page_stream stream(make_path_id(page, 0, 5), false, false);
    Packed_map_reader given(stream, 1000, 2000, 1640, 2640, 30);
    Trace_visitor explicit_params;
    EXPECT_TRUE(given.read_path(explicit_params, 5));
    // Without an id base the same field reads 1, the stored delta alone.
    EXPECT_EQ(explicit_params.calls[1], "road -1 5 6 4 5 3 1 2 -1 -1 7 9 1");
}

TEST_F(PathRecord, AttributesAreDecodedSkippedOrHandedOverRawByMode) {
    using namespace map_writer;
    Path_record record;
    // Tag 1, tag 2 twice, tags 3 and 4, and an unknown tag 9; one empty segment completes the
    // record.
    record.attributes = {
        inline_attribute(1, rect_value(worked_params, {1010, 2020, 1100, 2000})),
        inline_attribute(2, name_value(0, 3, 1, 2, "abcdef")),
        inline_attribute(2, name_value(1, 0, 2, -1, "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0")),
        inline_attribute(3, hier_value(3, 5, 9, 0x20, {4, 300})),
        inline_attribute(4, pair_value(-7, 70000)),
        inline_attribute(9, hex("AA BB")),
    };
    record.segments = {Segment{0, {}}};
    EXPECT_EQ(name_value(0, 3, 1, 2, "abcdef").size(), 10u) << "four one-byte varints and six text bytes";
    const Bytes bytes = encode_path_record(record);
    const Page_id page = page_with(worked_params, {maps_test::to_hex(bytes)});
    // The hierarchy object is expected on the page with index 9 of the same database, keyed by
    // 0x20; both values come from the hier_value above.
    const std::string hier_obj = Trace_visitor::id(make_hier_obj_id(make_page_id(page_id_db(page), 9), 0x20));

    Trace_visitor decoding;
    EXPECT_EQ(run_item(page, 0, decoding), (std::vector<bool>{true, false}));
    std::vector<std::string> values;
    for (const std::string& call : decoding.calls)
        if (call.rfind("attr", 0) != 0 && call.rfind("path", 0) != 0 && call.rfind("seg", 0) != 0 && call != "type1")
            values.push_back(call);
    // The rectangle written with 2020 before 2000 is reported with the smaller value first. Each
    // name is preceded by a "name?" query, and the hierarchy by one hier-item line per listed
    // value.
    EXPECT_EQ(values, (std::vector<std::string>{"rect 1010 2000 1100 2020", "name? 1", "name 0 3 1 2 'abcdef'",
                                                "name? 2",
                                                "name 1 0 2 -1 '\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0'",
                                                "hier 3 5 " + hier_obj + " 2", "hier-item 0 4", "hier-item 1 300",
                                                "pair -7 70000"}));
    EXPECT_NE(std::find(decoding.calls.begin(), decoding.calls.end(),
                        "attr " + attr_id(page, 0, 5) + " tag 9 mode 1 at " + std::to_string(bytes.size() - 5)),
              decoding.calls.end())
        << "a tag above 6 follows its header as a varint; unknown tags are skipped by size";

    Trace_visitor raw;
    raw.attr_mode = attr_raw;
    run_item(page, 0, raw);
    // In raw mode each of the six attributes, the unknown tag 9 included, is handed over as one
    // raw line.
    EXPECT_EQ(std::count_if(raw.calls.begin(), raw.calls.end(),
                            [](const std::string& c) { return c.rfind("raw ", 0) == 0; }),
              6);
    EXPECT_NE(std::find(raw.calls.begin(), raw.calls.end(), "raw 9 aabb"), raw.calls.end());

    Trace_visitor skipping;
    skipping.attr_mode = attr_skip;
    EXPECT_EQ(run_item(page, 0, skipping), (std::vector<bool>{true, false}));
    EXPECT_EQ(skipping.calls.size(), 1u + 1u + 6u * 2u + 3u) << "path, type1, attr and attr-end, segment, path-end";

    Trace_visitor unknown_mode;
    unknown_mode.attr_mode = 7;
    // run_item does not catch, so a mode the reader does not know surfaces as the assertion
    // exception.
    EXPECT_THROW(run_item(page, 0, unknown_mode), E_assertion_failed);
}

TEST_F(PathRecord, AMalformedNameGivesAnEmptyTextAndTheRecordGoesOn) {
    // Capture must start before decoding so that the single read_string warning is seen.
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // Tag 2, size 6: four varints, then D0 07 (an illegal trail byte).
    const Page_id page = page_with(worked_params, {"05 00 00 00 08 00  65 00 00 00 01 D0 07  00"});
    Trace_visitor visitor;
    EXPECT_EQ(run_item(page, 0, visitor), (std::vector<bool>{true, false}));
    // The bad name is reported with all four numbers as 0 and empty text, and the read of the
    // record still succeeds.
    EXPECT_NE(std::find(visitor.calls.begin(), visitor.calls.end(), "name 0 0 0 0 ''"), visitor.calls.end());
    const auto warned = log.lines_with("Packed_map_reader::read_string(2): exception ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].line.find("illegal char"), std::string::npos);
}

TEST_F(PathRecord, SharedAttributesAreFollowedOnceAndOnlyFromTheirOwnPage) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    Map_block_assembler block(page_size, worked_params);
    // add_prefix returns each shared attribute's offset. The records below store it shifted left
    // by one in a single byte, so these offsets must stay below 128.
    const std::uint32_t point_at = block.add_prefix(hex("2B 06 03"));          // inline point
    const std::uint32_t indirect_at = block.add_prefix(hex("00"));             // shared, refers to 0
    block.begin_item(5);
    const std::string shared_point = "05 00 00 00 02 00 " + maps_test::to_hex({std::uint8_t(point_at << 1)}) + " 00";
    const std::string shared_shared = "05 00 00 00 02 00 " + maps_test::to_hex({std::uint8_t(indirect_at << 1)}) + " 00";
    const std::uint32_t first = block.add_record(hex(shared_point));
    block.add_record(hex(shared_shared));
    const Page_id page = store(block).front();

    Trace_visitor following;
    EXPECT_EQ(run_item(page, 0, following), (std::vector<bool>{true, false}));
    // After the path and type lines, the first record's shared attribute is queried, followed,
    // reported under the referring record's id, and then closed twice: once for the shared
    // attribute and once for the referring one.
    EXPECT_EQ(std::vector<std::string>(following.calls.begin() + 2, following.calls.begin() + 7),
              (std::vector<std::string>{"shared? 0", "attr " + attr_id(page, first, 0) + " tag 5 mode 1 at 0",
                                        "point 1003 1998", "attr-end", "attr-end"}));
    EXPECT_EQ(log.lines_with("packed map abort").size(), 2u)
        << "the shared record that refers to another fails quietly; the referring attribute and the path log";

    Trace_visitor knowing;
    // A visitor that already knows shared 0 gets no second decoding of it, only the closing
    // attr-end.
    knowing.shared_known = true;
    run_item(page, 0, knowing);
    EXPECT_EQ(std::vector<std::string>(knowing.calls.begin() + 2, knowing.calls.begin() + 4),
              (std::vector<std::string>{"shared? 0", "attr-end"}));
}

TEST_F(PathRecord, TheLastRecordRunsOnIntoTheLinkedPageAndTheDriverStopsAfterIt) {
    // 2100 points alternating between x 1320 and 1322 make a record too long for one page, so
    // storing it gives two pages.
    std::vector<navcore::Point> points;
    for (int i = 0; i < 2100; ++i)
        points.push_back({1320 + 2 * (i % 2), 2320});
    map_writer::Path_record long_record;
    long_record.segments = {map_writer::segment_of(worked_params, 2, points)};
    Map_block_assembler block(page_size, worked_params);
    block.begin_item(5);
    // A short first record puts the long one last in the item.
    block.add_record(hex("03 00 00 00 01 00 00"));
    block.add_record(map_writer::encode_path_record(long_record));
    const std::vector<Page_id> pages = store(block);
    ASSERT_EQ(pages.size(), 2u);

    Trace_visitor visitor;
    // Both reads succeed, and the loop ends only because the reader passed its first buffer after
    // the second record.
    EXPECT_EQ(run_item(pages[0], 0, visitor), (std::vector<bool>{true, true}));
    EXPECT_EQ(std::count_if(visitor.calls.begin(), visitor.calls.end(),
                            [](const std::string& c) { return c.rfind("pt ", 0) == 0; }),
              2100);
    EXPECT_EQ(visitor.calls.back(), "path-end");
    // Following the link must not leave either page pinned.
    EXPECT_EQ(pins(pages[0]) + pins(pages[1]), 0);
}

TEST_F(PathRecord, ARecordOfAnItemThatIsNotTheLastNeverRunsOnIntoTheLinkedPage) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    std::vector<navcore::Point> points(2100, {1320, 2320});
    map_writer::Path_record long_record;
    long_record.segments = {map_writer::segment_of(worked_params, 0, points)};
    Map_block_assembler block(page_size, worked_params);
    // The layer 4 item comes first, so its truncated record is followed by item 5's long record,
    // which forces a linked page.
    block.begin_item(4);
    block.add_record(hex("01 00 00 00 FF FF 0E 02 02"));  // three points promised, one there
    block.begin_item(5);
    block.add_record(map_writer::encode_path_record(long_record));
    const std::vector<Page_id> pages = store(block);
    ASSERT_EQ(pages.size(), 2u);

    Trace_visitor visitor;
    // Only one point is read before the refusal: the read stops at the item's end rather than
    // taking bytes from the next item or from the linked page.
    EXPECT_EQ(run_item(pages[0], 0, visitor), (std::vector<bool>{false}));
    EXPECT_EQ(std::count_if(visitor.calls.begin(), visitor.calls.end(),
                            [](const std::string& c) { return c.rfind("pt ", 0) == 0; }),
              1);
    EXPECT_FALSE(log.lines_with("packed map abort").empty());
}

struct Refusal_case {
    const char* name;
    Block_params params;
    const char* record;
    std::size_t calls;  // visitor calls made before the refusal
};

TEST_F(PathRecord, CountsSizesAndCoordinatesThatDoNotFitAreRefusedWithAnAbort) {
    // Used only by the case of a coordinate beyond 32 bits.
    const Block_params shift15{0, 0, 640, 640, 15, 0, 0};
    const Refusal_case cases[] = {
        {"attribute count beyond the record", worked_params, "1D FF FF 03 00 00 01 00 00", 0},
        {"segment count beyond the record", worked_params, "E1 FF 03 00 00 00 01 00 00", 0},
        {"point count beyond the record", worked_params, "01 00 00 00 03 00 80 80 04", 2},
        {"a coordinate beyond 32 bits", shift15, "01 00 00 00 06 00 06 80 80 80 01 00", 3},
        {"a value running past its attribute's size", worked_params, "05 00 00 00 04 00 1B 02 02 00", 4},
        {"name fields longer than the attribute", worked_params, "05 00 00 00 07 00 25 00 00 00 00 00 00", 3},
        {"an attribute size beyond the record", worked_params, "05 00 00 00 03 00 CB 0C 00", 2},
        {"page bounds in the wrong order", {1640, 2000, 1000, 2640, 2, 0, 0}, "01 00 00 00 01 00 00", 0},
        {"a coordinate shift of 0", {1000, 2000, 1640, 2640, 0, 0, 0}, "01 00 00 00 01 00 00", 0},
        {"a shared attribute beyond the item", worked_params, "05 00 00 00 03 00 E8 07 00", 3},
    };
    for (const Refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so every case must log its own abort.
        runtime_test::Log_capture& log = runtime_test::Log_capture::start();
        Trace_visitor visitor;
        // Each case is refused on the very first read_path call; the visitor's line count shows
        // how far decoding got before that.
        EXPECT_EQ(run_item(page_with(c.params, {c.record}), 0, visitor), (std::vector<bool>{false}));
        EXPECT_EQ(visitor.calls.size(), c.calls);
        EXPECT_FALSE(log.lines_with("packed map abort").empty());
    }
}

}  // namespace
