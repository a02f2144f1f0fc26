#pragma once
// The extension interface of the search-tree engine: an extension object
// interprets the keys of one kind of tree (ordered B-tree keys, R-tree points
// and rectangles). The engine calls it to search, place, split and check
// entries; it never looks at key bytes itself. Extension objects are
// process-wide constants registered by id; they hold no mutable state, so
// any number of threads may use one at once.

#include <cstdint>

#include "navcore_gist_node.h"
#include "navcore_gist_types.h"

namespace navcore {

class gist_cursorext_t;

// Search predicate; the extensions define the concrete queries. A query is
// owned by the code that runs the search and outlives the cursor.
class gist_query_t {
public:
    gist_query_t() = default;
    gist_query_t(const gist_query_t&) = delete;
    gist_query_t& operator=(const gist_query_t&) = delete;
    gist_query_t(gist_query_t&&) = delete;
    gist_query_t& operator=(gist_query_t&&) = delete;
    virtual ~gist_query_t() = default;
};

// An entry about to enter a node during a split: key and (in a leaf) data;
// an empty key means there is none. pick_split sets goes_right.
struct gist_new_entry_t {
    gist_vec_t key;
    gist_vec_t data;
    bool goes_right = false;
};

class gist_ext_t {
public:
    static constexpr int max_ids = 8;

    // Enters the object into the process-wide table at id.
    gist_ext_t(int id, const char* name);
    gist_ext_t(const gist_ext_t&) = delete;
    gist_ext_t& operator=(const gist_ext_t&) = delete;
    gist_ext_t(gist_ext_t&&) = delete;
    gist_ext_t& operator=(gist_ext_t&&) = delete;
    virtual ~gist_ext_t();

    int id() const { return id_; }
    const char* name() const { return name_; }
    // The registered extension with that id, or nullptr.
    static const gist_ext_t* by_id(int id);

    // Adds one entry (empty data: the child reference becomes the data).
    virtual int insert(gist_node_t& node, const gist_vec_t& key, const gist_vec_t& data,
                       std::uint32_t child) const = 0;
    // Removes the entries with the given indices.
    virtual int remove(gist_node_t& node, const int* indices, int count) const = 0;
    // Replaces the key of an inner entry; index may move.
    virtual int update_key(gist_node_t& node, int& index, const gist_vec_t& key) const = 0;
    // The inner entry whose subtree receives (key, data); always a valid index
    // of a node with entries.
    virtual int find_min_penalty(const gist_node_t& node, const gist_vec_t& key,
                                 const gist_vec_t& data) const = 0;
    // The matching entries, in the order the cursor shall see them; indices
    // holds room for gist_max_entries.
    virtual int search(const gist_node_t& node, const gist_query_t& query, int* indices) const = 0;
    // The entry's key, pointing into the node page.
    virtual gist_vec_t get_key(const gist_node_t& node, int index) const;
    // Divides the node's entries and the new ones: right gets the indices of
    // the entries that move to the new right node, the new entries their flag;
    // left_bp and right_bp the bounding predicates of the two nodes.
    virtual void pick_split(const gist_node_t& node, int* right, int& count,
                            const gist_vec_t& old_bp, gist_key_buf_t& left_bp,
                            gist_key_buf_t& right_bp, gist_new_entry_t& first,
                            gist_new_entry_t& second) const = 0;
    // Widens the node's bounding predicate bp by the added predicates (or,
    // when bp is not valid, makes it from the node's keys); changed tells
    // whether bp differs from before.
    virtual void union_bp(const gist_node_t& node, gist_key_buf_t& bp, bool bp_valid,
                          const gist_vec_t& added1, const gist_vec_t& added2,
                          bool& changed) const = 0;
    // The cursor extension that orders this query's results.
    virtual const gist_cursorext_t* query_cursor(const gist_query_t& query) const = 0;
    // True when pred lies within the bounding predicate bp of a node of that level.
    virtual bool check(const gist_vec_t& bp, const gist_vec_t& pred, int level) const = 0;

    // Validation of entries read from a page (the layout itself was checked
    // already): the first fault, naming the slot.
    virtual gist_node_fault_t check_node(const gist_node_t& node) const = 0;
    // Validation of an entry handed to an update for a node of that level
    // (inner entries: data empty): nullptr when fine, else what is wrong.
    virtual const char* check_item(const gist_vec_t& key, const gist_vec_t& data,
                                   int level) const = 0;
    // Checks of a node's entries too costly for every read, made by the
    // consistency check (keys in order, coordinates that are numbers): the
    // first fault, naming the slot.
    virtual gist_node_fault_t check_entries(const gist_node_t& node) const;
    // Whether a leaf key fits the tree where it is about to go (the leaf and
    // its bounding predicate bp, empty at the root): nullptr, or what is wrong.
    virtual const char* check_fit(const gist_node_t& leaf, const gist_vec_t& bp,
                                  const gist_vec_t& key) const;
    // Bounding predicate of a finished node for the level above it when a
    // tree is bulk-loaded; leftmost tells that the node is its level's first.
    virtual void bulk_bp(const gist_node_t& node, bool leftmost, gist_key_buf_t& bp) const = 0;
    // A query from its text form, or nullptr (owned by the caller).
    virtual gist_query_t* parse_query(const char* text) const;

private:
    int id_;
    const char* name_;
};

}  // namespace navcore
