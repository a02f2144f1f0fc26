// Updates of the search trees: random inserts and removes against models on
// a real store file, bulk loading, the edge cases of remove and build, the
// consistency check's reports and the depth limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "gist_test_trees.h"
#include "navcore_bt_ext.h"
#include "navcore_gist_pages.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"

using namespace navcore;
using gist_test::bytes_of;
using gist_test::point_key;
using gist_test::value_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

// check_subtree's report lines, with the problem count.
struct Check {
    int rc = RCOK;
    int problems = 0;
    std::string text;
};

// Runs the index's consistency check with its report sent to a temporary file, then reads the file
// back into text. Lines longer than 255 characters come back in pieces and are joined unchanged.
Check check(gist_index_t& index)
{
    gist_check_table_t table;
    table.out = std::tmpfile();
    Check out;
    out.rc = index.check(table);
    out.problems = table.problems;
    // The report was written at the file's end, so reading must start again from the beginning.
    std::rewind(table.out);
    char line[256];
    while (std::fgets(line, sizeof line, table.out))
        out.text += line;
    std::fclose(table.out);
    return out;
}

// Members initialise in declaration order, so each can use the ones above it: the pager needs
// dir_, db_ needs the pager, and index_ needs pages_.
class StoreTree : public ::testing::Test {
protected:
    testing_support::TempDir dir_;
    Store2_pager pager_{dir_.path()};
    Gist_store_pages pages_{pager_};
    std::uint32_t db_ = pager_.create_db(dir_.file("trees.db"), 8192);
    gist_index_t index_{pages_};
};

TEST_F(StoreTree, BTreeAfterTenThousandInsertsAndTwoThousandRemovesMatchesItsModel)
{
    index_.set_db(db_);
    std::mt19937 random(1234);
    std::multimap<std::int32_t, std::int32_t> model;
    {
        Store2_pager::Txn_scope txn(pager_);
        ASSERT_EQ(index_.create("", Store2_pager::default_source_id_map_btree_root_page_index,
                                &bt_int_ext),
                  RCOK);
        // 10000 inserts over 6000 possible keys, so many keys repeat; the data runs from -500 to
        // 499.
        for (int i = 0; i < 10000; ++i) {
            const std::int32_t key = std::int32_t(random() % 6000);
            const std::int32_t data = std::int32_t(random() % 1000) - 500;
            ASSERT_EQ(index_.insert(&key, 4, &data, 4), RCOK) << i;
            model.emplace(key, data);
        }
        ASSERT_TRUE(txn.commit());
    }
    std::set<std::int32_t> removed;
    {
        Store2_pager::Txn_scope txn(pager_);
        for (int i = 0; i < 2000; ++i) {
            // Picks a random entry of the model, so keys with more copies are likelier to be
            // chosen.
            auto it = model.begin();
            std::advance(it, random() % model.size());
            const std::int32_t key = it->first;
            // An equal query removes every item with that key, just as erase(key) drops every copy
            // from the multimap.
            ASSERT_EQ(index_.remove(bt_query_t(bt_query_t::equal, &key, 4)), RCOK);
            model.erase(key);
            removed.insert(key);
        }
        ASSERT_TRUE(txn.commit());
    }
    const Check c = check(index_);
    EXPECT_EQ(c.rc, RCOK);
    EXPECT_EQ(c.problems, 0) << c.text;
    // Compared as multisets of pairs, so every duplicate and its data must match, not only the
    // keys.
    std::multiset<std::pair<std::int32_t, std::int32_t>> expected(model.begin(), model.end());
    std::multiset<std::pair<std::int32_t, std::int32_t>> all;
    for (const gist_test::Item& item : gist_test::run(index_, bt_query_t(bt_query_t::every)).items)
        all.emplace(value_of<std::int32_t>(item.key), value_of<std::int32_t>(item.data));
    EXPECT_EQ(all, expected);
    // Every possible key, including removed keys and keys never inserted, must give exactly as
    // many matches as the model holds, often 0.
    for (std::int32_t key = 0; key < 6000; ++key) {
        const gist_test::Run run = gist_test::run(index_, bt_query_t(bt_query_t::equal, &key, 4));
        ASSERT_EQ(run.rc, RCOK);
        ASSERT_EQ(run.items.size(), model.count(key)) << key;
    }
}

