#pragma once
// A search tree opened at a fixed root page of a database (gist_index_t):
// searches through cursors, and the updates that change the tree (create,
// insert with splits, remove, bulk load, consistency check).
//
// States: closed (constructed, or after close) and open (after open or
// create, with its extension and root). Searches keep no state in the index:
// each cursor holds its own position and its own page pins, so several
// cursors may search one index on different threads at once. The database
// slot is atomic and read by each search when it starts. Updates run on one
// thread at a time, inside the calling thread's current transaction of the
// pages; they rely on the pages' exclusive locks against concurrent readers.
// Every node read from a page is validated (layout, keys, level, references)
// before use, the layout and keys once per filling of the page's buffer (its
// check mark); a page too small for a node or a bad node ends the operation
// with RC_PAGE_TOO_SMALL or RC_BAD_NODE after a log line naming the database,
// the page and the fault.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "navcore_gist_cursor.h"
#include "navcore_gist_ext.h"
#include "navcore_gist_node.h"
#include "navcore_gist_types.h"

namespace navcore {

class Gist_pages;

// Bulk-load stream: gives one item (RCOK), asks that the next item begin a
// new node (RC_START_NODE), ends (RC_EOF) or fails (any other code). Key and
// data buffers hold gist_max_key bytes; child is the item's child reference
// when the item belongs in an inner node (its data then stays empty).
using gist_stream_t = int (*)(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen,
                              std::uint32_t& child, void* arg);
// Called by build each time a node is full, with the items loaded so far.
using gist_progress_t = void (*)(long items, void* arg);

// What check_subtree found: the parent of every child seen, the number of
// problems reported, and where the report lines go.
struct gist_check_table_t {
    std::unordered_map<std::uint32_t, std::uint32_t> parents;
    int problems = 0;
    std::FILE* out = stderr;
};

// Nodes, entries and used bytes of one level of a tree. A node that more
// than one entry above refers to is counted once; the further references
// are counted as shared (damage: a tree is no graph).
struct gist_level_shape_t {
    int level = 0;
    long nodes = 0;
    long entries = 0;
    long used_bytes = 0;  // of the data area, gist_node_area per node
    long shared = 0;
};

class gist_index_t {
public:
    // Over the engine environment's pager.
    gist_index_t();
    explicit gist_index_t(Gist_pages& pages);
    gist_index_t(const gist_index_t&) = delete;
    gist_index_t& operator=(const gist_index_t&) = delete;
    gist_index_t(gist_index_t&&) = delete;
    gist_index_t& operator=(gist_index_t&&) = delete;
    ~gist_index_t();

    // The name is not used. ext, when given, becomes the extension; root is a
    // page index or an external page reference.
    int open(const char* name, std::uint32_t root, const gist_ext_t* ext);
    void close();
    bool is_open() const { return open_; }
    const gist_ext_t* ext() const { return ext_; }
    std::uint32_t root() const { return root_; }
    Gist_pages& pages() const { return pages_; }
    // The database whose pages later searches and updates use (0: the
    // calling thread's current database).
    void set_db(std::uint32_t db) { db_.store(db, std::memory_order_relaxed); }
    std::uint32_t db() const { return db_.load(std::memory_order_relaxed); }

    // Starts a search; k and io not positive mean no limit.
    int fetch_init(gist_cursor_t& cursor, const gist_query_t* query, int k, int io);
    // The next item as pointers into pinned pages (valid until the cursor's
    // pins are released); eof set at the end, which resets the cursor.
    int fetch_buf(gist_cursor_t& cursor, const std::uint8_t*& key, int& klen,
                  const std::uint8_t*& data, int& dlen, bool& eof);
    // The next item copied into the caller's buffers: klen and dlen give
    // their sizes and get the item's lengths; RC_NO_ROOM (the item is
    // consumed, nothing copied) when it does not fit.
    int fetch(gist_cursor_t& cursor, void* key, int& klen, void* data, int& dlen, bool& eof);
    // Unpins the pages this cursor's searches pinned (ending a search still
    // running); the pointers they handed out become invalid. Pins of other
    // cursors are untouched.
    void release_pages(gist_cursor_t& cursor) { cursor.release_pages(); }

