// Single objects drawn and read from their packed records: segment joins in
// both directions with the jam nibble swap, names choosing a new run's
// direction, paths skipped by their box with a known or an unknown length,
// records cut short (the abort lines, and what was assembled before them is
// still drawn), shared names decoded once per page, invalid ids, and the
// read-only form that keeps several objects' geometry.

#include <gtest/gtest.h>

#include "../navcore_log_capture.h"
#include "navcore_render_path_sink.h"
#include "pipeline_test_support.h"

using namespace navcore;
using map_writer::Block_params;
using map_writer::Map_block_assembler;
using map_writer::Path_record;
using pipeline_test::Path_text;
using testing_support::Captured_log;

namespace {

class RenderPath : public pipeline_test::Map_fixture {
protected:
    // Stores the records as one item of the road layer; their ids.
    std::vector<Obj_id> write(const std::vector<Path_record>& records) {
        Map_block_assembler block(page_size, params_);
        block.begin_item(1);
        std::vector<std::uint32_t> offsets;
        for (const Path_record& record : records)
            offsets.push_back(block.add_record(map_writer::encode_path_record(record)));
        const Page_id page = store(block);
        std::vector<Obj_id> ids;
        for (std::uint32_t offset : offsets)
            ids.push_back(make_path_id(page, offset, 1));
        return ids;
    }
    Path_record road(const std::vector<std::vector<Point>>& segments) {
        Path_record record = pipeline_test::line_record(params_, segments);
        record.type = 2;
        record.road.value1 = 1;  // both directions linked
        record.road.value2 = 1;
        record.road.source_delta = 42;
        return record;
    }
    // The id of a record stored as it stands.
    Obj_id store_bytes(const map_writer::Bytes& bytes) {
        Map_block_assembler block(page_size, params_);
        block.begin_item(1);
        const std::uint32_t offset = block.add_record(bytes);
        return make_path_id(store(block), offset, 1);
    }
    void draw(Obj_id id) {
        view_.context.current_object_id_ = id;
        Render_path(view_.context).draw(false);
    }
    // Jam entry of road 42: forward and backward styles (1 to 8 = the slots).
    void jam(int forward_slot, int backward_slot) {
        for (int i = 0; i < 8; ++i)
            view_.context.jam_style_index_[i] = i + 1;
        view_.context.jam_styles_present_ = true;
        const std::uint8_t kinds[] = {1, 32, 8, 16};
        jams_[42].forward = Jam_direction{kinds[forward_slot - 1], 0, 0, 0};
        jams_[42].backward = Jam_direction{kinds[backward_slot - 1], 0, 0, 0};
        view_.context.jam_table_ = &jams_;
    }

    Block_params params_ = pipeline_test::view_block();
    pipeline_test::Recording_context view_;
    Jam_table jams_;
};

}  // namespace