TEST_F(StoreTree, RTreeAfterTenThousandInsertsAndTwoThousandRemovesFindsEveryPoint)
{
    index_.set_db(db_);
    std::mt19937 random(99);
    // Integer coordinates from 0 to 3000 inclusive, stored as doubles.
    std::uniform_int_distribution<int> at(0, 3000);
    std::multimap<std::pair<int, int>, std::int32_t> model;
    {
        Store2_pager::Txn_scope txn(pager_);
        ASSERT_EQ(index_.create("", Store2_pager::default_rtree_root_page_index, &rt_point_ext), RCOK);
        for (std::int32_t i = 0; i < 10000; ++i) {
            const std::pair<int, int> p(at(random), at(random));
            const Bytes key = point_key(p.first, p.second);
            ASSERT_EQ(index_.insert(key.data(), 16, &i, 4), RCOK) << i;
            model.emplace(p, i);
        }
        ASSERT_TRUE(txn.commit());
    }
    {
        Store2_pager::Txn_scope txn(pager_);
        for (int i = 0; i < 2000; ++i) {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            const std::pair<int, int> p = it->first;
            // Removes every item at that exact point, as erase(p) does in the model.
            ASSERT_EQ(index_.remove(rt_query_t(rt_query_t::equal, rt_point{double(p.first), double(p.second)})),
                      RCOK);
            model.erase(p);
        }
        ASSERT_TRUE(txn.commit());
    }
    const Check c = check(index_);
    EXPECT_EQ(c.rc, RCOK);
    EXPECT_EQ(c.problems, 0) << c.text;
    std::multiset<std::int32_t> expected;
    for (const auto& kv : model)
        expected.insert(kv.second);
    std::multiset<std::int32_t> all;
    for (const gist_test::Item& item : gist_test::run(index_, rt_query_t(rt_query_t::every)).items)
        all.insert(value_of<std::int32_t>(item.data));
    EXPECT_EQ(all, expected);
    // upper_bound steps past duplicate points, so each distinct point is queried once and must
    // return all of its copies.
    for (auto it = model.begin(); it != model.end(); it = model.upper_bound(it->first)) {
        const rt_query_t q(rt_query_t::equal, rt_point{double(it->first.first), double(it->first.second)});
        ASSERT_EQ(gist_test::run(index_, q).items.size(), model.count(it->first));
    }
}

// Streams items from a vector.
struct Item_source {
    // Items are handed out in vector order.
    std::vector<std::pair<Bytes, Bytes>> items;
    std::size_t next = 0;
    // RC_START_NODE is sent once, before the item at this index; SIZE_MAX means it is never sent.
    std::size_t start_node_at = SIZE_MAX;
    // Keeps the request to a single time; without this flag, every call at start_node_at would
    // return RC_START_NODE again.
    bool asked = false;
};

// Build callback: copies the next key and data into the caller's buffers, which must be large
// enough, and reports their lengths. child is always 0, and RC_EOF is returned once every item has
// been handed out.
int stream_items(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen, std::uint32_t& child,
                 void* arg)
{
    auto& s = *static_cast<Item_source*>(arg);
    if (s.next == s.items.size())
        return RC_EOF;
    // With start_node_at set to 10, the eleventh call returns RC_START_NODE without advancing, and
    // the twelfth call hands out item 10.
    if (s.next == s.start_node_at && !s.asked) {
        s.asked = true;
        return RC_START_NODE;
    }
    const auto& item = s.items[s.next++];
    std::copy(item.first.begin(), item.first.end(), key);
    std::copy(item.second.begin(), item.second.end(), data);
    klen = int(item.first.size());
    dlen = int(item.second.size());
    child = 0;
    return RCOK;
}

