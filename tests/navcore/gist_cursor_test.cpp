// Cursor machinery of the search trees: the entry stack and queue, the
// budgets k and io, the queue kinds and the switch between two kinds.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "gist_test_trees.h"
#include "navcore_bt_ext.h"
#include "navcore_gist_cursor.h"
#include "navcore_gist_pages.h"

using namespace navcore;
using gist_test::bytes_of;
using gist_test::fetch_next;
using gist_test::Fetched;
using gist_test::value_of;

namespace {

// Builds a node-kind entry holding only a ref, enough to tell entries apart after pop.
gist_cursor_entry_t node_entry(std::uint32_t ref)
{
    gist_cursor_entry_t e;
    e.kind = gist_entry_node;
    e.ref = ref;
    return e;
}

// The first 500 entries need no chunk. The 501st allocates one, and popping it frees that chunk
// again.
TEST(EntryStack, ChunksComeAndGoAtEvery500Entries)
{
    std::unique_ptr<gist_entry_stack_t> stack(new gist_entry_stack_t);
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(stack->push(node_entry(std::uint32_t(i))));
    EXPECT_EQ(stack->chunks(), 0);
    ASSERT_TRUE(stack->push(node_entry(500)));
    EXPECT_EQ(stack->chunks(), 1);
    gist_cursor_entry_t e;
    ASSERT_TRUE(stack->pop(e));
    EXPECT_EQ(e.ref, 500u);
    EXPECT_EQ(stack->chunks(), 0);
    EXPECT_EQ(stack->size(), 500);
}

TEST(EntryStack, HoldsAtMost32767EntriesInPushOrder)
{
    std::unique_ptr<gist_entry_stack_t> stack(new gist_entry_stack_t);
    for (int i = 0; i < gist_entry_stack_t::max_entries; ++i)
        ASSERT_TRUE(stack->push(node_entry(std::uint32_t(i))));
    EXPECT_FALSE(stack->push(node_entry(0)));
    // Past the first 500 entries, 32267 more need ceil(32267 / 500) = 65 chunks.
    EXPECT_EQ(stack->chunks(), 65);
    gist_cursor_entry_t e;
    // Entries come back in reverse push order down to ref 0, and after that pop fails and every
    // chunk is freed.
    for (int i = gist_entry_stack_t::max_entries - 1; i >= 0; --i) {
        ASSERT_TRUE(stack->pop(e));
        ASSERT_EQ(e.ref, std::uint32_t(i));
    }
    EXPECT_FALSE(stack->pop(e));
    EXPECT_EQ(stack->chunks(), 0);
}

TEST(EntryQueue, PopsInNonDecreasingPriority)
{
    gist_entry_queue_t queue;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> priority(0, 50);
    for (int i = 0; i < 2000; ++i)
        queue.push(node_entry(std::uint32_t(i)), priority(random));
    double last = -1;
    double p = 0;
    gist_cursor_entry_t e;
    int popped = 0;
    while (queue.pop(e, &p)) {
        ASSERT_GE(p, last);
        last = p;
        ++popped;
    }
    // Every pushed entry comes back exactly once.
    EXPECT_EQ(popped, 2000);
}

TEST(EntryQueue, EqualPrioritiesLeaveInHeapOrder)
{
    gist_entry_queue_t queue;
    for (std::uint32_t ref : {1u, 2u, 3u, 4u})
        queue.push(node_entry(ref), 1.0);
    std::vector<std::uint32_t> order;
    gist_cursor_entry_t e;
    while (queue.pop(e))
        order.push_back(e.ref);
    // The hole walks down along the right child on ties.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 2, 4}));
}

// A two-level B-tree of int keys 0..n-1 (data = key * 10) in memory pages.
class Budgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(index_.create("", 2, &bt_int_ext), RCOK);
        for (std::int32_t k = 0; k < 3000; ++k)
            ASSERT_EQ(index_.insert(&k, 4, bytes_of(k * 10).data(), 4), RCOK);
    }

    Gist_memory_pages pages_;
    gist_index_t index_{pages_};
};

// The run arguments are k and then io. k = 1 gives only key 0, and k = 3 stops at key 2, in B-tree
// key order.
TEST_F(Budgets, NoLimitsMeanEveryItemAndKOneStopsAfterOne)
{
    bt_query_t all(bt_query_t::every);
    EXPECT_EQ(gist_test::run(index_, all).items.size(), 3000u);
    const gist_test::Run one = gist_test::run(index_, all, 1, 0);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(value_of<std::int32_t>(one.items[0].key), 0);
    const gist_test::Run three = gist_test::run(index_, all, 3, 0);
    ASSERT_EQ(three.items.size(), 3u);
    EXPECT_EQ(value_of<std::int32_t>(three.items[2].key), 2);
}

TEST_F(Budgets, OneNodeVisitUnderAnInnerRootGivesNothing)
{
    bt_query_t all(bt_query_t::every);
    // The single permitted node visit is spent on the inner root, so no leaf is reached. Running
    // out of budget is not an error.
    const gist_test::Run run = gist_test::run(index_, all, 0, 1);
    EXPECT_EQ(run.rc, RCOK);
    EXPECT_TRUE(run.items.empty());
}

