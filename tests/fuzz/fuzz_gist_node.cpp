// Fuzzes search-tree node pages read from a store database: a file with four
// valid trees (rectangles at page 2, words at page 4, points at page 5,
// 64-bit keys at page 6, 8192-byte pages) gets the input's edits, the harness
// sets every page checksum again so that the node checks are reached, and one
// tree is searched with each kind of query, checked, measured and updated.
// Damaged nodes must give result codes, never a crash, a hang or undefined
// behaviour.
//
// Input: byte 0 bits 0-1 pick the tree, bit 2 adds an update (inserts and a
// removal, committed), bit 3 leaves the checksums as the edits made them; the
// rest are edits (fuzz_store_support.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "fuzz_store_support.h"
#include "navcore_bt_ext.h"
#include "navcore_gist_index.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace {

// Page size used both to create the base database and to find page boundaries when checksums are
// set again, so the two must agree.
constexpr std::uint32_t page_size = 8192;

// A tree's root page number also picks its key kind in insert_items, search and update: 2
// rectangles, 4 words, 5 points, any other value 64-bit keys.
struct Tree {
    std::uint32_t root;
    const gist_ext_t* ext;
};
// Four entries, so the two low bits of the flag byte always pick a valid tree.
const Tree trees[] = {{2, &rt_rect_ext}, {4, &bt_str_ext}, {5, &rt_point_ext}, {6, &bt_int64_ext}};

// Gives distinct words for the small indices used here, e.g. i = 3 gives 23757, so "w23757".
std::string word(int i) { return "w" + std::to_string(i * 7919 % 100000); }

// Stops at the first result other than RCOK and returns it. Items are laid out on a grid 40 wide:
// i = 85 gives x = 5 and y = 2. The data is the 4-byte index, or 8 bytes for the 64-bit tree. Word
// keys are inserted with their terminating zero byte.
int insert_items(gist_index_t& tree, std::uint32_t root, int first, int count) {
    int rc = RCOK;
    for (int i = first; i < first + count && rc == RCOK; ++i) {
        const double x = i % 40;
        const double y = i / 40;
        if (root == 2) {
            const rt_rect box{x, x + 1.5, y, y + 0.5};
            rc = tree.insert(box.bytes(), box.byte_len(), &i, 4);
        } else if (root == 4) {
            const std::string w = word(i);
            rc = tree.insert(w.c_str(), int(w.size() + 1), &i, 4);
        } else if (root == 5) {
            const rt_point point{x, y};
            rc = tree.insert(point.bytes(), point.byte_len(), &i, 4);
        } else {
            // Computed in 64 bits, e.g. i = 10 gives key 10000030.
            const std::int64_t key = std::int64_t(i) * 1000003;
            const std::int64_t data = i;
            rc = tree.insert(&key, 8, &data, 8);
        }
    }
    return rc;
}

// All four trees are built in one committed transaction; the rectangle tree gets 600 items, the
// others 800. Insert results are not checked here.
void make_base(Store2_pager& pager, const std::string& path) {
    Gist_store_pages pages(pager);
    const std::uint32_t db = pager.create_db(path, page_size);
    Store2_pager::Txn_scope txn(pager);
    for (const Tree& t : trees) {
        gist_index_t tree(pages);
        tree.set_db(db);
        tree.create("", t.root, t.ext);
        insert_items(tree, t.root, 0, t.root == 2 ? 600 : 800);
    }
    txn.commit();
}

// Built once, on the first call, which LLVMFuzzerInitialize makes before any input.
fuzz_store::Fuzz_database& database() {
    static fuzz_store::Fuzz_database made(make_base);
    return made;
}