TEST(BulkLoad, BTreeBuiltFromASortedStreamAnswersLikeAnInsertedOne)
{
    Gist_memory_pages pages;
    gist_index_t inserted(pages);
    // Both trees share one memory page source, with roots at pages 4 and 5.
    gist_index_t built(pages);
    ASSERT_EQ(inserted.create("", 4, &bt_int_ext), RCOK);
    std::mt19937 random(3);
    Item_source source;
    std::vector<std::pair<std::int32_t, std::int32_t>> items;
    // 8000 pairs with keys from 0 to 2999, so keys repeat.
    for (int i = 0; i < 8000; ++i)
        items.emplace_back(std::int32_t(random() % 3000), std::int32_t(random() % 100));
    for (const auto& kv : items)
        ASSERT_EQ(inserted.insert(&kv.first, 4, &kv.second, 4), RCOK);
    // Sorting by key and then by data gives the order the bulk load reads.
    std::sort(items.begin(), items.end());
    for (const auto& kv : items)
        source.items.emplace_back(bytes_of(kv.first), bytes_of(kv.second));
    ASSERT_EQ(built.open("", 5, &bt_int_ext), RCOK);
    // 0.9 is the fill factor passed to the build.
    ASSERT_EQ(built.bulk_load(stream_items, &source, 0.9f, nullptr), RCOK);
    const Check c = check(built);
    EXPECT_EQ(c.problems, 0) << c.text;
    for (int i = 0; i < 140; ++i) {
        // a runs from -50 to 3049 and b up to 199 past it, so some ranges start below or end above
        // every key; i % 7 cycles through operator codes 0 to 6.
        std::int32_t a = std::int32_t(random() % 3100) - 50;
        std::int32_t b = a + std::int32_t(random() % 200);
        const bt_query_t q(i % 7, &a, 4, &b, 4);
        const gist_test::Run x = gist_test::run(inserted, q);
        const gist_test::Run y = gist_test::run(built, q);
        ASSERT_EQ(y.rc, RCOK);
        ASSERT_EQ(x.items.size(), y.items.size()) << "op " << i % 7;
        // Compared in order, item by item, so both trees must return the same sequence.
        for (std::size_t j = 0; j < x.items.size(); ++j) {
            ASSERT_EQ(x.items[j].key, y.items[j].key);
            ASSERT_EQ(x.items[j].data, y.items[j].data);
        }
    }
    // The bulk-built tree takes further inserts like any other.
    for (std::int32_t k = 0; k < 2000; ++k)
        ASSERT_EQ(built.insert(&k, 4, &k, 4), RCOK);
    // The tree must still be consistent after the 2000 extra inserts.
    EXPECT_EQ(check(built).problems, 0);
}

TEST(BulkLoad, RTreeBuiltFromGroupedPointsAnswersLikeAnInsertedOne)
{
    Gist_memory_pages pages;
    gist_index_t inserted(pages);
    gist_index_t built(pages);
    ASSERT_EQ(inserted.create("", 2, &rt_point_ext), RCOK);
    std::mt19937 random(4);
    std::uniform_real_distribution<double> at(0, 1000);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 8000; ++i)
        points.emplace_back(at(random), at(random));
    Item_source source;
    for (std::int32_t i = 0; i < std::int32_t(points.size()); ++i) {
        const Bytes key = point_key(points[std::size_t(i)].first, points[std::size_t(i)].second);
        ASSERT_EQ(inserted.insert(key.data(), 16, &i, 4), RCOK);
        source.items.emplace_back(key, bytes_of(i));
    }
    // Vertical strips sorted by y: neighbours share leaves.
    std::sort(source.items.begin(), source.items.end(), [&](const auto& a, const auto& b) {
        const auto pa = points[std::size_t(value_of<std::int32_t>(a.second))];
        const auto pb = points[std::size_t(value_of<std::int32_t>(b.second))];
        // Strips are 50 wide: x = 123 and x = 149.9 both fall in strip 2 and are then ordered by
        // y, while x = 150 starts strip 3.
        const int sa = int(pa.first / 50);
        const int sb = int(pb.first / 50);
        return sa != sb ? sa < sb : pa.second < pb.second;
    });
    ASSERT_EQ(built.open("", 3, &rt_point_ext), RCOK);
    // A fill factor of 1.0 asks for full nodes.
    ASSERT_EQ(built.bulk_load(stream_items, &source, 1.0f, nullptr), RCOK);
    EXPECT_EQ(check(built).problems, 0);
    auto ids = [](const gist_test::Run& run) {
        std::vector<std::int32_t> out;
        for (const gist_test::Item& item : run.items)
            out.push_back(value_of<std::int32_t>(item.data));
        return out;
    };
    for (int i = 0; i < 100; ++i) {
        const double x = at(random);
        const double y = at(random);
        const rt_query_t window(rt_query_t::overlap, rt_rect{x, x + 60, y, y + 60});
        // Window results are sorted before comparing, since the two trees may find the same points
        // in a different order.
        std::vector<std::int32_t> a = ids(gist_test::run(inserted, window));
        std::vector<std::int32_t> b = ids(gist_test::run(built, window));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        const rt_query_t near(rt_query_t::nearest, rt_point{x, y});
        const std::vector<std::int32_t> na = ids(gist_test::run(inserted, near, 10));
        const std::vector<std::int32_t> nb = ids(gist_test::run(built, near, 10));
        ASSERT_EQ(na.size(), 10u);
        // Nearest results are compared by distance, not id, since points at equal distance may
        // come in either order.
        for (std::size_t j = 0; j < 10; ++j) {
            const auto& pa = points[std::size_t(na[j])];
            const auto& pb = points[std::size_t(nb[j])];
            ASSERT_DOUBLE_EQ(std::hypot(pa.first - x, pa.second - y), std::hypot(pb.first - x, pb.second - y));
        }
    }
}

