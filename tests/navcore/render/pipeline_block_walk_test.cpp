// The main pass's walk over decoded blocks: consecutive paths of a layer
// joined into one run, a road walked backwards with its jam styles
// exchanged, names that break runs unless the layer shows no labels, point
// paths as runs of separate points, paths out of view that activate
// nothing, and the page-sorted order of path sets with its repeat rule.

#include <gtest/gtest.h>

#include <cstring>

#include "navcore_main_pass_sink.h"
#include "navcore_sorted_path_reading.h"
#include "pipeline_test_support.h"

using namespace navcore;
using map_writer::Map_block_assembler;
using map_writer::Path_record;
using pipeline_test::Path_text;

namespace {

class BlockWalk : public pipeline_test::Map_fixture {
protected:
    void SetUp() override {
        pipeline_test::Map_fixture::SetUp();
        // A label height of 12 makes the walk collect names; the names test later lowers it to 1
        // to turn labels off.
        style_.height = 12;
        view_.context.label_style_ = &style_;
    }
    // Walks the records, stored as one item of the road layer.
    void walk(const std::vector<Path_record>& records) {
        Map_block_assembler block(page_size, params_);
        // Every record goes into this single item, so all of them belong to the same layer walk.
        block.begin_item(1);
        for (const Path_record& record : records)
            block.add_record(map_writer::encode_path_record(record));
        const Page_id page = store(block);
        Map_block_handle decoded(navcore_map_block_cache(), page);
        Ng_render_path_sink sink(view_.context);
        sink.layer(make_layer_id(1, 0));
        sink.render_block_paths(*decoded, decoded->paths, 0);
        // Set when any path of the walk made the layer active; it is read before layer_complete()
        // ends the layer.
        activated_ = sink.active_layer_id() != null_obj_id;
        sink.layer_complete();
    }
    Path_record line(const std::vector<std::vector<Point>>& segments) {
        return pipeline_test::line_record(params_, segments);
    }
    Path_record named(Path_record record, const char* name, std::uint32_t flags = 0) {
        // Adds attribute 2 holding the name; flags are passed through, and flag 1 starts the run
        // reversed.
        record.attributes.push_back(map_writer::inline_attribute(2, map_writer::name_value(0, flags, 0, -1, name)));
        return record;
    }

    map_writer::Block_params params_ = pipeline_test::view_block();
    pipeline_test::Recording_context view_;
    Text_style style_;
    bool activated_ = false;
};

}  // namespace

TEST_F(BlockWalk, ConsecutivePathsThatTouchFormOneRun) {
    // The third record is stored from its far end, so it joins at 300 and is appended reversed to
    // end at 350.
    walk({line({{{100, 100}, {200, 100}}}), line({{{200, 100}, {300, 100}}}), line({{{350, 100}, {300, 100}}})});
    ASSERT_EQ(view_.line.paths.size(), 1u);
    // The first point of a run carries 1 and the points appended after it carry 2; the trailing 0
    // is the jam key.
    EXPECT_EQ(view_.line.paths[0], (Path_text{"100,100 1/0", "200,100 2/0", "300,100 2/0", "350,100 2/0"}));
    EXPECT_TRUE(activated_);
}

TEST_F(BlockWalk, ARoadWalkedBackwardsExchangesItsJamStyles) {
    Jam_table jams;
    jams[42].forward = Jam_direction{1, 0, 0, 0};   // style 1
    jams[42].backward = Jam_direction{32, 0, 0, 0}; // style 2
    jams[43].forward = Jam_direction{32, 0, 0, 0};
    jams[43].backward = Jam_direction{1, 0, 0, 0};
    // Maps jam kind i to style i+1, so the keys in the output read directly as the style numbers
    // set above.
    for (int i = 0; i < 8; ++i)
        view_.context.jam_style_index_[i] = i + 1;
    view_.context.jam_styles_present_ = true;
    view_.context.jam_table_ = &jams;
    Path_record first = line({{{100, 100}, {200, 100}}});
    first.type = 2;
    first.road = {0, 1, 1, 0, 0, 42};
    // Stored from its far end: walked backwards its key 0x12 becomes 0x21.
    Path_record second = line({{{300, 100}, {200, 100}}});
    second.type = 2;
    second.road = {0, 1, 1, 0, 0, 43};
    walk({first, second});
    ASSERT_EQ(view_.line.paths.size(), 1u);
    // Every point carries key 21: the first road as stored and the second after its nibble swap,
    // so the two keep one run.
    EXPECT_EQ(view_.line.paths[0], (Path_text{"100,100 1/21", "200,100 2/21", "300,100 2/21"}));
}

