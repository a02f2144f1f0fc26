// store_inspect on files with search trees: the shape of each tree at a
// fixed root page, and the problems its check finds.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>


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

// Matches any substring, unlike a whole-line check, so expected text may span several lines or
// cover only part of one.
bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// Google Test builds a new fixture for each test, so each test gets its own temporary directory
// and a freshly built file.
class StoreInspectTrees : public ::testing::Test {
protected:
    // A rectangle tree of 3000 boxes at page 2 and a word tree of 50 words at page 4.
    void SetUp() override
    {
        Store2_pager pager(dir_.path());
        Gist_store_pages pages(pager);
        const std::uint32_t db = pager.create_db(path_, 8192);
        Store2_pager::Txn_scope txn(pager);
        gist_index_t rects(pages);
        rects.set_db(db);
        ASSERT_EQ(rects.create("", 2, &rt_rect_ext), RCOK);
        for (std::int32_t i = 0; i < 3000; ++i) {
            // i % 60 and i / 60 lay the 3000 unit boxes out in a grid of 60 columns and 50 rows,
            // so no two boxes are the same.
            const rt_rect box{double(i % 60), double(i % 60) + 1, double(i / 60), double(i / 60) + 1};
            ASSERT_EQ(rects.insert(box.bytes(), box.byte_len(), &i, 4), RCOK);
        }
        gist_index_t words(pages);
        words.set_db(db);
        ASSERT_EQ(words.create("", 4, &bt_str_ext), RCOK);
        for (std::int32_t i = 0; i < 50; ++i) {
            const std::string w = "word" + std::to_string(i);
            // The length counts the terminating zero, so that zero is stored as part of the key.
            ASSERT_EQ(words.insert(w.c_str(), int(w.size() + 1), &i, 4), RCOK);
        }
        ASSERT_TRUE(txn.commit());
    }

    // Changes a leaf of the rectangle tree through the pager (checksums stay right).
    void damage_first_leaf(void (*change)(gist_node_t&))
    {
        Store2_pager pager(dir_.path());
        const std::uint32_t db = pager.open_db(path_, true);
        std::uint32_t leaf = 0;
        {
            // The read pointer lives only in this block, so it is released before the transaction
            // opens and the leaf is taken for writing.
            Page_read_ptr root(pager, make_page_id(db, 2));
            gist_node_t node;
            node.page = const_cast<std::uint8_t*>(root.bytes());
            // The test below expects this tree to have 2 levels, so the first child of the root at
            // page 2 is a leaf.
            leaf = gist_ref_page(node.child(0));
        }
        Store2_pager::Txn_scope txn(pager);
        Page_write_ptr page(pager, make_page_id(db, leaf), 0);
        gist_node_t node;
        node.page = page.bytes();
        change(node);
        ASSERT_TRUE(txn.commit());
    }

    testing_support::TempDir dir_;
    // This must be declared after dir_, because members are initialized in declaration order and
    // dir_ has to exist before it can name a file.
    std::string path_ = dir_.file("map.db");
};

TEST_F(StoreInspectTrees, PrintsTheShapeOfEveryTreeAndFindsNoProblemInASoundFile)
{
    const Tool_run run = inspect(path_);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "tree at page 2 (rt_rect_ext): 2 levels, ")) << run.output;
    EXPECT_TRUE(has(run.output, " nodes, 3000 entries\n  level 2: 1 nodes, ")) << run.output;
    EXPECT_TRUE(has(run.output, "tree at page 2: 0 problems\n"));
    EXPECT_TRUE(has(run.output, "tree at page 4 (bt_str_ext): 1 levels, 1 nodes, 50 entries\n"
                                "  level 1: 1 nodes, 50 entries, "))
        << run.output;
    EXPECT_TRUE(has(run.output, "tree at page 4: 0 problems\n"));
    // Only pages 2 and 4 hold roots, so no tree report may appear for any other page.
    EXPECT_FALSE(has(run.output, "tree at page 5"));
    EXPECT_TRUE(has(run.output, "damaged: 0\n"));
}

TEST_F(StoreInspectTrees, ReportsKeysOutsideTheirBoundsAndDamagedNodes)
{
    damage_first_leaf([](gist_node_t& node) {
        const rt_rect far{500, 501, 500, 501};
        // A box at (500, 501) lies far outside the 60-by-50 grid, so the parent's bounding
        // predicate for this leaf no longer contains entry 0.
        std::memcpy(const_cast<std::uint8_t*>(node.key(0)), far.bytes(), 32);
    });
    Tool_run run = inspect(path_);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, ": pred 0 not contained in BP\n")) << run.output;
    EXPECT_TRUE(has(run.output, "tree at page 2: 1 problems\n"));
    EXPECT_TRUE(has(run.output, "damaged: 1\n"));

    // Flipping bit 0x40 of byte 12 of the leaf is expected to make the tool reject the node as
    // RC_BAD_NODE because its free byte count no longer matches its records.
    damage_first_leaf([](gist_node_t& node) { node.page[12] ^= 0x40; });
    run = inspect(path_);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "tree at page 2 (rt_rect_ext): unreadable: RC_BAD_NODE\n")) << run.output;
    EXPECT_TRUE(has(run.output, "RC_BAD_NODE: free byte count does not match the records at slot -1\n"))
        << run.output;
}

}  // namespace
