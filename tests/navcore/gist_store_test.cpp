// Search trees in store databases: trees persist in real files, pages too
// small for a node and bad node contents are refused with a clear message,
// each query owns its pins, and two threads can search one tree at once.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "gist_test_trees.h"
#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_gist_pages.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "runtime_log_capture.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"

using namespace navcore;
using gist_test::point_key;
using gist_test::value_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every i below 100000 gets a distinct word, since 7919 shares no factor with 100000. For example,
// word(0) is "w0", word(1) is "w7919", and word(13) is 102947 mod 100000, giving "w2947". Keys
// therefore arrive in scattered order, not sorted.
std::string word(int i) { return "w" + std::to_string(i * 7919 % 100000); }

class StoreGist : public ::testing::Test {
protected:
    // A keyword-style string tree of n words at root page 4, committed.
    void make_words(std::uint32_t db, int n)
    {
        // set_db comes before create so that the tree is built in the given database. The whole
        // build runs in one transaction, and an ASSERT failure here returns from this helper, not
        // from the calling test.
        gist_index_t index(pages_);
        index.set_db(db);
        Store2_pager::Txn_scope txn(pager_);
        ASSERT_EQ(index.create("", Store2_pager::default_keyword_btree_root_page_index, &bt_str_ext),
                  RCOK);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::string w = word(i);
            // The key length counts the terminating zero. The data is the four bytes of i, which
            // the tests read back with value_of.
            ASSERT_EQ(index.insert(w.c_str(), int(w.size() + 1), &i, 4), RCOK);
        }
        // The commit must succeed before another pager opens the same file.
        ASSERT_TRUE(txn.commit());
    }

    testing_support::TempDir dir_;
    std::string path_ = dir_.file("words.db");
    Store2_pager pager_{dir_.path()};
    Gist_store_pages pages_{pager_};
};

TEST_F(StoreGist, ATreePersistsInItsFileAndReadsTheSameByPageIndexOrReference)
{
    // Stores 3000 words in a file with 8192-byte pages.
    make_words(pager_.create_db(path_, 8192), 3000);
    // A second pager and page source, separate from the fixture's, are opened on the same
    // directory.
    Store2_pager reopened(dir_.path());
    Gist_store_pages pages(reopened);
    const std::uint32_t db = reopened.open_db(path_, false);
    // The root is named first by the bare page index 4, then with bit 26 also set. Both forms must
    // open the same tree and give the same answers.
    for (std::uint32_t root : {4u, (1u << 26) | 4u}) {
        gist_index_t index(pages);
        ASSERT_EQ(index.open("", root, &bt_str_ext), RCOK);
        index.set_db(db);
        EXPECT_FALSE(index.is_empty());
        // Expects all 3000 items, then exactly one match for word(1234), whose data is its
        // insertion number.
        EXPECT_EQ(gist_test::run(index, bt_query_t(bt_query_t::every)).items.size(), 3000u);
        const std::string w = word(1234);
        const gist_test::Run hit = gist_test::run(index, bt_query_t(bt_query_t::equal, w.c_str(), int(w.size())));
        ASSERT_EQ(hit.items.size(), 1u);
        EXPECT_EQ(value_of<std::int32_t>(hit.items[0].data), 1234);
    }
}

TEST_F(StoreGist, AnIndexMadeWithoutPagesReadsThroughTheEnvironmentsPager)
{
    make_words(pager_.create_db(path_, 8192), 10);
    // The environment's pager is saved here and put back at the end, so later tests see it
    // unchanged.
    Store2_pager* previous = get_navcore_env().pager;
    {
        Env_update update(true);
        update->pager = &pager_;
    }
    {
        // This index has no page source of its own, so its reads must go through the pager set in
        // the environment just above.
        gist_index_t index;
        ASSERT_EQ(index.open("", 4, &bt_str_ext), RCOK);
        EXPECT_EQ(gist_test::run(index, bt_query_t(bt_query_t::every)).items.size(), 10u);
    }
    Env_update update(true);
    update->pager = previous;
}

TEST_F(StoreGist, PagesSmallerThanANodeAreRefusedWithAClearMessage)
{
    // Capture starts before the failing calls, so both messages are recorded.
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    const std::uint32_t db = pager_.create_db(path_, 4096);
    gist_index_t index(pages_);
    index.set_db(db);
    Store2_pager::Txn_scope txn(pager_);
    // A 4096-byte page at root 2 is too small for an R-tree node, which needs 8192 bytes according
    // to the expected message.
    EXPECT_EQ(index.create("", 2, &rt_rect_ext), RC_PAGE_TOO_SMALL);
    EXPECT_EQ(log.lines_with("cannot hold a tree node (8192 bytes)").size(), 1u);
    gist_cursor_t cursor;
    const rt_query_t all(rt_query_t::every);
    // fetch_init still succeeds on the refused tree. The size problem surfaces on the first fetch,
    // which logs a second message naming the page and its size. Each message must appear exactly
    // once.
    ASSERT_EQ(index.fetch_init(cursor, &all, 0, 0), RCOK);
    EXPECT_EQ(gist_test::fetch_next(index, cursor).rc, RC_PAGE_TOO_SMALL);
    EXPECT_EQ(log.lines_with("page 2 is 4096 bytes, smaller than a tree node").size(), 1u);
}

