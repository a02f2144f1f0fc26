#pragma once
// One search over a search tree (gist_cursor_t) and the cursor extensions
// that decide its visiting order: depth-first stack, prioritised queue, and
// a switch between two kinds.
//
// A cursor is idle (no state, k and io 0), active after fetch_init (holding
// its cursor extension's state: pending node and item entries), and idle
// again when the search reports its end or the cursor is destroyed. The pages
// a search pins belong to its cursor: they stay pinned, and every key and
// data pointer the search handed out stays valid, until the cursor's pins are
// released (gist_index_t::release_pages) or the cursor is destroyed. A cursor
// is used by one thread at a time; the cursor extensions are shared,
// stateless and registered by id.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "navcore_gist_entries.h"
#include "navcore_gist_node.h"
#include "navcore_gist_types.h"

namespace navcore {

class Gist_pages;
class gist_ext_t;
class gist_query_t;
class gist_cursorext_t;

// Per-search state of a cursor extension.
class gist_cursor_state_t {
public:
    gist_cursor_state_t() = default;
    gist_cursor_state_t(const gist_cursor_state_t&) = delete;
    gist_cursor_state_t& operator=(const gist_cursor_state_t&) = delete;
    gist_cursor_state_t(gist_cursor_state_t&&) = delete;
    gist_cursor_state_t& operator=(gist_cursor_state_t&&) = delete;
    virtual ~gist_cursor_state_t() = default;
};

// The pins one search (or one update) holds, released together.
class gist_pin_list_t {
public:
    explicit gist_pin_list_t(Gist_pages* pages = nullptr) : pages_(pages) {}
    gist_pin_list_t(const gist_pin_list_t&) = delete;
    gist_pin_list_t& operator=(const gist_pin_list_t&) = delete;
    gist_pin_list_t(gist_pin_list_t&&) = delete;
    gist_pin_list_t& operator=(gist_pin_list_t&&) = delete;
    ~gist_pin_list_t() { release(); }

    // Pins through pages (switching to it after releasing what the list held
    // through other pages); nullptr when the page cannot be had. check_mark
    // gets the page's check mark (Gist_pages::pin_checked).
    std::uint8_t* pin(Gist_pages& pages, std::uint32_t db, std::uint32_t page_index, bool write,
                      std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark);
    // Returns every page, in pin order, and empties the list.
    void release();
    int size() const { return int(pins_.size()); }

private:
    struct Pin {
        std::uint32_t db;
        std::uint32_t page_index;
        bool write;
    };
    Gist_pages* pages_;
    std::vector<Pin> pins_;
};

class gist_cursor_t {
public:
    gist_cursor_t() = default;
    gist_cursor_t(const gist_cursor_t&) = delete;
    gist_cursor_t& operator=(const gist_cursor_t&) = delete;
    gist_cursor_t(gist_cursor_t&&) = delete;
    gist_cursor_t& operator=(gist_cursor_t&&) = delete;
    // Resets a search still running, then releases the cursor's pins.
    ~gist_cursor_t();

    // Ends the search: k and io 0, then the cursor extension's reset.
    void reset();
    bool active() const { return state || state2; }
    // Keeps a block handed out with an item until the pins are released.
    const std::uint8_t* hold(std::unique_ptr<std::uint8_t[]> block);
    // Releases pins and held blocks: the pointers handed out become invalid.
    // A search still running is ended first, since its pending items point
    // into the pinned pages.
    void release_pages();

    int k = 0;   // results still allowed
    int io = 0;  // node visits still allowed
    const gist_query_t* query = nullptr;
    const gist_ext_t* ext = nullptr;
    const gist_cursorext_t* cext = nullptr;
    std::unique_ptr<gist_cursor_state_t> state;
    std::unique_ptr<gist_cursor_state_t> state2;
    std::uint32_t db = 0;         // database the search reads
    std::uint32_t item_leaf = 0;  // leaf and entry index of the last item handed out
    int item_index = 0;
    gist_pin_list_t pins;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
};

// Base of the cursor extensions; the constructor registers the instance at
// its id, the destructor removes it.
class gist_cursorext_t {
public:
    static constexpr int max_ids = 16;