// Counts progress callback calls; it is reset before each build that passes count_progress.
long progress_calls = 0;
void count_progress(long, void*) { ++progress_calls; }

TEST(BulkLoad, BuildFillsNodesByTheFillFactorAndStartsNodesOnRequest)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.open("", 2, &bt_int_ext), RCOK);
    Item_source source;
    for (std::int32_t i = 0; i < 1200; ++i)
        source.items.emplace_back(bytes_of(i), bytes_of(i));
    int nodes = 0;
    gist_node_t last;
    // An int item costs 16 bytes: 509 fit beside the header record.
    progress_calls = 0;
    // At full fill, 509 + 509 + 182 = 1200 items make three nodes, and the callback is called
    // twice.
    ASSERT_EQ(index.build(stream_items, &source, 1.0f, 1, 2, count_progress, nodes, last), RCOK);
    EXPECT_EQ(nodes, 3);
    EXPECT_EQ(progress_calls, 2);
    // Rewinds the source by resetting next. asked is still false, and start_node_at is still
    // SIZE_MAX.
    source.next = 0;
    // At half fill, a node takes about 254 items, so four nodes hold at most about 1016 and a
    // fifth is needed.
    ASSERT_EQ(index.build(stream_items, &source, 0.5f, 1, 2, nullptr, nodes, last), RCOK);
    EXPECT_EQ(nodes, 5);
    source.next = 0;
    source.start_node_at = 10;
    progress_calls = 0;
    std::vector<std::uint32_t> made;
    // made receives the references of the built nodes in build order.
    ASSERT_EQ(index.build(stream_items, &source, 1.0f, 1, 2, count_progress, nodes, last, &made), RCOK);
    EXPECT_EQ(nodes, 4);  // 10, 509, 509, 172
    EXPECT_EQ(progress_calls, 2);
    ASSERT_EQ(made.size(), 4u);
    std::uint32_t size = 0;
    gist_node_t first;
    // Memory pages are addressed with database 0.
    first.page = pages.pin(0, gist_ref_page(made[0]), false, size);
    EXPECT_EQ(first.entry_count(), 10);
    pages.unpin(0, gist_ref_page(made[0]), false);
    // last refers to the final node built.
    EXPECT_EQ(last.ref, made[3]);
    Item_source empty;
    // A source with no items returns RC_EOF on the first call.
    EXPECT_EQ(index.build(stream_items, &empty, 1.0f, 1, 2, nullptr, nodes, last), RC_EMPTY_INPUT);
}

// A two-level point tree in memory pages.
class Two_levels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(index_.create("", 2, &rt_point_ext), RCOK);
        for (std::int32_t i = 0; i < 1000; ++i) {
            // 1000 points on a grid 40 wide, with x from 0 to 39 and y from 0 to 24.
            const Bytes key = point_key(i % 40, i / 40);
            ASSERT_EQ(index_.insert(key.data(), 16, &i, 4), RCOK);
        }
        // The root stays pinned from SetUp to TearDown, so root_ reads the live page 2 throughout
        // each test.
        root_.page = pages_.pin(0, 2, false, size_);
        ASSERT_EQ(root_.level(), 2);
    }
    void TearDown() override { pages_.unpin(0, 2, false); }

    Bytes page_bytes(std::uint32_t index)
    {
        std::uint32_t size = 0;
        const std::uint8_t* p = pages_.pin(0, index, false, size);
        Bytes out(p, p + size);
        pages_.unpin(0, index, false);
        return out;
    }
    std::vector<Bytes> all_pages()
    {
        std::vector<Bytes> out;
        for (std::uint32_t i = 2; i < pages_.page_count(); ++i)
            out.push_back(i == 2 || i >= 8 ? page_bytes(i) : Bytes());
        return out;
    }

    Gist_memory_pages pages_;
    gist_index_t index_{pages_};
    gist_node_t root_;
    std::uint32_t size_ = 0;
};

