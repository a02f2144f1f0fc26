// A whole pass's map reading over a map database written by the map
// writer: items of invisible layers counted but not collected, an interrupt
// set before the query, layers read in draw order 0, 1, then the unordered
// one, a layer with nothing in view never set up, repeated page and layer
// pairs read once, and buffers that do not grow on a second pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../navcore_log_capture.h"
#include "navcore_bt_ext.h"
#include "navcore_main_pass_sink.h"
#include "navcore_rt_ext.h"
#include "navcore_sorted_path_reading.h"
#include "navcore_store_map_source.h"
#include "pipeline_test_support.h"
#include "render_test_support.h"
#include "tree_loader.h"

using namespace navcore;
using map_writer::Block_params;
using map_writer::Map_block_assembler;
using testing_support::Captured_log;

namespace {

// Layer indexes of the test database (dataset-wide in the same order).
enum Layer { area = 0, road = 1, poi = 2, far_off = 3, hidden = 4 };
const char* const layer_names[] = {"area", "road", "poi", "far", "hidden"};

// road first, then area; poi and far have no place in the order.
const char styles[] = R"([{
  "Layer display settings": [{"Packet name": "base", "Viewmodes": ["*"], "Layers": ["*"], "Scales": [0, 1e20]}, [
    [{"Packet name": "off", "Layers": ["hidden"], "Packet rank": -1, "Layer enabled": false}]
  ]],
  "Display mode settings": [{"Layer order": ["road", "area"]}]
}])";

void append_u32(map_writer::Bytes& bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
}

class StoreRead : public pipeline_test::Map_fixture {
protected:
    void SetUp() override {
        pipeline_test::Map_fixture::SetUp();
        for (std::uint32_t i = 2; i < 5; ++i)
            gds_.tables().add_layer(db_, i, layer_names[i], 1);
    }

    // One page whose items hold the given layers' paths (one straight line
    // each, in the given boxes) and an index item naming item_layers.
    void add_page(const std::vector<std::pair<Layer, Rect>>& paths, std::vector<std::uint32_t> item_layers,
                  Rect item_box) {
        Map_block_assembler block(page_size, pipeline_test::view_block());
        int current = -1;
        for (const auto& path : paths) {
            if (path.first != current)
                block.begin_item(path.first);
            current = path.first;
            const Rect& b = path.second;
            block.add_record(map_writer::encode_path_record(
                pipeline_test::line_record(pipeline_test::view_block(), {{{b.left, b.top}, {b.right, b.bottom}}})));
        }
        const Page_id page = store(block);
        map_writer::Tree_item item;
        const double key[4] = {double(item_box.left), double(item_box.right), double(item_box.top),
                               double(item_box.bottom)};
        item.key.resize(sizeof key);
        std::memcpy(item.key.data(), key, sizeof key);
        append_u32(item.data, Store2_pager::page_id_to_ext(make_page_id(0, page & 0xFFFFFF)));
        append_u32(item.data, std::uint32_t(item_layers.size()));
        for (std::uint32_t layer : item_layers) {
            append_u32(item.data, layer);
            append_u32(item.data, 0);
            append_u32(item.data, 0);
        }
        items_.push_back(item);
    }

    // An index item whose page reference names another database.
    void add_foreign_item() {
        map_writer::Tree_item item;
        const double key[4] = {280, 320, 220, 260};
        item.key.resize(sizeof key);
        std::memcpy(item.key.data(), key, sizeof key);
        append_u32(item.data, make_ext_page(2, 9));
        append_u32(item.data, 1);
        for (std::uint32_t word : {std::uint32_t(road), 0u, 0u})
            append_u32(item.data, word);
        items_.push_back(item);
    }

    void load_trees() {
        Store2_pager::Txn_scope txn(pager_);
        ASSERT_EQ(map_writer::load_tree(pager_, db_, Store2_pager::default_rtree_root_page_index, rt_rect_ext, items_),
                  RCOK);
        for (std::uint32_t root : {Store2_pager::default_keyword_btree_root_page_index,
                                   Store2_pager::default_parent_keyword_btree_root_page_index})
            ASSERT_EQ(map_writer::load_tree(pager_, db_, root, bt_str_ext, {}), RCOK);
        ASSERT_EQ(map_writer::load_tree(pager_, db_, Store2_pager::default_source_id_map_btree_root_page_index,
                                        bt_int64_ext, {}),
                  RCOK);
        ASSERT_TRUE(txn.commit());
        gds_.register_db(db_);
    }

