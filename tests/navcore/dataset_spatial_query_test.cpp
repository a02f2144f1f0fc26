// Spatial queries over two map databases written by the map writer, checked
// against a brute-force scan of the same random paths (fixed seed).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

#include "map_block_assembler.h"
#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_log_capture.h"
#include "navcore_map_obj_cache.h"
#include "navcore_path_queries.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"
#include "tree_loader.h"

namespace {

using namespace navcore;
using map_writer::Bytes;

constexpr std::uint32_t page_size = 8192;  // a search-tree node needs 8192
// So 400 paths fill 50 pages and 300 paths fill 38, the last one holding only 4.
constexpr std::uint32_t paths_per_page = 8;
// Both databases register these two indexes under the same layer names, so the global layer set
// covers both.
constexpr std::uint32_t road_layer = 0;
constexpr std::uint32_t country_layer = 1;

// One entry per written path, holding its global id and exact bounding box, which is the
// brute-force reference for window queries.
struct Written_path {
    Obj_id id;
    Rect box;
};

// The page and the rectangle around all of its paths, which is the reference for nearest-page
// queries.
struct Written_page {
    Page_id page;
    Rect rect;
};

// Appends v with the low byte first (little-endian), whatever the host's byte order.
void append_u32(Bytes& bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
}

// The fixture writes real map databases through the pager and registers them, recording every
// written path and page for comparison.
class Spatial_query_test : public ::testing::Test {
protected:
    void SetUp() override {
        Env_update update(true);
        update->pager = &pager_;
        update->dataset_tables = &gds_.tables();
        update->gds = &gds_;
    }
    void TearDown() override {
        Env_update update(true);
        update->pager = nullptr;
        update->dataset_tables = nullptr;
        update->gds = nullptr;
    }