// Describes one way to spoil a checked leaf. name labels the trace and the file, apply edits the
// node in place, and message is the text expected in the log.
struct Damage {
    const char* name;
    std::function<void(gist_node_t&)> apply;
    const char* message;
};

// Writes the low 16 bits of v, low byte first, so 100 becomes the bytes 100, 0. Bits above the
// sixteenth are dropped.
void put_u16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

TEST_F(StoreGist, DamagedNodesAreRefusedNamingTheFault)
{
    // Each case either writes a wrong value at a fixed offset of the leaf, rebuilds its page
    // header, raises its level or removes a key's terminator. The checker must name the matching
    // fault.
    const Damage cases[] = {
        {"page tag", [](gist_node_t& n) { Store2_page::from(n.page)->init_header(1, 4, 8192); },
         "not a tree node page"},
        {"slot count", [](gist_node_t& n) { put_u16(n.page + 16, 0); }, "slot count out of range"},
        {"free bytes", [](gist_node_t& n) { put_u16(n.page + 12, 100); },
         "free byte count does not match the records"},
        {"own reference", [](gist_node_t& n) { put_u16(n.page + 8, 3); },
         "own reference does not name its page"},
        {"root reference", [](gist_node_t& n) { put_u16(n.page + 24 + n.slot_offset(0), 5); },
         "root reference names another tree"},
        {"level", [](gist_node_t& n) { n.set_level(n.level() + 1); }, "level does not match its parent"},
        {"string key", [](gist_node_t& n) {
             // key_len includes the terminator, so the last byte of key 0 is its zero, which is
             // overwritten with 'x'.
             std::uint8_t* key = const_cast<std::uint8_t*>(n.key(0));
             key[n.key_len(0) - 1] = 'x';
         },
         "key has no terminating zero byte"},
    };
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        // Each case gets a fresh file named after it, so no earlier damage carries over.
        const std::string path = dir_.file(std::string(d.name) + ".db");
        const std::uint32_t db = pager_.create_db(path, 8192);
        // 2000 words give a root at level 2, as asserted below, so the root's children are leaves.
        make_words(db, 2000);
        gist_index_t index(pages_);
        ASSERT_EQ(index.open("", 4, &bt_str_ext), RCOK);
        index.set_db(db);
        std::uint32_t leaf = 0;
        {
            std::uint32_t size = 0;
            gist_node_t root;
            // The root is pinned only to read one child reference and is unpinned at once, so the
            // later queries start without this pin.
            root.page = pages_.pin(db, 4, false, size);
            ASSERT_EQ(root.level(), 2);
            // The page of the root's second child is the leaf to damage.
            leaf = gist_ref_page(root.child(1));
            pages_.unpin(db, 4, false);
        }
        // The nodes pass their checks now; their buffers stay, checked, in
        // the cache, so the damage below must undo that.
        ASSERT_EQ(gist_test::run(index, bt_query_t(bt_query_t::every)).rc, RCOK);
        {
            Store2_pager::Txn_scope txn(pager_);
            // The damage is written through the pager in a committed transaction, not through
            // pages_.
            Page_write_ptr page(pager_, make_page_id(db, leaf), 0);
            gist_node_t node;
            node.page = page.bytes();
            d.apply(node);
            txn.commit();
        }
        // Cleared so that only messages from the second run are counted.
        log.clear();
        const gist_test::Run run = gist_test::run(index, bt_query_t(bt_query_t::every));
        EXPECT_EQ(run.rc, RC_BAD_NODE);
        // The message must name both the file path and the leaf's page.
        const std::string place = path + ": bad tree node at page " + std::to_string(leaf);
        EXPECT_EQ(log.lines_with(place).size(), 1u);
        EXPECT_EQ(log.lines_with(d.message).size(), 1u);
    }
}