    // The usual map: everything around (300, 240), in the view.
    void write_map() {
        const Rect near{280, 220, 320, 260};
        add_page({{area, {290, 230, 310, 230}}, {road, {295, 240, 305, 240}}, {poi, {300, 245, 301, 245}}},
                 {area, road, poi}, near);
        // A second page with more road: read after the first in page order.
        add_page({{road, {200, 200, 400, 210}}}, {road}, near);
        // Paths of "far" lie outside the view although the page's box meets it.
        add_page({{far_off, {900, 900, 950, 950}}, {hidden, {290, 230, 300, 240}}}, {far_off, hidden},
                 {0, 0, 1000, 1000});
        // An item naming only the hidden layer.
        add_page({{hidden, {295, 235, 305, 245}}}, {hidden}, near);
        load_trees();
    }

    std::vector<map_writer::Tree_item> items_;
};

// A render manager drawing the map through the store source: 64 x 48
// pixels of 10 world units from the world origin.
struct Store_render {
    explicit Store_render(Global_dataset& gds, Store2_pager& pager)
        : source(gds, pager), sinks(events), text(events), pixels(64 * 48) {
        render_test::load_props(styles, props);
        Render_backends backends;
        backends.map = &source;
        backends.sinks = &sinks;
        backends.text = &text;
        backends.inputs = &inputs;
        manager.reset(new Render_manager(props, backends));
        target.width = 64;
        target.height = 48;
        target.stride = 128;
        target.pixels = pixels.data();
        manager->set_display_mode(1, "");
        manager->set_render_target(&target);
        manager->set_viewport_map_scale(10);
    }

    Product_props props;
    Store_map_source source;
    render_test::Events events;
    render_test::Stub_sink_factory sinks;
    render_test::Stub_text text;
    render_test::Stub_inputs inputs;
    std::vector<std::uint16_t> pixels;
    Render_target target;
    std::unique_ptr<Render_manager> manager;
};

std::vector<std::string> layer_setups(Captured_log& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.compare(0, 27, "apply_ldp_settings(): layer") == 0 && line.find("special:") == std::string::npos)
            out.push_back(line.substr(28, line.find(' ', 28) - 28));
    return out;
}

}  // namespace

TEST_F(StoreRead, LayersAreSetUpInDrawOrderAndOnlyWhenSomethingIsInView) {
    write_map();
    Store_render r(gds_, pager_);
    Captured_log log;
    r.manager->render(0);
    // road (order 0), area (1), poi (no order: 1000+); far has nothing in view.
    EXPECT_EQ(layer_setups(log), (std::vector<std::string>{"road", "area", "poi"}));
    EXPECT_EQ(log.count("query_paths(): 4 items"), 1);
    // The item of the hidden layer alone is not collected: 3 items, 7 path
    // sets (area, road, poi; road; far) and the hidden entries dropped.
    EXPECT_EQ(log.count("(3 items)"), 1);
    EXPECT_EQ(log.count("read_sorted_paths(): 5 path sets; 3 pages"), 1);
    EXPECT_EQ(log.count("read_sorted_paths(): 0 path sets skipped"), 1);
    // Each drawn run was offered to the label arranger: two of road (its
    // lines do not touch), one each of area and poi.
    ASSERT_TRUE(r.text.last_arranger);
    EXPECT_EQ(r.text.last_arranger->exported_runs, 4);
}

TEST_F(StoreRead, AnInterruptSetBeforeTheQueryCollectsNothing) {
    write_map();
    Render_payload payload;
    Sp_index::Rect_overlap query(0, 0, 1000, 1000);
    const std::atomic<bool> interrupt{true};
    Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
    EXPECT_EQ(collect_visible_items(gds_, payload, query, pager_.opened_dbs(), gds_.select_layers([](auto&, auto&) {
        return true;
    }), &interrupt),
              0);
    EXPECT_TRUE(payload.offsets.empty());
    EXPECT_GE(payload.buffer.size(), Render_payload::min_buffer_bytes);
}

