// The B-tree extension: operators on a leaf, the keyword range, splits, and
// every operator over 32-bit, 64-bit and string keys against a std::multimap.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "gist_test_trees.h"
#include "navcore_bt_ext.h"
#include "navcore_gist_pages.h"

using namespace navcore;
using gist_test::bytes_of;
using gist_test::value_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The key includes the terminating NUL, which string-tree keys must carry (see the RC_BAD_KEY
// cases below).
Bytes str_key(const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }

// One query: the operator, its one or two operands, and the keys it must return, in ascending
// order.
struct Leaf_case {
    int op;
    std::int32_t first;
    std::int32_t second;
    std::vector<std::int32_t> keys;
};

TEST(BTree, EachComparisonSelectsTheKeysItNamesDuplicatesIncluded)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &bt_int_ext), RCOK);
    std::int32_t data = 0;
    // Data runs from 0 to 4 in insert order, so key 7 gets data 0, 3 and 4.
    for (std::int32_t key : {7, 5, 9, 7, 7})
        ASSERT_EQ(index.insert(&key, 4, bytes_of(data++).data(), 4), RCOK);
    // Both ends of between are inclusive, as 5..7 returning 5 shows. Operands that fall between
    // stored keys (6), or beyond every stored key, give empty or partial results with no error.
    const Leaf_case cases[] = {
        {bt_query_t::every, 0, 0, {5, 7, 7, 7, 9}},
        {bt_query_t::equal, 7, 0, {7, 7, 7}},
        {bt_query_t::equal, 6, 0, {}},
        {bt_query_t::less, 7, 0, {5}},
        {bt_query_t::less_equal, 7, 0, {5, 7, 7, 7}},
        {bt_query_t::greater, 7, 0, {9}},
        {bt_query_t::greater_equal, 7, 0, {7, 7, 7, 9}},
        {bt_query_t::greater, 9, 0, {}},
        {bt_query_t::less, 5, 0, {}},
        {bt_query_t::between, 6, 8, {7, 7, 7}},
        {bt_query_t::between, 5, 7, {5, 7, 7, 7}},
        {bt_query_t::between, 10, 20, {}},
        {bt_query_t::greater_equal, 1, 0, {5, 7, 7, 7, 9}},
    };
    for (const Leaf_case& c : cases) {
        // The second operand is passed to every operator, including those that only compare
        // against the first.
        bt_query_t q(c.op, &c.first, 4, &c.second, 4);
        std::vector<std::int32_t> keys;
        for (const gist_test::Item& item : gist_test::run(index, q).items)
            keys.push_back(value_of<std::int32_t>(item.key));
        EXPECT_EQ(keys, c.keys) << "op " << c.op << " " << c.first;
    }
}

// One key stored three times with data 3, -1 and 2 comes back as -1, 2, 3, so equal keys are
// ordered by their data, compared as signed integers.
TEST(BTree, EqualKeysComeInDataOrder)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &bt_int_ext), RCOK);
    std::int32_t key = 7;
    for (std::int32_t data : {3, -1, 2})
        ASSERT_EQ(index.insert(&key, 4, &data, 4), RCOK);
    bt_query_t q(bt_query_t::equal, &key, 4);
    std::vector<std::int32_t> data;
    for (const gist_test::Item& item : gist_test::run(index, q).items)
        data.push_back(value_of<std::int32_t>(item.data));
    EXPECT_EQ(data, (std::vector<std::int32_t>{-1, 2, 3}));
}

// The upper bound copies the prefix, increments its last byte, and carries over 0xff bytes, which
// become 0. For example "a\xff" becomes 'b', 0. The length stays the same, plus the terminator.
TEST(BTree, PrefixRangeIncrementsTheLastByteWithCarry)
{
    const std::pair<std::string, Bytes> cases[] = {
        {"ab", {'a', 'c', 0}},
        {"a\xff", {'b', 0, 0}},
        {"\x01\xff\xff", {2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<bt_query_t> q = bt_query_t::prefix(c.first.c_str());
        EXPECT_EQ(q->op(), bt_query_t::between);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(q->first())), c.first);
        // Only as many bytes as the expected bound are compared, including the terminator.
        EXPECT_EQ(Bytes(q->second(), q->second() + c.second.size()), c.second) << c.first;
    }
    // An empty prefix matches every key, so it becomes the every operator and not a range.
    EXPECT_EQ(bt_query_t::prefix("")->op(), bt_query_t::every);
}