TEST_F(BlockWalk, OtherNamesBreakTheRunUnlessTheLayerShowsNoLabels) {
    const std::vector<Path_record> records{named(line({{{100, 100}, {200, 100}}}), "A"),
                                           named(line({{{200, 100}, {300, 100}}}), "B")};
    walk(records);
    // Different names end the first run at the second record.
    EXPECT_EQ(view_.line.paths.size(), 2u);
    view_.line.paths.clear();
    style_.height = 1;  // labels off: names are not collected
    walk(records);
    EXPECT_EQ(view_.line.paths.size(), 1u);
}

TEST_F(BlockWalk, ANameWithItsFlagStartsARunInReverse) {
    walk({named(line({{{100, 100}, {200, 100}}}), "One way", 1)});
    ASSERT_EQ(view_.line.paths.size(), 1u);
    // Flag 1 reverses the single path, so the run starts at its stored end point 200,100.
    EXPECT_EQ(view_.line.paths[0], (Path_text{"200,100 1/0", "100,100 2/0"}));
    EXPECT_EQ(view_.context.label_text_, "One way");
}

TEST_F(BlockWalk, PointPathsAreRunsOfSeparatePoints) {
    Path_record a = pipeline_test::line_record(params_, {{{100, 100}}}, 0);
    a.type = 3;
    Path_record b = pipeline_test::line_record(params_, {{{400, 400}}}, 0);
    b.type = 3;
    walk({a, b});
    ASSERT_EQ(view_.point.paths.size(), 1u);
    // The two points lie far apart yet share one path, each starting its own run with 1.
    EXPECT_EQ(view_.point.paths[0], (Path_text{"100,100 1/0", "400,400 1/0"}));
}

TEST_F(BlockWalk, PathsOutOfViewActivateNothingAndLeaveTheBufferAlone) {
    view_.context.map_bbox_ = {0, 0, 50, 50};
    // Both lines lie outside the 0..50 map box.
    walk({line({{{100, 100}, {200, 100}}}), line({{{300, 300}, {310, 300}}})});
    EXPECT_FALSE(activated_);
    EXPECT_TRUE(view_.line.paths.empty());
    EXPECT_TRUE(view_.state().point_buffer.empty());
}

namespace {

void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t v) {
    // Writes low byte first, so 0x0A0B0C0D becomes 0D 0C 0B 0A.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

TEST(SortedPathSets, DrawOrderThenLayerThenPageAndInvisibleEntriesDropped) {
    Dataset_tables tables;
    for (std::uint32_t i = 0; i < 4; ++i)
        tables.add_layer(1, i, "layer" + std::to_string(i), 1);
    Render_context context;
    // Index is the layer number and the value its draw position, so layers 1 and 3 draw first,
    // layer 0 next and layer 2 last.
    context.layer_order_ = {1, 0, 1004, 0};  // layer 3 shares position 0 with layer 1
    context.visible_layers_ = {make_layer_id(0, 0), make_layer_id(1, 0), make_layer_id(2, 0), make_layer_id(3, 0)};
    Render_payload payload;
    // Each entry holds its page, a layer count and then per layer its id followed by two zero
    // words; offsets mark where each entry starts and boxes gets one box per entry.
    const auto add = [&](Page_id page, std::vector<std::uint32_t> layers) {
        payload.offsets.push_back(std::uint32_t(payload.buffer.size()));
        append_u32(payload.buffer, page);
        append_u32(payload.buffer, std::uint32_t(layers.size()));
        for (std::uint32_t l : layers) {
            append_u32(payload.buffer, l);
            append_u32(payload.buffer, 0);
            append_u32(payload.buffer, 0);
        }
        payload.boxes.push_back({0, 0, 1, 1});
    };
    add(0x01000009, {0, 1, 2});
    add(0x01000005, {3, 1});
    add(0x01000009, {1, 7});  // layer 7 is not in the dataset
    int pages = 0;
    const std::vector<Path_set> sets = sorted_path_sets(tables, payload, context, pages);
    // The count follows the three entries, even though two of them name the same page.
    EXPECT_EQ(pages, 3);
    std::vector<std::pair<std::uint32_t, Page_id>> order;
    for (const Path_set& s : sets)
        order.push_back({obj_id_integral(s.layer_id), s.page});
    const std::vector<std::pair<std::uint32_t, Page_id>> expected{
        {1, 0x01000005}, {1, 0x01000009}, {1, 0x01000009}, {3, 0x01000005}, {0, 0x01000009}, {2, 0x01000009}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(sets[5].draw_position, 1004u);
}