TEST_F(RenderPath, SegmentsJoinForwardAndBackwardAndABackwardRoadSwapsItsNibbles) {
    struct Case {
        const char* what;
        std::vector<Point> second;
        int forward_slot, backward_slot;
        std::vector<Path_text> lines;
    } const cases[] = {
        {"forward join", {{200, 100}, {300, 100}}, 1, 2,
         {{"100,100 1/21", "200,100 2/21", "300,100 2/21"}}},
        {"backward join, both nibbles equal", {{300, 100}, {200, 100}}, 1, 1,
         {{"100,100 1/11", "200,100 2/11", "300,100 2/11"}}},
        // Walked backwards the road's key is 0x12: another run.
        {"backward join, nibbles differ", {{300, 100}, {200, 100}}, 1, 2,
         {{"100,100 1/21", "200,100 2/21"}, {"200,100 1/12", "300,100 2/12"}}},
        {"no join", {{500, 500}, {600, 500}}, 1, 2,
         {{"100,100 1/21", "200,100 2/21"}, {"500,500 1/21", "600,500 2/21"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_.line.paths.clear();
        jam(c.forward_slot, c.backward_slot);
        draw(write({road({{{100, 100}, {200, 100}}, c.second})}).front());
        EXPECT_EQ(view_.line.paths.size(), c.lines.size());
        // Each run is handed over alone (the stages are emptied after each).
        for (std::size_t i = 0; i < c.lines.size() && i < view_.line.paths.size(); ++i)
            EXPECT_EQ(view_.line.paths[i], c.lines[i]);
    }
}

TEST_F(RenderPath, NoLinkNoJamStyle) {
    jam(1, 2);
    Path_record record = road({{{100, 100}, {200, 100}}});
    record.road.value1 = 0;  // no forward link
    draw(write({record}).front());
    ASSERT_EQ(view_.line.paths.size(), 1u);
    EXPECT_EQ(view_.line.paths[0], (Path_text{"100,100 1/20", "200,100 2/20"}));
    record.road.value2 = 0;
    view_.line.paths.clear();
    draw(write({record}).front());
    EXPECT_EQ(view_.line.paths[0], (Path_text{"100,100 1/0", "200,100 2/0"}));
}

TEST_F(RenderPath, ANameWithTheLabelFlagReversesANewRun) {
    Path_record record = pipeline_test::line_record(params_, {{{100, 100}, {200, 100}}});
    record.attributes.push_back(map_writer::inline_attribute(2, map_writer::name_value(0, 1, 0, -1, "Quay")));
    draw(write({record}).front());
    ASSERT_EQ(view_.line.paths.size(), 1u);
    EXPECT_EQ(view_.line.paths[0], (Path_text{"200,100 1/0", "100,100 2/0"}));
    EXPECT_EQ(view_.context.label_text_, "Quay");
    EXPECT_TRUE(view_.state().label_flag);
}

TEST_F(RenderPath, AnInvisiblePathIsSkippedByItsLengthOrDecodedWithoutOne) {
    // The cell box claims the far corner of the block; the points are in view.
    Path_record away = pipeline_test::line_record(params_, {{{100, 100}, {200, 100}}});
    away.cell_box = map_writer::cell_box_of(params_, {990, 990, 1000, 1000});
    view_.context.map_bbox_ = {0, 0, 900, 900};
    const Path_record seen = pipeline_test::line_record(params_, {{{10, 10}, {20, 10}}});
    Read_path reader(view_.context);
    std::vector<Obj_id> ids = write({seen, away});
    reader.read(ids[0]);
    reader.read(ids[1]);
    EXPECT_EQ(pipeline_test::path_text(view_.state().polyline_paths),
              (Path_text{"10,10 1/0", "20,10 2/0"}));
    // Unknown length: decoded all the same, with the last accepted path's state.
    away.store_length = false;
    ids = write({seen, away});
    view_.state().polyline_paths.remove_all();
    reader.read(ids[0]);
    reader.read(ids[1]);
    EXPECT_EQ(pipeline_test::path_text(view_.state().polyline_paths),
              (Path_text{"10,10 1/0", "20,10 2/0", "100,100 1/0", "200,100 2/0"}));
}

TEST_F(RenderPath, ABoxAttributeOutOfViewSkipsTheRestOfThePath) {
    Path_record record = pipeline_test::line_record(params_, {{{100, 100}, {200, 100}}});
    record.attributes.push_back(map_writer::inline_attribute(1, map_writer::rect_value(params_, {2000, 2000, 2100, 2100})));
    record.attributes.push_back(map_writer::inline_attribute(2, map_writer::name_value(0, 0, 0, -1, "Hidden")));
    draw(write({record}).front());
    EXPECT_TRUE(view_.line.paths.empty());
    EXPECT_TRUE(view_.context.label_text_.empty());
}

TEST_F(RenderPath, ARecordCutShortLogsTheAbortsAndDrawsWhatWasComplete) {
    Path_record record = pipeline_test::line_record(params_, {{{100, 100}, {200, 100}}, {{200, 100}, {300, 150}}});
    map_writer::Bytes bytes = map_writer::encode_path_record(record);
    // The stored length (after header and cell box) loses five of the second
    // segment's eight bytes: its two points no longer fit.
    const std::uint16_t length = std::uint16_t(bytes[4] | bytes[5] << 8) - 5;
    bytes[4] = std::uint8_t(length);
    bytes[5] = std::uint8_t(length >> 8);
    const Obj_id id = store_bytes(bytes);
    Captured_log log;
    draw(id);
    // The failed segment's check, then the record's.
    EXPECT_EQ(log.count("packed map abort at "), 2);
    ASSERT_EQ(view_.line.paths.size(), 1u);
    EXPECT_EQ(view_.line.paths[0], (Path_text{"100,100 1/0", "200,100 2/0"}));
    EXPECT_TRUE(view_.state().point_buffer.empty());
    EXPECT_EQ(view_.state().run_attribute, 0u);
}

TEST_F(RenderPath, AKindZeroRecordDrawsAndLogsNothing) {
    map_writer::Bytes bytes = map_writer::encode_path_record(pipeline_test::line_record(params_, {{{1, 1}, {2, 2}}}));
    bytes[0] &= ~3u;  // kind 0
    const Obj_id id = store_bytes(bytes);
    Captured_log log;
    draw(id);
    EXPECT_TRUE(view_.line.paths.empty());
    EXPECT_EQ(log.count("packed map abort"), 0);
}

TEST_F(RenderPath, AnIdOfAnotherKindIsRefusedWithOneWarning) {
    Captured_log log;
    draw(make_hier_obj_id(make_page_id(db_, 9), 0));
    EXPECT_EQ(log.count("render_path(): invalid path id: "), 1);
    EXPECT_TRUE(view_.line.paths.empty());
}

TEST_F(RenderPath, SharedNamesAreDecodedOncePerPage) {
    // The name lives inline in the first path; the second refers to it.
    Path_record first = pipeline_test::line_record(params_, {{{100, 100}, {200, 100}}});
    first.attributes.push_back(map_writer::inline_attribute(2, map_writer::name_value(0, 0, 0, -1, "Main")));
    Map_block_assembler block(page_size, params_);
    block.begin_item(1);
    const std::uint32_t first_offset = block.add_record(map_writer::encode_path_record(first));
    // Record header varint, u24 cell box, u16 length: the attribute follows.
    Path_record second = pipeline_test::line_record(params_, {{{500, 500}, {600, 500}}});
    second.attributes.push_back(map_writer::shared_attribute(first_offset + 6));
    const std::uint32_t second_offset = block.add_record(map_writer::encode_path_record(second));
    const Page_id page = store(block);
    Render_path_sink<Path_sink_form::read_only> sink(view_.context);
    Map_path_page_stream stream(page, int(first_offset), 0, false, false);
    Packed_map_reader reader(stream);
    pipeline_state(view_.context).path_trace = true;
    Captured_log log;
    ASSERT_TRUE(reader.read_path(sink, 1));
    ASSERT_TRUE(reader.read_path(sink, 1));
    EXPECT_EQ(obj_id_offset(sink.path_id()), second_offset);
    EXPECT_EQ(sink.cached_legends(), 1u);
    EXPECT_EQ(log.count("  legend Main"), 1);
    EXPECT_EQ(log.count("  cached legend Main"), 1);
}

TEST_F(RenderPath, ReadPathKeepsTheGeometryOfEveryObject) {
    const std::vector<Obj_id> ids = write({pipeline_test::line_record(params_, {{{1, 1}, {2, 1}}}),
                                           pipeline_test::line_record(params_, {{{5, 5}, {6, 5}}}),
                                           pipeline_test::line_record(params_, {{{9, 9}, {9, 8}}})});
    Read_path reader(view_.context);
    for (Obj_id id : ids)
        reader.read(id);
    EXPECT_EQ(pipeline_test::path_text(view_.state().polyline_paths),
              (Path_text{"1,1 1/0", "2,1 2/0", "5,5 1/0", "6,5 2/0", "9,9 1/0", "9,8 2/0"}));
    EXPECT_TRUE(view_.line.paths.empty());
}

TEST_F(RenderPath, TheOverlayFormDrawsLinesBackwardsToTheOneWaySink) {
    view_.context.current_object_id_ = write({pipeline_test::line_record(params_, {{{1, 1}, {2, 1}, {3, 2}}})}).front();
    Render_path(view_.context).draw(true);
    EXPECT_TRUE(view_.line.paths.empty());
    ASSERT_EQ(view_.one_way.paths.size(), 1u);
    EXPECT_EQ(view_.one_way.paths[0], (Path_text{"3,2 1/0", "2,1 2/0", "1,1 2/0"}));
    EXPECT_FALSE(view_.state().overlay_flag);
}