TEST(BTree, SmallestKeysAreTheTypeMinimaFollowedByTheSmallestData)
{
    gist_key_buf_t buf;
    bt_int_ext.smallest(buf);
    // The 32-bit smallest key is two INT32_MIN values in little-endian order: the key minimum,
    // then the data minimum.
    EXPECT_EQ(Bytes(buf.bytes, buf.bytes + buf.len), (Bytes{0, 0, 0, 0x80, 0, 0, 0, 0x80}));
    bt_str_ext.smallest(buf);
    // For strings, the smallest key is the empty string (a single NUL) followed by INT32_MIN data.
    EXPECT_EQ(Bytes(buf.bytes, buf.bytes + buf.len), (Bytes{0, 0, 0, 0, 0x80}));
    bt_int64_ext.smallest(buf);
    ASSERT_EQ(buf.len, 16);
    EXPECT_EQ(value_of<std::int64_t>(Bytes(buf.bytes, buf.bytes + 16)), INT64_MIN);
    EXPECT_EQ(value_of<std::int64_t>(Bytes(buf.bytes, buf.bytes + 16), 8), INT64_MIN);
}

// Page 4 is pinned so its level can be watched while strings key0..key96 are inserted over and
// over, until the root leaf splits.
TEST(BTree, FullRootLeafSplitsIntoALevelTwoRootOnTheSamePage)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 4, &bt_str_ext), RCOK);
    std::uint32_t size = 0;
    gist_node_t root;
    root.page = pages.pin(0, 4, false, size);
    std::int32_t data = 0;
    while (root.level() == 1) {
        const Bytes key = str_key("key" + std::to_string(data % 97));
        ASSERT_EQ(index.insert(key.data(), int(key.size()), &data, 4), RCOK);
        ++data;
    }
    pages.unpin(0, 4, false);
    EXPECT_EQ(root.level(), 2);
    // The root stays on page 4 after the split, with two entries and level 2.
    EXPECT_EQ(root.own_ref(), gist_make_ref(4));
    EXPECT_TRUE(root.is_root());
    ASSERT_EQ(root.entry_count(), 2);
    // The first separator is the type's smallest key, the same bytes that bt_str_ext.smallest
    // produced above.
    EXPECT_EQ(Bytes(root.key(0), root.key(0) + root.key_len(0)), (Bytes{0, 0, 0, 0, 0x80}));
    gist_check_table_t table;
    EXPECT_EQ(index.check(table), RCOK);
    EXPECT_EQ(table.problems, 0);
    bt_query_t all(bt_query_t::every);
    // Every inserted item, duplicates included, must still be found after the split.
    EXPECT_EQ(gist_test::run(index, all).items.size(), std::size_t(data));
}

TEST(BTree, RefusesItemsThatDoNotMatchTheKeyType)
{
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &bt_str_ext), RCOK);
    const std::int32_t data = 1;
    // A string key must end in its only NUL: a missing terminator and bytes after the NUL are both
    // refused.
    EXPECT_EQ(index.insert("abc", 3, &data, 4), RC_BAD_KEY);    // no terminator
    EXPECT_EQ(index.insert("ab\0c", 4, &data, 4), RC_BAD_KEY);  // bytes after it
    // Data shorter than the 4-byte value is refused even when the key is valid.
    EXPECT_EQ(index.insert("abc", 4, &data, 2), RC_BAD_KEY);    // short data
    EXPECT_EQ(index.insert("abc", 4, &data, 4), RCOK);
    EXPECT_TRUE(gist_test::run(index, bt_query_t(bt_query_t::every)).items.size() == 1);
}