    explicit gist_cursorext_t(int id);
    gist_cursorext_t(const gist_cursorext_t&) = delete;
    gist_cursorext_t& operator=(const gist_cursorext_t&) = delete;
    gist_cursorext_t(gist_cursorext_t&&) = delete;
    gist_cursorext_t& operator=(gist_cursorext_t&&) = delete;
    virtual ~gist_cursorext_t();

    int id() const { return id_; }
    static const gist_cursorext_t* by_id(int id);

    // False: depth-first entries (the fetch loop cuts a leaf's matches to k).
    virtual bool may_buffer() const = 0;
    virtual int reset(gist_cursor_t& cursor) const = 0;
    virtual int init(gist_cursor_t& cursor, std::uint32_t root) const = 0;
    virtual int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                       const int* matches) const = 0;
    // RC_EOF when nothing more may come.
    virtual int next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const = 0;

private:
    int id_;
};

// The entry a matching entry of a node becomes: an item in a leaf, a node
// entry for the child in an inner node. RC_NO_CHILD for an index outside the
// node or an inner entry without child.
int gist_standard_entry(const gist_cursor_t& cursor, const gist_node_t& node, int index,
                        gist_cursor_entry_t& entry);

class gist_stack_cursorext_t : public gist_cursorext_t {
public:
    using gist_cursorext_t::gist_cursorext_t;
    bool may_buffer() const override { return false; }
    int reset(gist_cursor_t& cursor) const override;
    int init(gist_cursor_t& cursor, std::uint32_t root) const override;
    int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
               const int* matches) const override;
    int next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const override;
};

// The depth-first kind, registered as id 0.
extern const gist_stack_cursorext_t gist_stack_cursorext;

// Queue of prioritised entries with four hooks. Kinds override prioritise
// and push; the init hook runs after init and after reset (telling them apart
// by whether the cursor still has its state); the end hook is asked for a
// last entry when the queue is empty, or shown each entry taken after the
// node budget is spent.
class gist_queue_set_cursorext_t : public gist_cursorext_t {
public:
    using gist_cursorext_t::gist_cursorext_t;
    bool may_buffer() const override { return true; }
    int reset(gist_cursor_t& cursor) const override;
    int init(gist_cursor_t& cursor, std::uint32_t root) const override;
    int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
               const int* matches) const override;
    int next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const override;

    static gist_entry_queue_t& queue(gist_cursor_t& cursor);

protected:
    virtual int init_hook(gist_cursor_t& cursor) const;
    virtual int prioritise(gist_cursor_t& cursor, const gist_node_t& node, int count,
                           const int* matches, double* priorities) const;
    virtual int push(gist_cursor_t& cursor, const gist_node_t& node, int count,
                     const int* matches, const double* priorities) const;
    virtual int end_hook(gist_cursor_t& cursor, gist_cursor_entry_t& entry,
                         bool queue_empty) const;
};

// Queue kind that prioritises and pushes entry by entry; the defaults give
// every entry priority 1.0 and push it as its standard entry.
class gist_queue_cursorext_t : public gist_queue_set_cursorext_t {
public:
    using gist_queue_set_cursorext_t::gist_queue_set_cursorext_t;
    int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
               const int* matches) const override;

protected:
    virtual int entry_priority(gist_cursor_t& cursor, const gist_node_t& node, int index,
                               const gist_vec_t& key, double& priority) const;
    virtual int entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                           const gist_vec_t& key, double priority) const;
};

// The cursor-extension fields of one sub-search of a switch.
struct gist_switch_record_t {
    const gist_cursorext_t* cext = nullptr;
    std::unique_ptr<gist_cursor_state_t> state;
    std::unique_ptr<gist_cursor_state_t> state2;
};

// Runs the first sub-extension until the predicate, asked after each update,
// says to switch; the second then runs its own traversal to the end. Both
// start from the root.
class gist_switch_cursorext_t : public gist_cursorext_t {
public:
    using predicate_t = bool (*)(const gist_cursor_t& cursor, const gist_switch_record_t& saved);

    // The sub-extensions are looked up by id now.
    gist_switch_cursorext_t(int id, predicate_t predicate, int first_id, int second_id);
    bool may_buffer() const override { return true; }
    int reset(gist_cursor_t& cursor) const override;
    int init(gist_cursor_t& cursor, std::uint32_t root) const override;
    int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
               const int* matches) const override;
    int next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const override;

private:
    predicate_t predicate_;
    const gist_cursorext_t* sub_[2];
};

}  // namespace navcore
