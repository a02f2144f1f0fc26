// Spatial grouping of path records into map block pages, the Hilbert order
// behind it, and bulk-loaded search trees in a store database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "block_plan.h"
#include "navcore_bt_ext.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"
#include "tree_loader.h"

using namespace map_writer;

namespace {

// Edges grow right and down here. inner fits when its left and top are not smaller than outer's
// and its right and bottom are not larger.
bool contains(const navcore::Rect& outer, const navcore::Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

TEST(MapWriterBlocks, EveryPathLandsOnOnePageThatHoldsItsBoxAndItsBytes) {
    // Fixed seeds make the 5000 paths the same on every run. They use layers 0 to 4 and corners
    // within plus or minus 1000000; every hundredth box is 400000 wide and the rest are under
    // 2000.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> at(-1000000, 1000000);
    std::vector<Plan_path> paths;
    for (int i = 0; i < 5000; ++i) {
        const std::int32_t x = at(random);
        const std::int32_t y = at(random);
        const std::int32_t size = i % 100 == 0 ? 400000 : std::int32_t(random() % 2000);
        paths.push_back({std::uint32_t(random() % 5), {x, y, x + size, y + size}});
    }
    paths.push_back({1, {0, 0, 100, 100}});  // one record larger than a page
    paths.push_back({2, {INT32_MIN, 0, INT32_MAX, 10}});  // wider than any page may be
    // The last two records are named: big sits on layer 1 and costs 20000 bytes, and wide spans
    // the whole x range.
    const std::uint32_t big = std::uint32_t(paths.size() - 2);
    const std::uint32_t wide = std::uint32_t(paths.size() - 1);
    // Records grow with the distance of their box from the page centre, as
    // coordinate deltas do.
    auto size = [&](std::uint32_t p, const navcore::Rect& page) -> std::uint32_t {
        if (p == big)
            return 20000;
        // The page centre is summed in 64 bits so left + right cannot overflow. A record costs 10
        // bytes at dx up to 500, 12 up to 60000 and 14 beyond, so the same path can cost more on
        // another page.
        const std::int64_t dx = std::abs(std::int64_t(paths[p].box.left) - (std::int64_t(page.left) + page.right) / 2);
        return 10 + (dx > 60000 ? 4 : dx > 500 ? 2 : 0);
    };
    std::vector<std::uint32_t> skipped;
    // Pages are 4096 bytes. Records that cannot be placed come back in skipped instead of on a
    // page.
    const std::vector<Plan_page> pages = plan_blocks(paths, 4096, size, skipped);
    // Only the record spanning every x is skipped; the 20000-byte record is still placed.
    EXPECT_EQ(skipped, std::vector<std::uint32_t>{wide});

    std::vector<int> seen(paths.size(), 0);
    for (const Plan_page& page : pages) {
        std::uint32_t bytes = 0;
        std::uint32_t previous_layer = 0;
        // Items of one page hold one layer each, in strictly rising layer order, and every path's
        // box lies inside the page rect.
        for (std::size_t i = 0; i < page.items.size(); ++i) {
            const Plan_item& item = page.items[i];
            if (i > 0) {
                EXPECT_LT(previous_layer, item.layer);
            }
            previous_layer = item.layer;
            for (std::uint32_t p : item.paths) {
                ++seen[p];
                EXPECT_EQ(paths[p].layer, item.layer);
                EXPECT_TRUE(contains(page.rect, paths[p].box));
                // Bytes are counted at the cost the record has on this page, the same cost
                // plan_blocks was given.
                bytes += size(p, page.rect);
            }
        }
        if (page.continuation_pages == 0) {
            // A page without continuations must fit its records in paths_area_size for a 4096-byte
            // page and its item count.
            EXPECT_LE(bytes, paths_area_size(4096, std::uint32_t(page.items.size())));
        } else {
            ASSERT_EQ(page.items.size(), 1u);
            EXPECT_EQ(page.items[0].paths, std::vector<std::uint32_t>{big});
            // Only the 20000-byte record spills. 4048 bytes fit on the first page, and the
            // remaining 15952 need ceil(15952 / 4052) = 4 continuation pages.
            EXPECT_EQ(page.continuation_pages, (20000 - (4096 - 48) + (4096 - 44) - 1) / (4096 - 44));
        }
    }
    // Every record appears exactly once across all pages, except the skipped wide one, which
    // appears on none.
    for (std::uint32_t p = 0; p < paths.size(); ++p)
        EXPECT_EQ(seen[p], p == wide ? 0 : 1) << p;
    // Grouping keeps pages near full: at most a few more pages than the bytes need.
    EXPECT_LT(pages.size(), 5000u * 12u / 4000u + 12u);
}

TEST(MapWriterBlocks, HilbertOrderVisitsNeighbouringCellsInTurn) {
    // The 64 cells of an 8 x 8 grid over the plane, in the curve's order:
    // each cell shares an edge with the one before it.
    std::vector<std::pair<std::uint64_t, std::pair<int, int>>> cells;
    // Eight cells of 2^29 cover all 2^32 values of each axis. Each sample point is a cell's
    // centre: INT32_MIN plus i cells plus half a cell.
    const std::int64_t cell = std::int64_t(1) << 29;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            cells.push_back({hilbert_index(std::int32_t(INT32_MIN + i * cell + cell / 2),
                                           std::int32_t(INT32_MIN + j * cell + cell / 2)),
                             {i, j}});
    // Sorting by index puts the cells in curve order, with each grid position carried along.
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells.front().second, std::make_pair(0, 0));
    for (std::size_t k = 1; k < cells.size(); ++k) {
        const auto [i0, j0] = cells[k - 1].second;
        const auto [i1, j1] = cells[k].second;
        EXPECT_EQ(std::abs(i0 - i1) + std::abs(j0 - j1), 1) << k;
    }
    // The curve starts at the lowest corner of the plane.
    EXPECT_EQ(hilbert_index(INT32_MIN, INT32_MIN), 0u);
}

TEST(MapWriterBlocks, LoadedTreesHoldTheirItemsInTreeOrder) {
    testing_support::TempDir dir;
    navcore::Store2_pager pager(dir.path());
    const std::uint32_t db = pager.create_db(dir.file("trees.db"), 8192);

    std::vector<Tree_item> names;
    std::mt19937 random(3);
    // Keys k0 to k999 are drawn 3000 times, so many repeat. Each key keeps its terminating zero
    // byte, and each value is 4 random bytes padded with 0xAB to a length of 4 to 43 bytes.
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "k" + std::to_string(random() % 1000);
        Bytes data{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
        data.resize(4 + random() % 40, 0xAB);
        names.push_back({Bytes(key.begin(), key.end() + 1), data});
    }
    names.push_back({Bytes{0xFF, 0x01, 0}, Bytes(4, 0)});  // bytes above 0x7F sort last
    // The sorted vector is the order the tree must give back, duplicates included.
    sort_string_tree_items(names);
    std::vector<Tree_item> ids;
    for (std::int64_t k : std::vector<std::int64_t>{5, -3, std::int64_t(1) << 40, -(std::int64_t(1) << 40), 0}) {
        Bytes key(8), data(8);
        // Keys hold the int64 in memory byte order. Sorting must still put -2^40 first, so the
        // order is numeric and not byte by byte.
        std::memcpy(key.data(), &k, 8);
        std::memcpy(data.data(), &k, 8);
        ids.push_back({key, data});
    }
    sort_int64_tree_items(ids);
    std::int64_t first;
    std::memcpy(&first, ids.front().key.data(), 8);
    EXPECT_EQ(first, -(std::int64_t(1) << 40));
    {
        // All three loads, including the empty tree at root 5, run in one transaction that must
        // commit before reading.
        navcore::Store2_pager::Txn_scope txn(pager);
        ASSERT_EQ(load_tree(pager, db, 4, navcore::bt_str_ext, names), navcore::RCOK);
        ASSERT_EQ(load_tree(pager, db, 6, navcore::bt_int64_ext, ids), navcore::RCOK);
        ASSERT_EQ(load_tree(pager, db, 5, navcore::bt_str_ext, {}), navcore::RCOK);
        ASSERT_TRUE(txn.commit());
    }
    navcore::Gist_store_pages pages(pager);
    for (std::uint32_t root : {4u, 6u, 5u}) {
        const std::vector<Tree_item>& expected = root == 4 ? names : root == 6 ? ids : std::vector<Tree_item>{};
        navcore::gist_index_t index(pages);
        index.set_db(db);
        // Root 6 is opened with the int64 extension it was loaded with, and the other roots with
        // the string one.
        ASSERT_EQ(index.open("", root, root == 6 ? &navcore::bt_int64_ext : &navcore::bt_str_ext), navcore::RCOK);
        navcore::gist_check_table_t table;
        // The structural check must report no problems for each tree.
        EXPECT_EQ(index.check(table), navcore::RCOK);
        EXPECT_EQ(table.problems, 0);
        navcore::gist_cursor_t cursor;
        // The every query visits all entries, and each must match the expected key and data at the
        // same position.
        const navcore::bt_query_t every(navcore::bt_query_t::every);
        ASSERT_EQ(index.fetch_init(cursor, &every, 0, 0), navcore::RCOK);
        std::size_t n = 0;
        const std::uint8_t* key;
        const std::uint8_t* data;
        int klen, dlen;
        bool eof = false;
        while (index.fetch_buf(cursor, key, klen, data, dlen, eof) == navcore::RCOK && !eof) {
            // This stops the test before expected[n] is read past its end if the tree holds extra
            // entries.
            ASSERT_LT(n, expected.size());
            EXPECT_EQ(Bytes(key, key + klen), expected[n].key);
            EXPECT_EQ(Bytes(data, data + dlen), expected[n].data);
            ++n;
        }
        index.release_pages(cursor);
        // The count catches a tree that returns too few entries, and it must be 0 for the empty
        // root.
        EXPECT_EQ(n, expected.size());
    }
}

}  // namespace