TEST_F(Two_levels, AnInsertWithinTheLeafBoundsLeavesTheParentUntouched)
{
    const Bytes root_before = page_bytes(2);
    // (3, 3) lies inside the area the grid already covers, so the root must stay byte for byte the
    // same.
    const Bytes inside = point_key(3, 3);
    std::int32_t id = 5000;
    ASSERT_EQ(index_.insert(inside.data(), 16, &id, 4), RCOK);
    EXPECT_EQ(page_bytes(2), root_before);
    // (-10, -10) lies outside the grid, so some bound stored in the root must grow.
    const Bytes outside = point_key(-10, -10);
    ASSERT_EQ(index_.insert(outside.data(), 16, &id, 4), RCOK);
    EXPECT_NE(page_bytes(2), root_before);
    EXPECT_EQ(check(index_).problems, 0);
}

TEST_F(Two_levels, RemovingNothingChangesNothingAndRemovingAllLeavesEmptyLeaves)
{
    const std::vector<Bytes> before = all_pages();
    const int children = root_.entry_count();
    // The square from 100 to 200 holds no point, since x is at most 39 and y at most 24, so the
    // remove must change no compared page.
    ASSERT_EQ(index_.remove(rt_query_t(rt_query_t::overlap, rt_rect{100, 200, 100, 200})), RCOK);
    EXPECT_EQ(all_pages(), before);
    ASSERT_EQ(index_.remove(rt_query_t(rt_query_t::every)), RCOK);
    EXPECT_TRUE(gist_test::run(index_, rt_query_t(rt_query_t::every)).items.empty());
    // Removing every item empties the leaves but keeps the root's entries, and the tree is not
    // empty.
    EXPECT_EQ(root_.entry_count(), children);
    EXPECT_EQ(check(index_).problems, 0);
    EXPECT_FALSE(index_.is_empty());
    const Bytes key = point_key(1, 1);
    std::int32_t id = 1;
    ASSERT_EQ(index_.insert(key.data(), 16, &id, 4), RCOK);
    EXPECT_EQ(gist_test::run(index_, rt_query_t(rt_query_t::every)).items.size(), 1u);
    EXPECT_EQ(pages_.total_pins(), 1);  // the fixture's own pin of the root
}

TEST_F(Two_levels, CheckReportsMisplacedKeysAndChildrenReferencedTwice)
{
    const std::uint32_t child = gist_ref_page(root_.child(0));
    std::uint32_t size = 0;
    gist_node_t leaf;
    // Pinned for writing; key 3 of the first leaf is then overwritten with (1e6, 1e6), outside
    // that leaf's bound.
    leaf.page = pages_.pin(0, child, true, size);
    const Bytes far = point_key(1e6, 1e6);
    std::copy(far.begin(), far.end(), const_cast<std::uint8_t*>(leaf.key(3)));
    pages_.unpin(0, child, true);
    // Slot 1 of the root is made to name the child of slot 0, so that child is referenced twice.
    std::uint8_t* data = const_cast<std::uint8_t*>(root_.data(1));
    const std::uint32_t first = root_.child(0);
    std::memcpy(data, &first, 4);
    const Check c = check(index_);
    // Exactly two faults, in this order: the key outside its bound, then the extra reference from
    // root slot 1, with the root named as gist_make_ref(2).
    EXPECT_EQ(c.problems, 2);
    const std::string node = std::to_string(first);
    EXPECT_EQ(c.text, "node " + node + ": pred 3 not contained in BP\n" + "additional reference to " +
                          node + " from " + std::to_string(gist_make_ref(2)) + ", slot 1\n");
}

TEST(TreeDepth, ATreeThatWouldPassTenLevelsRefusesTheInsertWithoutDamage)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 4, &bt_str_ext), RCOK);
    // Keys of 4000 bytes: two per node, so every split adds depth quickly.
    int rc = RCOK;
    std::int32_t n = 0;
    while (rc == RCOK && n < 5000) {
        std::string key(3990, 'k');
        // 3990 'k's plus the seven digits of 1000000 + n make 3998 bytes with the zero, so keys
        // have equal length and rise in order.
        key += std::to_string(1000000 + n);
        rc = index.insert(key.c_str(), int(key.size() + 1), &n, 4);
        // n counts only inserts that succeeded.
        n += rc == RCOK;
    }
    EXPECT_EQ(rc, RC_TOO_DEEP);
    // More than 500 keys fit before the depth limit. The refused insert must leave the tree
    // consistent, holding exactly n items.
    EXPECT_GT(n, 500);
    EXPECT_EQ(check(index).problems, 0);
    EXPECT_EQ(gist_test::run(index, bt_query_t(bt_query_t::every)).items.size(), std::size_t(n));
}

}  // namespace