// k is passed to fetch_init and is non-zero only for the nearest query. Fetching goes on until end
// of data or the first error, and release_pages runs after either, so the cursor's pages are given
// back even when a damaged node stops the fetch.
void run_query(gist_index_t& tree, const gist_query_t& query, int k) {
    gist_cursor_t cursor;
    int rc = tree.fetch_init(cursor, &query, k, 0);
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
    int klen = 0;
    int dlen = 0;
    for (bool eof = false; rc == RCOK && !eof;)
        rc = tree.fetch_buf(cursor, key, klen, data, dlen, eof);
    tree.release_pages(cursor);
}

void search(gist_index_t& tree, std::uint32_t root) {
    if (root == 2 || root == 5) {
        const rt_rect area{3, 9, 2, 12};
        const rt_point at{5, 5};
        for (int op : {rt_query_t::overlap, rt_query_t::contain, rt_query_t::within, rt_query_t::equal})
            run_query(tree, rt_query_t(op, area), 0);
        run_query(tree, rt_query_t(rt_query_t::nearest, at), 5);
        run_query(tree, rt_query_t(rt_query_t::every), 0);
        return;
    }
    // The bounds are the keys of items 10 and 500 from make_base, e.g. 10000030 for the 64-bit
    // tree, so the range queries reach stored entries.
    const std::string low = word(10);
    const std::string high = word(500);
    const std::int64_t small = 1000003 * 10;
    const std::int64_t large = std::int64_t(1000003) * 600;
    const bool words = root == 4;
    const void* first = words ? static_cast<const void*>(low.c_str()) : &small;
    const void* second = words ? static_cast<const void*>(high.c_str()) : &large;
    const int first_len = words ? int(low.size()) : 8;
    const int second_len = words ? int(high.size()) : 8;
    run_query(tree, bt_query_t(bt_query_t::between, first, first_len, second, second_len), 0);
    run_query(tree, bt_query_t(bt_query_t::less, first, first_len), 0);
    run_query(tree, bt_query_t(bt_query_t::greater_equal, second, second_len), 0);
    run_query(tree, bt_query_t(bt_query_t::every), 0);
}

// Inserts items 5000 to 5002, then removes the entries near the grid origin (rectangle and point
// trees) or item 20's key, all in one committed transaction.
void update(Store2_pager& pager, gist_index_t& tree, std::uint32_t root) {
    Store2_pager::Txn_scope txn(pager);
    insert_items(tree, root, 5000, 3);
    if (root == 2 || root == 5) {
        tree.remove(rt_query_t(rt_query_t::overlap, rt_rect{0, 2, 0, 2}));
    } else {
        const std::int64_t key = 1000003 * 20;
        const std::string w = word(20);
        tree.remove(root == 4 ? bt_query_t(bt_query_t::equal, w.c_str(), int(w.size()))
                              : bt_query_t(bt_query_t::equal, &key, 8));
    }
    txn.commit();
}

// A fresh pager opens the loaded files for each input. Search, check and shape run in that order
// on the damaged tree, and the update comes last, only when asked for.
void exercise(const Tree& t, bool with_update) {
    // The check report goes to a sink opened once for the whole run.
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    Store2_pager pager(database().folder, database().files);
    Gist_store_pages pages(pager);
    const std::uint32_t db = pager.open_db(database().path, true);
    gist_index_t tree(pages);
    tree.set_db(db);
    tree.open("", t.root, t.ext);
    search(tree, t.root);
    gist_check_table_t table;
    table.out = sink;
    tree.check(table);
    std::vector<gist_level_shape_t> levels;
    tree.shape(levels);
    if (with_update)
        update(pager, tree, t.root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    database();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    // Each input starts from a copy of the base image, so edits never build up across inputs.
    std::vector<std::uint8_t> image = database().base();
    fuzz_store::apply_edits(image, data + 1, size - 1);
    // Unless bit 3 is set, checksums are set again with the base image passed along, so the edited
    // node bytes reach the tree code.
    if (!(flags & 8))
        fuzz_store::fix_checksums(image, page_size, page_size, &database().base());
    database().load(std::move(image));
    fuzz_store::Fuzz_database::run([&] { exercise(trees[flags & 3], (flags & 4) != 0); });
    return 0;
}