// The keyword index keeps name lists as leaf data of a string tree: payloads
// longer than the 4-byte value survive inserts with splits and a bulk load,
// while separators hold the value only; an integer tree still wants exactly
// its value.
TEST(BTree, StringTreeLeavesCarryPayloadsLedByTheirValue)
{
    // Each payload starts with the 4-byte value i, followed by 20 to 69 copies of the byte i.
    auto payload = [](std::int32_t i) {
        Bytes p = bytes_of(i);
        p.insert(p.end(), std::size_t(20 + i % 50), std::uint8_t(i));
        return p;
    };
    // The keys name1000 to name1599 all have the same length, so their string order matches i.
    auto key = [](std::int32_t i) { return str_key("name" + std::to_string(1000 + i)); };
    constexpr std::int32_t count = 600;
    Gist_memory_pages pages;
    gist_index_t inserted(pages);
    ASSERT_EQ(inserted.create("", 4, &bt_str_ext), RCOK);
    for (std::int32_t i = 0; i < count; ++i) {
        const Bytes k = key(i);
        const Bytes p = payload(i);
        ASSERT_EQ(inserted.insert(k.data(), int(k.size()), p.data(), int(p.size())), RCOK);
    }
    // A second tree on page 5 of the same page store is filled by bulk_load from the same items,
    // in key order.
    gist_index_t loaded(pages);
    ASSERT_EQ(loaded.open("", 5, &bt_str_ext), RCOK);
    struct Source {
        std::int32_t next;
        std::function<Bytes(std::int32_t)> key;
        std::function<Bytes(std::int32_t)> payload;
    } source{0, key, payload};
    // The callback copies the next key and payload into the buffers it is given, sets child to 0
    // for a leaf item, and reports RC_EOF after the last item.
    auto stream = [](std::uint8_t* k, int& klen, std::uint8_t* d, int& dlen, std::uint32_t& child, void* arg) {
        auto& s = *static_cast<Source*>(arg);
        if (s.next == count)
            return RC_EOF;
        const Bytes kb = s.key(s.next);
        const Bytes db = s.payload(s.next++);
        std::copy(kb.begin(), kb.end(), k);
        std::copy(db.begin(), db.end(), d);
        klen = int(kb.size());
        dlen = int(db.size());
        child = 0;
        return RCOK;
    };
    ASSERT_EQ(loaded.bulk_load(stream, &source, 1.0f, nullptr), RCOK);
    // Both trees must pass check and return every item in key order with its full payload.
    for (gist_index_t* index : {&inserted, &loaded}) {
        gist_check_table_t table;
        EXPECT_EQ(index->check(table), RCOK);
        EXPECT_EQ(table.problems, 0);
        const auto items = gist_test::run(*index, bt_query_t(bt_query_t::every)).items;
        ASSERT_EQ(items.size(), std::size_t(count));
        for (std::int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(items[std::size_t(i)].key, key(i));
            EXPECT_EQ(items[std::size_t(i)].data, payload(i));
        }
    }
    gist_index_t integers(pages);
    ASSERT_EQ(integers.create("", 6, &bt_int_ext), RCOK);
    const Bytes long_data = payload(1);
    const std::int32_t k = 1;
    // The same long payload that the string tree accepted is refused by the 32-bit tree.
    EXPECT_EQ(integers.insert(&k, 4, long_data.data(), int(long_data.size())), RC_BAD_KEY);
}

// Keys of one B-tree type, with random generation and the model's order.
template <typename K>
struct Key_type;

template <>
struct Key_type<std::int32_t> {
    static const bt_ext_t& ext() { return bt_int_ext; }
    // Keys fall in -1000..999, so the 4000 inserts include many duplicates.
    static std::int32_t random(std::mt19937& r) { return std::int32_t(r() % 2000) - 1000; }
    static Bytes bytes(std::int32_t k) { return bytes_of(k); }
};

template <>
struct Key_type<std::int64_t> {
    static const bt_ext_t& ext() { return bt_int64_ext; }
    // High words that differ in sign and low words above 2^31 test the
    // signed-high, unsigned-low comparison.
    static std::int64_t random(std::mt19937& r)
    {
        // The high word is (r % 7) - 3, which gives -3..3 by unsigned wrap-around. The low word is
        // a multiple of 2^24 up to 399 * 2^24, which is above 2^31.
        return std::int64_t((std::uint64_t(r() % 7) - 3) << 32 | (r() % 400) * 0x1000000u);
    }
    static Bytes bytes(std::int64_t k) { return bytes_of(k); }
};