TEST(GistPins, PinsOfOneQueryAreItsOwn)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &rt_point_ext), RCOK);
    for (std::int32_t i = 0; i < 2000; ++i) {
        // 2000 points on a grid 50 wide and 40 high, so every key is distinct; for example, i =
        // 1234 gives (34, 24).
        const Bytes key = point_key(i % 50, i / 50);
        ASSERT_EQ(index.insert(key.data(), 16, &i, 4), RCOK);
    }
    const rt_query_t all(rt_query_t::every);
    gist_cursor_t first;
    ASSERT_EQ(index.fetch_init(first, &all, 0, 0), RCOK);
    // After one fetch, the first cursor holds pins on the pages under its position.
    const gist_test::Fetched item = gist_test::fetch_next(index, first);
    ASSERT_EQ(item.rc, RCOK);
    const Bytes held = item.key_bytes();
    const long pinned_by_first = pages.total_pins();
    EXPECT_GT(pinned_by_first, 0);
    // run opens, drains and releases its own cursor, so the total must fall back to the first
    // cursor's count.
    EXPECT_EQ(gist_test::run(index, all).items.size(), 2000u);  // a second query comes and goes
    EXPECT_EQ(pages.total_pins(), pinned_by_first);
    EXPECT_EQ(item.key_bytes(), held);  // the first query's page is still pinned
    // Starts at 1 for the item already fetched.
    int count = 1;
    for (gist_test::Fetched next = gist_test::fetch_next(index, first); next.rc == RCOK && !next.eof;
         next = gist_test::fetch_next(index, first))
        ++count;
    EXPECT_EQ(count, 2000);
    index.release_pages(first);
    EXPECT_EQ(pages.total_pins(), 0);
    // Releasing in the middle of a search ends it: its pending items pointed
    // into the released pages.
    ASSERT_EQ(index.fetch_init(first, &all, 0, 0), RCOK);
    // The same cursor is reused after its release, and one fetch leaves it in the middle of a
    // search.
    ASSERT_EQ(gist_test::fetch_next(index, first).rc, RCOK);
    index.release_pages(first);
    EXPECT_EQ(pages.total_pins(), 0);
    EXPECT_FALSE(first.active());
    // A cursor whose pages were released reports end of data with RCOK, not an error.
    const gist_test::Fetched after = gist_test::fetch_next(index, first);
    ASSERT_EQ(after.rc, RCOK);
    EXPECT_TRUE(after.eof);
}

TEST_F(StoreGist, TwoThreadsQueryingOneTreeAtOnceGetCorrectResults)
{
    const std::uint32_t db = pager_.create_db(path_, 8192);
    gist_index_t index(pages_);
    index.set_db(db);
    // Fixed seeds make the points and the queries the same on every run.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> at(0, 1000);
    std::vector<rt_point> points;
    {
        Store2_pager::Txn_scope txn(pager_);
        // The tree is built and committed before either thread starts; the threads only read the
        // tree and points.
        ASSERT_EQ(index.create("", 2, &rt_point_ext), RCOK);
        for (std::int32_t i = 0; i < 6000; ++i) {
            points.push_back(rt_point{at(random), at(random)});
            ASSERT_EQ(index.insert(points.back().bytes(), 16, &i, 4), RCOK);
        }
        ASSERT_TRUE(txn.commit());
    }
    // Atomic because both threads add to it.
    std::atomic<int> wrong{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 r(seed);
        for (int i = 0; i < 60; ++i) {
            const rt_point q{at(r), at(r)};
            // Odd steps compare a 50 by 50 window query with a scan of every point. Even steps ask
            // for the five nearest points.
            if (i % 2) {
                const rt_rect window{q.coord(0), q.coord(0) + 50, q.coord(1), q.coord(1) + 50};
                std::size_t expected = 0;
                for (const rt_point& p : points)
                    expected += window.contains(p);
                wrong += gist_test::run(index, rt_query_t(rt_query_t::overlap, window)).items.size() != expected;
            } else {
                std::vector<double> d;
                for (const rt_point& p : points)
                    d.push_back(rt_point_distance(p, q));
                // With the brute-force distances sorted, the j-th result must have exactly the
                // j-th smallest distance, so results must come nearest first. Ties may swap ids
                // without counting as wrong.
                std::sort(d.begin(), d.end());
                const gist_test::Run run = gist_test::run(index, rt_query_t(rt_query_t::nearest, q), 5);
                for (std::size_t j = 0; j < run.items.size(); ++j) {
                    // Each item's data is its insertion number, which indexes points.
                    const rt_point& p = points[std::size_t(value_of<std::int32_t>(run.items[j].data))];
                    wrong += rt_point_distance(p, q) != d[j];
                }
                wrong += run.items.size() != 5;
            }
        }
    };
    // Seeds 1 and 2 give the two threads different queries.
    std::thread a(worker, 1u);
    std::thread b(worker, 2u);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(GistInsert, RTreeKeysOfAnotherDimensionAreRefused)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &rt_point_ext), RCOK);
    const std::int32_t id = 1;
    const Bytes flat = point_key(1, 2);
    // A two-coordinate point of 16 bytes is accepted.
    ASSERT_EQ(index.insert(flat.data(), 16, &id, 4), RCOK);
    const rt_point deep{1, 2, 3};
    // A three-coordinate point, then 12 bytes and 0 bytes of the two-coordinate key, must each be
    // refused.
    EXPECT_EQ(index.insert(deep.bytes(), deep.byte_len(), &id, 4), RC_BAD_KEY);
    EXPECT_EQ(index.insert(flat.data(), 12, &id, 4), RC_BAD_KEY);
    EXPECT_EQ(index.insert(flat.data(), 0, &id, 4), RC_BAD_KEY);
    // Only the first insert may have left an item behind.
    EXPECT_EQ(gist_test::run(index, rt_query_t(rt_query_t::every)).items.size(), 1u);
}

}  // namespace