TEST_F(StoreRead, ItemsOfInvisibleLayersAreCountedNotCollected) {
    write_map();
    Render_payload payload;
    Sp_index::Rect_overlap query(0, 0, 1000, 1000);
    Layer_id_set visible{make_layer_id(road, 0)};
    Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
    EXPECT_EQ(collect_visible_items(gds_, payload, query, pager_.opened_dbs(), visible, nullptr), 4);
    ASSERT_EQ(payload.offsets.size(), 2u);
    EXPECT_EQ(payload.query_pages.size(), 2u);
    // An item is copied whole, invisible entries included.
    std::uint32_t count;
    std::memcpy(&count, payload.buffer.data() + payload.offsets[0] + 4, 4);
    EXPECT_TRUE(count == 3 || count == 1);
}

TEST_F(StoreRead, AnItemOfAnotherDatabaseIsSkippedWithAWarning) {
    add_page({{road, {295, 240, 305, 240}}}, {road}, {280, 220, 320, 260});
    add_foreign_item();
    load_trees();
    Render_payload payload;
    Sp_index::Rect_overlap query(0, 0, 1000, 1000);
    Captured_log log;
    Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
    EXPECT_EQ(collect_visible_items(gds_, payload, query, pager_.opened_dbs(), {make_layer_id(road, 0)}, nullptr), 2);
    EXPECT_EQ(payload.offsets.size(), 1u);
    EXPECT_EQ(log.count("names a page of another database"), 1);
}

TEST_F(StoreRead, ASecondPassOfTheSameViewGrowsNoBuffer) {
    write_map();
    Store_render r(gds_, pager_);
    r.manager->render(0);
    Render_context& context = r.manager->context();
    Pipeline_state& state = pipeline_state(context);
    const std::size_t sizes[] = {r.source.payload().buffer.size(), r.source.payload().offsets.capacity(),
                                 state.point_buffer.capacity(), state.segment_buffer.capacity()};
    r.manager->set_render_target(&r.target);  // starts the pass over
    Captured_log log;
    r.manager->render(0);
    EXPECT_EQ(log.count("read_sorted_paths(): 5 path sets"), 1);
    const std::size_t again[] = {r.source.payload().buffer.size(), r.source.payload().offsets.capacity(),
                                 state.point_buffer.capacity(), state.segment_buffer.capacity()};
    EXPECT_TRUE(std::equal(std::begin(sizes), std::end(sizes), std::begin(again)));
    EXPECT_EQ(sizes[0], Render_payload::min_buffer_bytes);
}

TEST(RenderPayload, LongItemsGetRoomWhereverTheyFall) {
    // 400 entries: 4808 bytes, longer than the usual headroom.
    std::vector<std::uint8_t> item(8 + 12 * 400);
    const std::uint32_t n = 400;
    std::memcpy(item.data() + 4, &n, 4);
    for (std::size_t i = 8; i < item.size(); ++i)
        item[i] = std::uint8_t(i);
    Render_payload payload;
    payload.buffer.resize(Render_payload::min_buffer_bytes);
    Render_payload_collector collector(payload);
    for (int k = 0; k < 40; ++k)
        collector.add(item.data(), std::uint32_t(item.size()), Page_id(0x01000000 + k), {k, k, k, k});
    ASSERT_EQ(payload.offsets.size(), 40u);
    for (int k = 0; k < 40; ++k) {
        const std::uint8_t* copy = payload.buffer.data() + payload.offsets[k];
        ASSERT_LE(payload.offsets[k] + item.size(), payload.buffer.size());
        Page_id page;
        std::memcpy(&page, copy, 4);
        EXPECT_EQ(page, Page_id(0x01000000 + k));
        EXPECT_EQ(0, std::memcmp(copy + 4, item.data() + 4, item.size() - 4));
        EXPECT_EQ(payload.offsets[k] % 4, 0u);
    }
}

TEST(RenderPayload, TheCountWordDescribesTheBytesCopied) {
    // Stored data shorter than its count says: only what is there is copied.
    std::vector<std::uint8_t> data(8 + 12 * 2);
    const std::uint32_t n = 1000;
    std::memcpy(data.data() + 4, &n, 4);
    EXPECT_EQ(index_item_length(data.data(), int(data.size())), 8u + 24u);
    EXPECT_EQ(index_item_length(data.data(), 7), 0u);
    Render_payload payload;
    payload.buffer.resize(Render_payload::min_buffer_bytes);
    Render_payload_collector collector(payload);
    collector.parse_page(data.data(), int(data.size()), 5, {0, 0, 1, 1}, 0, *std::make_unique<std::uint32_t>(0));
    std::uint32_t count;
    std::memcpy(&count, payload.buffer.data() + 4, 4);
    EXPECT_EQ(count, 2u);
}