    // count random short paths in a square of side 2^20, every fifth one of
    // the country layer; pages of paths_per_page paths in x order.
    void write_db(const char* name, std::uint32_t count, std::mt19937& random) {
        const std::uint32_t db = pager_.create_db(dir_.file(name), page_size);
        gds_.tables().add_layer(db, road_layer, "road:primary", 2);
        gds_.tables().add_layer(db, country_layer, "admin:country", 1);
        // Start points lie in 0..2^20 inclusive, and each second point is moved by up to 300 in
        // each axis, so a path can reach slightly past the square.
        std::uniform_int_distribution<std::int32_t> coord(0, 1 << 20);
        std::uniform_int_distribution<std::int32_t> step(-300, 300);
        std::vector<std::vector<Point>> shapes(count);
        for (auto& shape : shapes) {
            const Point start{coord(random), coord(random)};
            shape = {start, {start.x + step(random), start.y + step(random)}};
        }
        // Sorting by start x gives each page of eight paths a narrow x band, so page rectangles
        // stay small and the R-tree has something to prune.
        std::sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) { return a[0].x < b[0].x; });
        std::vector<map_writer::Tree_item> tree_items;
        {
            // The first transaction writes only the map pages. Their tree items are kept and
            // loaded into the R-tree in a second transaction.
            Store2_pager::Txn_scope txn(pager_);
            for (std::uint32_t first = 0; first < count; first += paths_per_page) {
                // min keeps the last page from reading past count when count is not a multiple of
                // eight.
                const std::uint32_t last = std::min(count, first + paths_per_page);
                tree_items.push_back(write_page(db, shapes, first, last));
            }
            ASSERT_TRUE(txn.commit());
        }
        Store2_pager::Txn_scope txn(pager_);
        ASSERT_EQ(map_writer::load_tree(pager_, db, Store2_pager::default_rtree_root_page_index, rt_rect_ext,
                                        tree_items),
                  RCOK);
        // The two keyword B-trees and the source-id B-tree are loaded with no items, so they exist
        // but are empty.
        for (std::uint32_t root : {Store2_pager::default_keyword_btree_root_page_index,
                                   Store2_pager::default_parent_keyword_btree_root_page_index})
            ASSERT_EQ(map_writer::load_tree(pager_, db, root, bt_str_ext, {}), RCOK);
        ASSERT_EQ(map_writer::load_tree(pager_, db, Store2_pager::default_source_id_map_btree_root_page_index,
                                        bt_int64_ext, {}),
                  RCOK);
        ASSERT_TRUE(txn.commit());
        // The database is registered only after both transactions have committed, so registration
        // sees the trees.
        gds_.register_db(db);
        dbs_.insert(db);
    }

    // Builds one map block from shapes[first, last): road paths first, then country paths, each
    // layer as one item. Each path's global id and box is recorded, and the R-tree item describing
    // the page is returned.
    map_writer::Tree_item write_page(std::uint32_t db, const std::vector<std::vector<Point>>& shapes,
                                     std::uint32_t first, std::uint32_t last) {
        Rect rect = Rect::empty_box();
        for (std::uint32_t i = first; i < last; ++i)
            for (const Point& p : shapes[i])
                rect.add_point(p.x, p.y);
        map_writer::Block_params params;
        // The block's coordinate frame is the page rectangle widened by 1 on every side.
        params.x_min = rect.left - 1;
        params.y_min = rect.top - 1;
        params.x_max = rect.right + 1;
        params.y_max = rect.bottom + 1;
        params.shift = 1;
        map_writer::Map_block_assembler block(page_size, params);
        struct Placed {
            std::uint32_t layer, offset;
            Rect box;
        };
        std::vector<Placed> placed;
        for (std::uint32_t layer : {road_layer, country_layer}) {
            bool begun = false;
            for (std::uint32_t i = first; i < last; ++i) {
                // Paths whose index is a multiple of 5 go to the country layer and all others to
                // the road layer. The condition skips any path that does not belong to the layer
                // of this pass.
                if ((i % 5 == 0) != (layer == country_layer))
                    continue;
                // An item is begun only for a layer that has at least one path on this page, so no
                // empty layer item is written.
                if (!begun)
                    block.begin_item(layer);
                begun = true;
                map_writer::Path_record record;
                Rect box = Rect::empty_box();
                for (const Point& p : shapes[i])
                    box.add_point(p.x, p.y);
                record.cell_box = map_writer::cell_box_of(params, box);
                record.segments.push_back(map_writer::segment_of(params, 2, shapes[i]));
                // add_record returns the record's offset in the block, which becomes part of the
                // path id below.
                placed.push_back({layer, block.add_record(map_writer::encode_path_record(record)), box});
            }
        }
        // Only the first page the block was stored on is used, both for the path ids and for the
        // tree item.
        const Page_id page = map_writer::store_map_block(pager_, db, block).front();
        for (const Placed& p : placed)
            paths_.push_back({make_path_id(page, p.offset, p.layer), p.box});
        pages_.push_back({page, rect});
        map_writer::Tree_item item;
        // The R-tree key is four doubles in the order left, right, top, bottom, copied bytewise
        // into the item key.
        const double key[4] = {double(rect.left), double(rect.right), double(rect.top), double(rect.bottom)};
        item.key.resize(sizeof key);
        std::memcpy(item.key.data(), key, sizeof key);
        append_u32(item.data, Store2_pager::page_id_to_ext(make_page_id(0, page & 0xFFFFFF)));
        // After the page comes the block's item count, then three words for each of the two
        // layers: the layer index and two zeros.
        append_u32(item.data, block.item_count());
        for (std::uint32_t layer : {road_layer, country_layer}) {
            append_u32(item.data, layer);
            append_u32(item.data, 0);
            append_u32(item.data, 0);
        }
        return item;
    }

    // Accepts every layer name, so a query spans both layers of both databases.
    Layer_id_set all_layers() const {
        return gds_.select_layers([](const std::string&, const Layer_record&) { return true; });
    }

    testing_support::TempDir dir_;
    Store2_pager pager_{dir_.path()};
    Global_dataset gds_;
    std::unordered_set<std::uint32_t> dbs_;
    std::vector<Written_path> paths_;
    std::vector<Written_page> pages_;
};

// Keeps every delivered id and never asks the query to stop.
struct Id_sink : Path_sink {
    bool add_path(Obj_id id) override {
        ids.push_back(id);
        return true;
    }
    std::vector<Obj_id> ids;
};

// Records each page served together with its priority key, without parsing the page, and always
// lets the query go on.
struct Key_recorder : Page_parser {
    bool parse_page(const std::uint8_t*, int, Page_id page, const Rect&, std::uint64_t key,
                    std::uint32_t&) override {
        served.push_back({page, key});
        return true;
    }
    std::vector<std::pair<Page_id, std::uint64_t>> served;
};

