/*
 * Builds random road datasets on disk through a Store2_pager and keeps brute-force answers beside
 * them. The constructor points the engine environment at its pager and Global_dataset, and the
 * destructor clears those pointers, so the object must stay in place for as long as the engine
 * uses it. Each add_db call first writes sorted shapes into map block pages of paths_per_page
 * records, one item per page, inside one transaction. It then loads an R-tree keyed by page
 * rectangles, plus empty keyword and source-id trees, inside a second transaction, and registers
 * the database only after both commit. paths_in answers a window query by scanning every
 * remembered box.
 */
#pragma once
// A map dataset of random short road paths in real store files, for the
// concurrency test and the benchmarks: map block pages in x order with an
// R-tree over them, every database registered with a Global_dataset that the
// engine environment publishes. Remembers every path's id and box and every
// page's rectangle, for brute-force answers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "map_block_assembler.h"
#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "tree_loader.h"

namespace maps_test {

class Random_dataset {
public:
    static constexpr std::uint32_t page_size = 8192;  // a search-tree node needs 8192
    static constexpr std::uint32_t road_layer = 0;
    // Start points are drawn from 0 to world_side inclusive and the second point moves up to 300
    // either way, so endpoints may fall just outside that range.
    static constexpr std::int32_t world_side = 1 << 22;

    // id is the full path id; box is the exact box of the path's two points.
    struct Path {
        navcore::Obj_id id;
        navcore::Rect box;
    };
    // rect covers all points on the page; paths is the number of records it holds.
    struct Page {
        navcore::Page_id page;
        navcore::Rect rect;
        std::uint32_t paths;
    };

    // The dataset takes the environment's pager, tables and dataset slots
    // until it goes.
    Random_dataset(const std::string& dir, std::uint32_t paths_per_page)
        : pager_(dir), dir_(dir), paths_per_page_(paths_per_page) {
        // The environment keeps pointers into this object, which is why copying and moving are
        // deleted below.
        navcore::Env_update update(true);
        update->pager = &pager_;
        update->dataset_tables = &gds_.tables();
        update->gds = &gds_;
    }
    ~Random_dataset() {
        // Clears the same three fields so the environment is not left pointing at destroyed
        // members.
        navcore::Env_update update(true);
        update->pager = nullptr;
        update->dataset_tables = nullptr;
        update->gds = nullptr;
    }
    Random_dataset(const Random_dataset&) = delete;
    Random_dataset& operator=(const Random_dataset&) = delete;
    Random_dataset(Random_dataset&&) = delete;
    Random_dataset& operator=(Random_dataset&&) = delete;