    // Updates, in the calling thread's current transaction.
    int create(const char* name, std::uint32_t root, const gist_ext_t* ext);
    int insert(const void* key, int klen, const void* data, int dlen);
    // Removes every item the query matches.
    int remove(const gist_query_t& query);
    // Loads one level of new nodes from a stream: nodes get filled up to the
    // fill factor (a value in (0, 1]); made, when given, receives the
    // reference of every node in order; last keeps the last node's handle.
    int build(gist_stream_t stream, void* arg, float fill_factor, int level, std::uint32_t root,
              gist_progress_t progress, int& node_count, gist_node_t& last,
              std::vector<std::uint32_t>* made = nullptr);
    // Builds a whole tree at the index's root from a stream of leaf items in
    // the order the extension keeps them (ascending for B-trees, spatially
    // grouped for R-trees); the index must be open.
    int bulk_load(gist_stream_t stream, void* arg, float fill_factor, gist_progress_t progress);
    // Checks the subtree at ref: entries outside the bounding predicate,
    // entries the extension's check_entries rejects, and children referenced
    // twice, are reported to table.out and counted.
    int check_subtree(std::uint32_t ref, const gist_vec_t& bp, std::uint32_t parent, int index,
                      gist_check_table_t& table, int level = 0);
    // check_subtree from the root.
    int check(gist_check_table_t& table);
    // Per level, from the root down (levels[0] is the root's level).
    int shape(std::vector<gist_level_shape_t>& levels);
    // True when the root cannot be read or holds no entries.
    bool is_empty();

private:
    class Path;

    // Pins and validates the node at ref; level > 0 is the level it must
    // have. A bad node gives RC_BAD_NODE and, when asked, its fault.
    int locate_page(gist_pin_list_t& pins, std::uint32_t db, gist_node_t& node, std::uint32_t ref,
                    bool write, int level, gist_node_fault_t* fault_out = nullptr);
    int new_node(gist_pin_list_t& pins, std::uint32_t db, std::uint32_t page_index, int level,
                 std::uint32_t root, gist_node_t& node);
    // Stream over the nodes of one finished level, for the level above it.
    static int level_stream(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen,
                            std::uint32_t& child, void* arg);
    int locate_leaf(gist_pin_list_t& pins, Path& path, const gist_vec_t& key,
                    const gist_vec_t& data);
    void path_bp(const Path& path, int depth, gist_key_buf_t& bp) const;
    int split_node(gist_pin_list_t& pins, Path& path, int depth, const int* right, int count,
                   const gist_key_buf_t& left_bp, const gist_key_buf_t& right_bp,
                   gist_node_t& right_node);
    int move_entries(gist_node_t& from, gist_node_t& to, const int* indices, int count);
    int update_parent(gist_pin_list_t& pins, Path& path, int depth, const gist_vec_t& p,
                      const gist_vec_t& q, std::uint32_t sibling);
    int place_new(gist_node_t& left, gist_node_t& right, const gist_new_entry_t& entry,
                  std::uint32_t child);
    int remove_from_leaf(gist_pin_list_t& pins, std::uint32_t db, std::uint32_t leaf,
                         std::vector<int>& indices);
    int fetch_next(gist_cursor_t& cursor, gist_cursor_entry_t& entry, bool& eof);
    int shape_subtree(std::uint32_t ref, int level, std::vector<gist_level_shape_t>& levels,
                      std::unordered_set<std::uint32_t>& seen);

    std::unique_ptr<Gist_pages> owned_pages_;
    Gist_pages& pages_;
    const gist_ext_t* ext_ = nullptr;
    bool open_ = false;
    std::atomic<std::uint32_t> db_{0};
    std::uint32_t root_ = 0;  // converted external reference
};

}  // namespace navcore