// 700 paths in two databases, queried with 20 random windows whose sides run from 1000 to 200000.
TEST_F(Spatial_query_test, WindowQueriesEqualBruteForce) {
    std::mt19937 random(1601);
    write_db("a.db", 400, random);
    write_db("b.db", 300, random);
    std::uniform_int_distribution<std::int32_t> coord(0, 1 << 20);
    std::uniform_int_distribution<std::int32_t> size(1000, 200000);
    for (int round = 0; round < 20; ++round) {
        const std::int32_t x = coord(random), y = coord(random);
        const Rect window{x, y, x + size(random), y + size(random)};
        Sp_index::Rect_overlap query(window.left, window.top, window.right, window.bottom);
        Id_sink sink;
        gds_.run_path_query(query, dbs_, all_layers(), sink, true);
        // Comparing multisets and not sets also catches a path delivered twice.
        std::multiset<Obj_id> got(sink.ids.begin(), sink.ids.end());
        std::multiset<Obj_id> expected;
        for (const Written_path& p : paths_)
            if (p.box.intersects(window))
                expected.insert(p.id);
        EXPECT_EQ(got, expected) << "round " << round;
    }
    // Of the paths, 80 in a.db and 60 in b.db belong to the country layer.
    EXPECT_EQ(gds_.bbox_cache().entries.size(), 140u);  // the country paths: every fifth of 700
}

// 480 paths in two databases, queried ten times with a nearest-point search limited to distance
// 5000.
TEST_F(Spatial_query_test, NearestPagesMergedByDistance) {
    std::mt19937 random(77);
    write_db("a.db", 240, random);
    write_db("b.db", 240, random);
    std::uniform_int_distribution<std::int32_t> coord(0, 1 << 20);
    for (int round = 0; round < 10; ++round) {
        Sp_index::Point_nearest query(coord(random), coord(random), 5000.0);
        Key_recorder recorder;
        {
            // The Path_query is built and drained while the dataset mutex is held.
            Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
            Sp_index::Path_query path_query(gds_, query, dbs_, all_layers(), true);
            // next serves one page to the recorder per call and returns false when no page
            // remains, so the loop body is empty.
            while (path_query.next(recorder, nullptr)) {
            }
        }
        std::vector<std::uint64_t> keys;
        std::set<Page_id> got;
        for (const auto& served : recorder.served) {
            keys.push_back(served.second);
            got.insert(served.first);
        }
        // Keys that never decrease show that pages from the two databases are merged by distance,
        // not served one database after the other.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        std::set<Page_id> expected;
        for (const Written_page& page : pages_)
            if (query.distance(page.rect) <= query.max_distance())
                expected.insert(page.page);
        EXPECT_EQ(got, expected) << "round " << round;
    }
}

// Returns false on the limit-th id, and that id is still kept, so exactly limit ids are collected.
struct Stopping_sink : Path_sink {
    explicit Stopping_sink(std::size_t limit) : limit(limit) {}
    bool add_path(Obj_id id) override {
        ids.push_back(id);
        return ids.size() < limit;
    }
    std::size_t limit;
    std::vector<Obj_id> ids;
};

TEST_F(Spatial_query_test, ASinkThatSaysStopEndsTheWholeQueryQuietly) {
    std::mt19937 random(5);
    write_db("a.db", 200, random);
    write_db("b.db", 200, random);
    // Paths per page: 8, so the first limit stops inside the first page
    // served and the second on the second page.
    const std::vector<std::pair<std::size_t, int>> cases = {{3, 0}, {10, 1}};
    for (const auto& c : cases) {
        testing_support::Captured_log log;
        // This window covers the whole int32 plane, so every page of both databases matches.
        Sp_index::Rect_overlap everywhere(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        Stopping_sink sink(c.first);
        gds_.run_path_query(everywhere, dbs_, all_layers(), sink, false);
        EXPECT_EQ(sink.ids.size(), c.first);
        // No path may be delivered twice before the stop.
        EXPECT_EQ(std::set<Obj_id>(sink.ids.begin(), sink.ids.end()).size(), c.first) << "each path once";
        // Stopping at the sink's request must not be logged as an abort.
        EXPECT_EQ(log.count("packed map abort"), 0);
        EXPECT_EQ(log.count("query_paths(): " + std::to_string(c.second) + " items"), 1) << c.first;
    }
}

}  // namespace