    // A database of count random two-point roads; false when writing failed.
    bool add_db(const std::string& name, std::uint32_t count, std::mt19937& random) {
        const std::uint32_t db = pager_.create_db(dir_ + "/" + name, page_size);
        // The road layer is registered in the tables before any page of this database is written.
        gds_.tables().add_layer(db, road_layer, "road:primary", 2);
        std::uniform_int_distribution<std::int32_t> coord(0, world_side);
        std::uniform_int_distribution<std::int32_t> step(-300, 300);
        std::vector<std::vector<navcore::Point>> shapes(count);
        for (auto& shape : shapes) {
            const navcore::Point start{coord(random), coord(random)};
            shape = {start, {start.x + step(random), start.y + step(random)}};
        }
        // Sorted by the first point's x, so each page covers a run of start points in increasing
        // x; page rectangles may still overlap.
        std::sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) { return a[0].x < b[0].x; });
        std::vector<map_writer::Tree_item> tree_items;
        {
            navcore::Store2_pager::Txn_scope txn(pager_);
            // Each page takes paths_per_page shapes and the last takes the remainder; a count of 0
            // writes no page.
            for (std::uint32_t first = 0; first < count; first += paths_per_page_)
                tree_items.push_back(write_page(db, shapes, first, std::min(count, first + paths_per_page_)));
            if (!txn.commit())
                return false;
        }
        navcore::Store2_pager::Txn_scope txn(pager_);
        using navcore::Store2_pager;
        // The R-tree gets one item per page; the two keyword trees and the source-id tree are
        // created empty.
        bool ok = map_writer::load_tree(pager_, db, Store2_pager::default_rtree_root_page_index, navcore::rt_rect_ext,
                                        tree_items) == navcore::RCOK;
        for (std::uint32_t root : {Store2_pager::default_keyword_btree_root_page_index,
                                   Store2_pager::default_parent_keyword_btree_root_page_index})
            ok = ok && map_writer::load_tree(pager_, db, root, navcore::bt_str_ext, {}) == navcore::RCOK;
        ok = ok && map_writer::load_tree(pager_, db, Store2_pager::default_source_id_map_btree_root_page_index,
                                         navcore::bt_int64_ext, {}) == navcore::RCOK;
        if (!ok || !txn.commit())
            return false;
        // Only reached after both transactions have committed.
        gds_.register_db(db);
        dbs_.insert(db);
        return true;
    }

    navcore::Layer_id_set all_layers() const {
        return gds_.select_layers([](const std::string&, const navcore::Layer_record&) { return true; });
    }
    // Ids are sorted, so the result can be compared with an engine query regardless of order.
    std::vector<navcore::Obj_id> paths_in(const navcore::Rect& window) const {
        std::vector<navcore::Obj_id> ids;
        for (const Path& p : paths_)
            if (p.box.intersects(window))
                ids.push_back(p.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    navcore::Store2_pager& pager() { return pager_; }
    navcore::Global_dataset& gds() { return gds_; }
    const std::unordered_set<std::uint32_t>& dbs() const { return dbs_; }
    const std::vector<Path>& paths() const { return paths_; }
    const std::vector<Page>& pages() const { return pages_; }

private:
    // Little-endian, low byte first.
    static void append_u32(map_writer::Bytes& bytes, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
    }

    map_writer::Tree_item write_page(std::uint32_t db, const std::vector<std::vector<navcore::Point>>& shapes,
                                     std::uint32_t first, std::uint32_t last) {
        navcore::Rect rect = navcore::Rect::empty_box();
        for (std::uint32_t i = first; i < last; ++i)
            for (const navcore::Point& p : shapes[i])
                rect.add_point(p.x, p.y);
        // The page bounds are the points' box widened by one unit on each side, with a coordinate
        // shift of 1.
        const map_writer::Block_params params{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1, 1, 0, 0};
        map_writer::Map_block_assembler block(page_size, params);
        block.begin_item(road_layer);
        std::vector<Path> placed;
        for (std::uint32_t i = first; i < last; ++i) {
            map_writer::Path_record record;
            navcore::Rect box = navcore::Rect::empty_box();
            for (const navcore::Point& p : shapes[i])
                box.add_point(p.x, p.y);
            record.cell_box = map_writer::cell_box_of(params, box);
            record.segments.push_back(map_writer::segment_of(params, 2, shapes[i]));
            // The record offset is held in id until the page id is known.
            placed.push_back({navcore::Obj_id(block.add_record(map_writer::encode_path_record(record))), box});
        }
        const navcore::Page_id page = map_writer::store_map_block(pager_, db, block).front();
        for (const Path& p : placed)
            paths_.push_back({navcore::make_path_id(page, std::uint32_t(p.id), road_layer), p.box});
        pages_.push_back({page, rect, last - first});
        map_writer::Tree_item item;
        // The key is four doubles in the order left, right, top, bottom.
        const double key[4] = {double(rect.left), double(rect.right), double(rect.top), double(rect.bottom)};
        item.key.resize(sizeof key);
        std::memcpy(item.key.data(), key, sizeof key);
        // The data is five little-endian words: the page reference, the block's item count, the
        // layer and two zeros.
        append_u32(item.data, navcore::Store2_pager::page_id_to_ext(navcore::make_page_id(0, page & 0xFFFFFF)));
        append_u32(item.data, block.item_count());
        append_u32(item.data, road_layer);
        append_u32(item.data, 0);
        append_u32(item.data, 0);
        return item;
    }

    navcore::Store2_pager pager_;
    navcore::Global_dataset gds_;
    std::string dir_;
    std::uint32_t paths_per_page_;
    std::unordered_set<std::uint32_t> dbs_;
    std::vector<Path> paths_;
    std::vector<Page> pages_;
};

}  // namespace maps_test
