// store_inspect on damaged files that once crashed it, hung it or passed as
// sound: each file is made here (checksums right, so the damage itself is
// what the tool must find) and must be reported as damage.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "navcore_bt_ext.h"
#include "navcore_gist_index.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "store_inspect_run.h"
#include "temp_dir.h"

using namespace navcore;

namespace {

using store_inspect_test::Tool_run;
using store_inspect_test::inspect;

constexpr std::uint32_t page_size = 8192;

const rt_rect unit_box{0, 1, 0, 1};

struct Made {
    Store2_pager& pager;
    Gist_store_pages& pages;
    std::uint32_t db;
};

// A node page at index, formatted for the tree whose root is at root.
gist_node_t node_at(const Page_write_ptr& page, std::uint32_t index, std::uint32_t root, int level) {
    gist_node_t node;
    node.page = page.bytes();
    node.format(gist_make_ref(index), gist_make_ref(root), level);
    return node;
}

Page_write_ptr new_node_page(const Made& m, std::uint32_t index) {
    const Page_id page = m.pager.allocate_page_at(gist_page_tag, gist_page_flags, make_page_id(m.db, index), 0);
    return Page_write_ptr(m.pager, page, 0);
}

// Rectangle tree at page 2: an inner root whose one entry stores two data
// bytes instead of a child reference, so level 1 gets no node.
void inner_root_naming_no_child(const Made& m) {
    const Page_write_ptr page = new_node_page(m, 2);
    gist_node_t root = node_at(page, 2, 2, 2);
    const std::uint16_t no_child = 7;
    ASSERT_EQ(root.insert_entry(0, gist_vec_t(unit_box.bytes(), unit_box.byte_len()), gist_vec_t(&no_child, 2), 0),
              RCOK);
}

// Rectangle tree at page 2, five levels: every inner node has 150 entries,
// all naming the one node below it (pages 8, 9, 10, 11), which ends in a
// leaf of one entry. Walked path by path that is 150^4 leaf visits.
void every_entry_names_one_child(const Made& m) {
    const std::uint32_t chain[] = {2, 8, 9, 10, 11};
    for (int i = 0; i < 5; ++i) {
        const Page_write_ptr page = new_node_page(m, chain[i]);
        gist_node_t node = node_at(page, chain[i], 2, 5 - i);
        const gist_vec_t key(unit_box.bytes(), unit_box.byte_len());
        if (i == 4) {
            const std::int32_t item = 1;
            ASSERT_EQ(node.insert_entry(0, key, gist_vec_t(&item, 4), 0), RCOK);
            continue;
        }
        for (int e = 0; e < 150; ++e)
            ASSERT_EQ(node.insert_entry(e, key, gist_vec_t(), gist_make_ref(chain[i + 1])), RCOK);
    }
}

void insert_numbers(const Made& m, std::uint32_t root, std::int64_t count) {
    gist_index_t tree(m.pages);
    tree.set_db(m.db);
    ASSERT_EQ(tree.create("", root, &bt_int64_ext), RCOK);
    for (std::int64_t key = 0; key < count; ++key)
        ASSERT_EQ(tree.insert(&key, 8, &key, 8), RCOK);
}

// B-tree at page 6 whose only leaf holds its keys 3 and 4 swapped.
void btree_keys_out_of_order(const Made& m) {
    insert_numbers(m, 6, 10);
    Page_write_ptr page(m.pager, make_page_id(m.db, 6), 0);
    gist_node_t leaf;
    leaf.page = page.bytes();
    std::int64_t three = 0;
    std::memcpy(&three, leaf.key(3), 8);
    std::memcpy(const_cast<std::uint8_t*>(leaf.key(3)), leaf.key(4), 8);
    std::memcpy(const_cast<std::uint8_t*>(leaf.key(4)), &three, 8);
}

// Rectangle tree at page 2 with a NaN as a coordinate of one rectangle.
void rtree_nan_coordinate(const Made& m) {
    gist_index_t tree(m.pages);
    tree.set_db(m.db);
    ASSERT_EQ(tree.create("", 2, &rt_rect_ext), RCOK);
    for (std::int32_t i = 0; i < 5; ++i) {
        const rt_rect box{double(i), double(i) + 1, 0, 1};
        ASSERT_EQ(tree.insert(box.bytes(), box.byte_len(), &i, 4), RCOK);
    }
    Page_write_ptr page(m.pager, make_page_id(m.db, 2), 0);
    gist_node_t leaf;
    leaf.page = page.bytes();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(const_cast<std::uint8_t*>(leaf.key(2)) + 8, &nan, 8);
}

// A vector page with flag bit 4 beside the known 4, and one with header bit 24.
void unknown_header_bits(const Made& m) {
    const Page_write_ptr flagged(m.pager, m.pager.allocate_page(Store2_page::tag_vector, 0x14, m.db, 0), 0);
    Page_write_ptr page(m.pager, m.pager.allocate_page(Store2_page::tag_vector, 4, m.db, 0), 0);
    store_u32(page.bytes() + 4, Store2_page::from(page.bytes())->header_word() | 1u << 24);
}

void metadata_not_json(const Made& m) {
    Page_write_ptr page(m.pager, make_page_id(m.db, 1), 0);
    const char text[] = "{\"version\": 1,";
    std::memcpy(page->blob_data(), text, sizeof text - 1);
    page->set_blob_length_word(sizeof text - 1);
}

// Word tree at page 4 of one leaf, and a second leaf of that tree at page 8
// that nothing refers to.
void leaf_no_inner_node_reaches(const Made& m) {
    gist_index_t tree(m.pages);
    tree.set_db(m.db);
    ASSERT_EQ(tree.create("", 4, &bt_str_ext), RCOK);
    const std::int32_t item = 1;
    ASSERT_EQ(tree.insert("word", 5, &item, 4), RCOK);
    const Page_write_ptr page = new_node_page(m, 8);
    gist_node_t leaf = node_at(page, 8, 4, 1);
    ASSERT_EQ(leaf.insert_entry(0, gist_vec_t("zebra", 6), gist_vec_t(&item, 4), 0), RCOK);
}

// Makes a database of 8192-byte pages at path and fills it in one transaction.
void make_store_file(const testing_support::TempDir& dir, const std::string& path,
                     const std::function<void(const Made&)>& make) {
    Store2_pager pager(dir.path());
    Gist_store_pages pages(pager);
    const Made made{pager, pages, pager.create_db(path, page_size)};
    Store2_pager::Txn_scope txn(pager);
    make(made);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(txn.commit());
}

struct Damage_case {
    const char* name;
    std::function<void(const Made&)> make;
    std::vector<const char*> reported;  // lines or parts of lines the tool prints
};

TEST(StoreInspectFaults, DamageThatOnceCrashedHungOrPassedIsReported) {
    const Damage_case cases[] = {
        {"inner root naming no child", inner_root_naming_no_child,
         {"tree at page 2 (rt_rect_ext): 2 levels, 1 nodes, 0 entries\n", "  level 1: no nodes\n"}},
        {"every entry names one child", every_entry_names_one_child,
         {"tree at page 2 (rt_rect_ext): 5 levels, 5 nodes, 1 entries\n",
          "  level 4: 1 nodes, 150 entries, 80% used, 149 references to nodes counted already\n",
          "additional reference to 67108872 from 67108866, slot 1\n"}},
        {"B-tree keys out of order", btree_keys_out_of_order,
         {"node 67108870: key out of order at slot 5\n", "tree at page 6: 1 problems\n"}},
        {"NaN coordinate", rtree_nan_coordinate,
         {"node 67108866: coordinate is not a number at slot 3\n", "tree at page 2: 1 problems\n"}},
        {"unknown header bits", unknown_header_bits,
         {"page 8: tag 1, flags 20, crc ", " unknown flag bits 10\n", "page 9: tag 1, flags 4, crc ",
          " unknown header bits 010\n"}},
        {"metadata that is not JSON", metadata_not_json,
         {"metadata: {\"version\": 1,\n", "metadata: not a JSON object: "}},
        {"leaf that no inner node reaches", leaf_no_inner_node_reaches,
         {"tree at page 4: 0 problems\n", "page 8: tree node that no tree reaches\n"}},
    };
    for (const Damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::string path = dir.file("map.db");
        make_store_file(dir, path, c.make);
        ASSERT_FALSE(HasFatalFailure());
        const Tool_run run = inspect(path);
        EXPECT_EQ(run.status, 1) << run.output;
        for (const char* line : c.reported)
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}

// Words "w00000", "w00001" ... in order, for bulk loading.
int stream_words(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen, std::uint32_t& child, void* arg) {
    auto& range = *static_cast<std::pair<std::int32_t, std::int32_t>*>(arg);
    if (range.first == range.second)
        return RC_EOF;
    klen = std::snprintf(reinterpret_cast<char*>(key), 8, "w%05d", int(range.first)) + 1;
    std::memcpy(data, &range.first, 4);
    dlen = 4;
    child = 0;
    ++range.first;
    return RCOK;
}

// The sound counterparts: bulk-loaded trees (one leaf, two levels) leave no
// node behind that the tree does not reach, and trees grown by inserts keep
// their keys in order.
TEST(StoreInspectFaults, TreesBuiltByTheStoreAreSound) {
    testing_support::TempDir dir;
    const std::string path = dir.file("map.db");
    make_store_file(dir, path, [](const Made& made) {
        insert_numbers(made, 6, 3000);
        for (const std::uint32_t root : {4u, 5u}) {
            gist_index_t tree(made.pages);
            tree.set_db(made.db);
            ASSERT_EQ(tree.create("", root, &bt_str_ext), RCOK);
            std::pair<std::int32_t, std::int32_t> range{0, root == 4 ? 1 : 2000};
            ASSERT_EQ(tree.bulk_load(stream_words, &range, 1.0f, nullptr), RCOK);
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    const Tool_run run = inspect(path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tree at page 4 (bt_str_ext): 1 levels, 1 nodes, 1 entries\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("tree at page 5 (bt_str_ext): 2 levels, "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tree at page 6 (bt_int64_ext): 2 levels, "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("no tree reaches"), std::string::npos) << run.output;
}

}  // namespace