template <>
struct Key_type<std::string> {
    static const bt_ext_t& ext() { return bt_str_ext; }
    static std::string random(std::mt19937& r)
    {
        // Strings of 0 to 4 characters drawn from a, b, 0xfe and 0xff, with one in fifty extended
        // by up to 299 'z' characters to get long keys.
        std::string s(r() % 5, 'a');
        for (char& c : s)
            c = "ab\xfe\xff"[r() % 4];
        if (r() % 50 == 0)
            s += std::string(r() % 300, 'z');
        return s;
    }
    static Bytes bytes(const std::string& k) { return str_key(k); }
};

template <typename K>
class BTreeModel : public ::testing::Test {};

using Key_types = ::testing::Types<std::int32_t, std::int64_t, std::string>;
TYPED_TEST_SUITE(BTreeModel, Key_types);

TYPED_TEST(BTreeModel, EveryOperatorReturnsWhatAMultimapReturns)
{
    using K = TypeParam;
    using T = Key_type<K>;
    using Data = typename std::conditional<std::is_same<K, std::int64_t>::value, std::int64_t,
                                           std::int32_t>::type;
    std::mt19937 random(42);
    Gist_memory_pages pages;
    gist_index_t index(pages);
    ASSERT_EQ(index.create("", 2, &T::ext()), RCOK);
    std::multimap<K, Data> model;
    for (int i = 0; i < 4000; ++i) {
        const K key = T::random(random);
        // Data only goes up to 99 across 4000 inserts, so some pairs with both key and data equal
        // are expected.
        const Data data = Data(random() % 100);
        const Bytes k = T::bytes(key);
        ASSERT_EQ(index.insert(k.data(), int(k.size()), &data, int(sizeof data)), RCOK);
        model.emplace(key, data);
    }
    gist_check_table_t table;
    ASSERT_EQ(index.check(table), RCOK);
    EXPECT_EQ(table.problems, 0);
    // The multimap keeps equal keys in insertion order, but the tree orders them by data, so the
    // expected pairs are sorted before comparing.
    auto sorted = [](std::vector<std::pair<K, Data>> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (int i = 0; i < 120; ++i) {
        // The op numbers 0 to 6 follow the match formula below, in order: every, equal, less, less
        // or equal, greater, greater or equal, between.
        const int op = i % 7;
        K a = T::random(random);
        K b = T::random(random);
        // a is never above b, so between always gets a well-formed range.
        if (b < a)
            std::swap(a, b);
        const Bytes fa = T::bytes(a);
        const Bytes fb = T::bytes(b);
        bt_query_t q(op, fa.data(), int(fa.size()), fb.data(), int(fb.size()));
        std::vector<std::pair<K, Data>> expected;
        for (const auto& kv : model) {
            const K& k = kv.first;
            const bool match = op == 0 || (op == 1 && k == a) || (op == 2 && k < a) ||
                               (op == 3 && k <= a) || (op == 4 && a < k) || (op == 5 && a <= k) ||
                               (op == 6 && a <= k && k <= b);
            if (match)
                expected.push_back(kv);
        }
        const gist_test::Run run = gist_test::run(index, q);
        ASSERT_EQ(run.rc, RCOK);
        std::vector<std::pair<K, Data>> got;
        for (const gist_test::Item& item : run.items) {
            K k;
            if constexpr (std::is_same<K, std::string>::value)
                k = std::string(reinterpret_cast<const char*>(item.key.data()));
            else
                k = value_of<K>(item.key);
            got.emplace_back(k, value_of<Data>(item.data));
        }
        EXPECT_EQ(got, sorted(expected)) << "query " << i << " op " << op;
    }
    if constexpr (std::is_same<K, std::string>::value) {
        // std::string compares characters as unsigned char, so the model agrees with the tree's
        // byte order for 0xfe and 0xff. Prefixes that end in 0xff exercise the carry.
        for (const char* word : {"a", "ab", "b\xff", "\xfe", "\xff\xff"}) {
            const std::unique_ptr<bt_query_t> q = bt_query_t::prefix(word);
            const std::string lo(word);
            // The bound built by prefix is read back as a C string and used as the inclusive upper
            // end in the model count.
            const std::string hi(reinterpret_cast<const char*>(q->second()));
            std::size_t expected = 0;
            for (const auto& kv : model)
                expected += lo <= kv.first && kv.first <= hi;
            EXPECT_EQ(gist_test::run(index, *q).items.size(), expected) << word;
        }
    }
}

}  // namespace