TEST_F(Budgets, AfterEofTheCursorIsIdleAndStaysAtEof)
{
    std::int32_t key = 5;
    bt_query_t q(bt_query_t::equal, &key, 4);
    gist_cursor_t cursor;
    ASSERT_EQ(index_.fetch_init(cursor, &q, 0, 0), RCOK);
    const Fetched item = fetch_next(index_, cursor);
    ASSERT_EQ(item.rc, RCOK);
    ASSERT_FALSE(item.eof);
    // Key 5 carries data 50, because data is key * 10.
    EXPECT_EQ(value_of<std::int32_t>(item.data_bytes()), 50);
    const Fetched end = fetch_next(index_, cursor);
    ASSERT_EQ(end.rc, RCOK);
    EXPECT_TRUE(end.eof);
    // At EOF both budgets are cleared and the cursor turns inactive. A further fetch keeps
    // reporting EOF with RCOK.
    EXPECT_EQ(cursor.k, 0);
    EXPECT_EQ(cursor.io, 0);
    EXPECT_FALSE(cursor.active());
    const Fetched again = fetch_next(index_, cursor);
    ASSERT_EQ(again.rc, RCOK);
    EXPECT_TRUE(again.eof);
}

TEST_F(Budgets, CopyingFetchRefusesSmallBuffersButConsumesTheItem)
{
    std::int32_t lo = 10;
    std::int32_t hi = 11;
    bt_query_t q(bt_query_t::between, &lo, 4, &hi, 4);
    gist_cursor_t cursor;
    ASSERT_EQ(index_.fetch_init(cursor, &q, 0, 0), RCOK);
    std::uint8_t key[8];
    std::uint8_t data[8];
    int klen = 4;
    int dlen = 2;
    bool eof = false;
    // dlen 2 cannot hold the 4-byte data, so the fetch fails. The item with key 10 is consumed all
    // the same, and the next fetch returns key 11.
    EXPECT_EQ(index_.fetch(cursor, key, klen, data, dlen, eof), RC_NO_ROOM);
    dlen = 8;
    ASSERT_EQ(index_.fetch(cursor, key, klen, data, dlen, eof), RCOK);
    // On success dlen is set to the data's actual length.
    EXPECT_EQ(dlen, 4);
    EXPECT_EQ(value_of<std::int32_t>(std::vector<std::uint8_t>(key, key + 4)), 11);
}

// A queue kind that orders B-tree items by descending key.
class Descending : public gist_queue_cursorext_t {
public:
    using gist_queue_cursorext_t::gist_queue_cursorext_t;

protected:
    // Leaf items get the negated key, so larger keys pop first. Inner entries get -1e9 - index,
    // below every item's priority, so nodes are expanded before any item is delivered, and entries
    // with a higher index come first.
    int entry_priority(gist_cursor_t&, const gist_node_t& node, int index, const gist_vec_t& key,
                       double& priority) const override
    {
        std::int32_t k = 0;
        std::memcpy(&k, key.piece(0), 4);
        priority = node.is_leaf() ? -double(k) : -1e9 - index;
        return RCOK;
    }
};

// memcpy reads the operands without alignment assumptions. The result is -1, 0 or 1 by signed
// comparison.
int compare_i32(const void* a, const void* b)
{
    std::int32_t x;
    std::int32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}
// Keys and data are both fixed at 4 bytes.
int size4(const void*) { return 4; }
void smallest_i32(void* out)
{
    const std::int32_t v = INT32_MIN;
    std::memcpy(out, &v, 4);
}

// The 32-bit B-tree extension with another cursor extension.
class Int_ext_with_cursor : public bt_ext_t {
public:
    // The same 32-bit comparisons, size functions and minimum as a plain integer tree. Only the
    // cursor extension chosen for queries changes.
    explicit Int_ext_with_cursor(int cursor_id)
        : bt_ext_t(7, "test", compare_i32, compare_i32, size4, size4, smallest_i32, smallest_i32,
                   false),
          cursor_id_(cursor_id)
    {
    }
    const gist_cursorext_t* query_cursor(const gist_query_t&) const override
    {
        // The cursor extension is looked up by id on every query, so an extension with that id
        // must exist while queries run.
        return gist_cursorext_t::by_id(cursor_id_);
    }

private:
    int cursor_id_;
};

std::vector<std::int32_t> keys_of(const gist_test::Run& run)
{
    std::vector<std::int32_t> keys;
    for (const gist_test::Item& item : run.items)
        keys.push_back(value_of<std::int32_t>(item.key));
    return keys;
}

TEST_F(Budgets, QueueKindsOrderByPriorityAndDefaultQueueGivesEveryItemOnce)
{
    // Neither object is used directly. They are constructed so that by_id finds ids 9 and 10
    // during the runs.
    const gist_queue_cursorext_t plain(9);
    const Descending descending(10);
    bt_query_t all(bt_query_t::every);
    for (int id : {9, 10}) {
        Int_ext_with_cursor ext(id);
        ASSERT_EQ(index_.open("", 2, &ext), RCOK);
        std::vector<std::int32_t> keys = keys_of(gist_test::run(index_, all));
        // Only the Descending kind promises an order. The plain queue is checked as a set: 3000
        // keys, none repeated.
        if (id == 10) {
            ASSERT_EQ(keys.size(), 3000u);
            EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
        }
        std::sort(keys.begin(), keys.end());
        ASSERT_EQ(keys.size(), 3000u);
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
        // Three results of a queue: the three smallest priorities.
        if (id == 10) {
            // With k = 3, the three smallest priorities belong to the three largest keys.
            EXPECT_EQ(keys_of(gist_test::run(index_, all, 3, 0)),
                      (std::vector<std::int32_t>{2999, 2998, 2997}));
        }
    }
    // Reopens the index with the plain extension, so the fixture's index no longer refers to the
    // local ext.
    index_.open("", 2, &bt_int_ext);
}

TEST_F(Budgets, QueueKindWithOneNodeVisitDropsQueuedNodesButDeliversQueuedItems)
{
    const Descending descending(10);
    Int_ext_with_cursor ext(10);
    ASSERT_EQ(index_.open("", 2, &ext), RCOK);
    bt_query_t all(bt_query_t::every);
    // On the two-level tree the single visit goes to the root, whose children are queued but never
    // read.
    const gist_test::Run run = gist_test::run(index_, all, 0, 1);
    EXPECT_EQ(run.rc, RCOK);
    EXPECT_TRUE(run.items.empty());
    index_.open("", 2, &bt_int_ext);
    Gist_memory_pages pages;
    gist_index_t leaf(pages);
    ASSERT_EQ(leaf.create("", 2, &ext), RCOK);
    for (std::int32_t k : {4, 1, 3})
        ASSERT_EQ(leaf.insert(&k, 4, &k, 4), RCOK);
    // In a tree whose root is a leaf, the one visit reads all three items into the queue, and they
    // are all delivered in descending order.
    EXPECT_EQ(keys_of(gist_test::run(leaf, all, 0, 1)), (std::vector<std::int32_t>{4, 3, 1}));
}

TEST(EmptyTree, ARootLeafWithoutEntriesReportsEofAtOnce)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &bt_int_ext), RCOK);
    EXPECT_TRUE(index.is_empty());
    const gist_test::Run run = gist_test::run(index, bt_query_t(bt_query_t::every));
    EXPECT_EQ(run.rc, RCOK);
    EXPECT_TRUE(run.items.empty());
    // Page 3 was never created: the index counts as empty, but a query on it fails with
    // RC_PAGE_UNAVAILABLE instead of reporting EOF.
    gist_index_t unmade(pages);
    ASSERT_EQ(unmade.open("", 3, &bt_int_ext), RCOK);
    EXPECT_TRUE(unmade.is_empty());
    EXPECT_EQ(gist_test::run(unmade, bt_query_t(bt_query_t::every)).rc, RC_PAGE_UNAVAILABLE);
}

// The predicate fires at its first check.
bool after_first_update(const gist_cursor_t&, const gist_switch_record_t&) { return true; }

TEST_F(Budgets, SwitchRunsTheSecondKindFromTheRootAfterThePredicateFires)
{
    const Descending descending(10);
    // The last argument is Descending's id, 10. The predicate fires at once, so the result comes
    // in Descending's order.
    const gist_switch_cursorext_t flip(11, after_first_update, 0, 10);
    Int_ext_with_cursor ext(11);
    ASSERT_EQ(index_.open("", 2, &ext), RCOK);
    bt_query_t all(bt_query_t::every);
    const std::vector<std::int32_t> keys = keys_of(gist_test::run(index_, all));
    index_.open("", 2, &bt_int_ext);
    ASSERT_EQ(keys.size(), 3000u);
    // The whole result is in Descending's order, starting from the largest key, 2999.
    EXPECT_EQ(keys.front(), 2999);
    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
}

TEST_F(Budgets, DestroyingAnActiveCursorReleasesItsState)
{
    const gist_queue_cursorext_t plain(9);
    Int_ext_with_cursor ext(9);
    ASSERT_EQ(index_.open("", 2, &ext), RCOK);
    bt_query_t all(bt_query_t::every);
    {
        gist_cursor_t cursor;
        ASSERT_EQ(index_.fetch_init(cursor, &all, 0, 0), RCOK);
        ASSERT_EQ(fetch_next(index_, cursor).rc, RCOK);
        // After one fetch the cursor is active and still holds pinned pages.
        EXPECT_TRUE(cursor.active());
        EXPECT_GT(pages_.total_pins(), 0);
    }
    // Destroying the active cursor at the end of the block released every pin.
    EXPECT_EQ(pages_.total_pins(), 0);
    index_.open("", 2, &bt_int_ext);
}

}  // namespace
