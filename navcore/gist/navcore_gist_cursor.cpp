/*
 * Implements the pin list, the cursor's lifecycle, the registry of cursor extensions and the three
 * traversal orders. A search calls its extension's init with the root, then alternates next, which
 * hands out pending node or item entries while the k and io budgets last, and update, which turns
 * a visited node's matching indices into pending entries. The stack kind keeps entries
 * depth-first, and the queue kinds serve the lowest priority first through overridable hooks. The
 * switch kind keeps two sub-searches' fields in records and swaps one into the cursor around each
 * delegated call.
 */
#include "navcore_gist_cursor.h"

#include "navcore_gist_ext.h"
#include "navcore_gist_pages.h"

namespace navcore {

namespace {

// Zero-filled as a static, so any id whose extension is not constructed, or has been destroyed,
// reads as nullptr.
const gist_cursorext_t* cursorext_table[gist_cursorext_t::max_ids];

class Stack_state : public gist_cursor_state_t {
public:
    gist_entry_stack_t stack;
};

class Queue_state : public gist_cursor_state_t {
public:
    gist_entry_queue_t queue;
};

class Switch_state : public gist_cursor_state_t {
public:
    int current = 0;
    gist_switch_record_t records[2];
};

// Precondition: state is non-null and was made by gist_stack_cursorext_t::init; the static_cast
// does not check this.
gist_entry_stack_t& stack_of(gist_cursor_t& cursor)
{
    return static_cast<Stack_state&>(*cursor.state).stack;
}

gist_cursor_entry_t node_entry(std::uint32_t ref, int level)
{
    gist_cursor_entry_t entry;
    entry.kind = gist_entry_node;
    entry.ref = ref;
    entry.level = level;
    return entry;
}

// Moves a sub-search's fields into the cursor (and back again by a second swap).
void swap_in(gist_cursor_t& cursor, gist_switch_record_t& record)
{
    std::swap(cursor.state, record.state);
    std::swap(cursor.state2, record.state2);
    // While a sub-extension runs, the switch's own pointer is parked in the record, so anything
    // that reads cursor.cext meanwhile sees the sub-extension.
    const gist_cursorext_t* own = cursor.cext;
    cursor.cext = record.cext;
    record.cext = own;
}

}  // namespace

// Its constructor enters it into cursorext_table slot 0.
const gist_stack_cursorext_t gist_stack_cursorext(0);

// ---- pins and cursor ----

std::uint8_t* gist_pin_list_t::pin(Gist_pages& pages, std::uint32_t db, std::uint32_t page_index,
                                   bool write, std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark)
{
    // A Pin stores no pages object and release unpins through pages_, so pins taken through the
    // old pages must be returned before pages_ changes.
    if (pages_ != &pages) {
        release();
        pages_ = &pages;
    }
    std::uint8_t* bytes = pages.pin_checked(db, page_index, write, size, check_mark);
    // A failed pin is not recorded, so release never unpins it.
    if (!bytes)
        return nullptr;
    // Room for the pins of a typical search, taken in one go.
    if (pins_.empty())
        pins_.reserve(16);
    pins_.push_back(Pin{db, page_index, write});
    return bytes;
}

void gist_pin_list_t::release()
{
    for (const Pin& p : pins_)
        pages_->unpin(p.db, p.page_index, p.write);
    pins_.clear();
}

gist_cursor_t::~gist_cursor_t()
{
    if (active())
        reset();
}

void gist_cursor_t::reset()
{
    // Once k is 0, next on the stack and queue kinds returns RC_EOF.
    k = 0;
    io = 0;
    // The extension's reset runs while state and state2 are still set, so a switch can reset its
    // sub-searches. Both are cleared afterwards whatever it did, which makes active() false; cext
    // itself is kept.
    if (cext)
        cext->reset(*this);
    state.reset();
    state2.reset();
}

const std::uint8_t* gist_cursor_t::hold(std::unique_ptr<std::uint8_t[]> block)
{
    // The returned pointer stays valid as the vector grows, because only the unique_ptrs move, not
    // the arrays they own.
    blocks.push_back(std::move(block));
    return blocks.back().get();
}

void gist_cursor_t::release_pages()
{
    if (active())
        reset();
    pins.release();
    blocks.clear();
}

// ---- cursor extensions ----

gist_cursorext_t::gist_cursorext_t(int id) : id_(id)
{
    // An id outside 0..max_ids-1 is never registered. A second instance with the same id replaces
    // the first in the table.
    if (id >= 0 && id < max_ids)
        cursorext_table[id] = this;
}

gist_cursorext_t::~gist_cursorext_t()
{
    // The slot is cleared only while it still names this instance, so destroying a replaced
    // instance leaves its successor registered.
    if (id_ >= 0 && id_ < max_ids && cursorext_table[id_] == this)
        cursorext_table[id_] = nullptr;
}

const gist_cursorext_t* gist_cursorext_t::by_id(int id)
{
    return id >= 0 && id < max_ids ? cursorext_table[id] : nullptr;
}

int gist_standard_entry(const gist_cursor_t& cursor, const gist_node_t& node, int index,
                        gist_cursor_entry_t& entry)
{
    if (index < 0 || index >= node.entry_count())
        return RC_NO_CHILD;
    if (!node.is_leaf()) {
        const std::uint32_t child = node.child(index);
        // A child reference of 0 counts as no child.
        if (child == 0)
            return RC_NO_CHILD;
        // Children sit one level lower: an entry of a level-2 node becomes a node entry with level
        // 1.
        entry = node_entry(child, node.level() - 1);
        return RCOK;
    }
    const gist_vec_t key = cursor.ext->get_key(node, index);
    // Resetting to defaults leaves level at 0 for an item.
    entry = gist_cursor_entry_t();
    entry.kind = gist_entry_item;
    // For an item, ref names the leaf that holds it.
    entry.ref = node.ref;
    entry.key = key.piece(0);
    entry.klen = key.size();
    entry.data = node.data(index);
    entry.dlen = node.data_len(index);
    entry.index = index;
    return RCOK;
}

int gist_stack_cursorext_t::reset(gist_cursor_t& cursor) const
{
    cursor.state.reset();
    return RCOK;
}

int gist_stack_cursorext_t::init(gist_cursor_t& cursor, std::uint32_t root) const
{
    std::unique_ptr<Stack_state> s(new Stack_state);
    // Level 0 on the root entry means any level is accepted.
    s->stack.push(node_entry(root, 0));
    cursor.state = std::move(s);
    return RCOK;
}

int gist_stack_cursorext_t::update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                   const int* matches) const
{
    gist_entry_stack_t& stack = stack_of(cursor);
    // Matches are pushed last first, so they pop in the order search gave them. For matches
    // {4,7,9} the pushes are 9, 7, 4, and next pops 4 first. On failure, the entries already
    // pushed stay on the stack.
    for (int i = count - 1; i >= 0; --i) {
        gist_cursor_entry_t entry;
        const int rc = gist_standard_entry(cursor, node, matches[i], entry);
        if (rc != RCOK)
            return rc;
        if (!stack.push(entry))
            return RC_NO_ROOM;
    }
    return RCOK;
}

int gist_stack_cursorext_t::next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const
{
    // The search ends when k is spent, there is no state, or the stack is empty.
    if (cursor.k <= 0 || !cursor.state || !stack_of(cursor).pop(entry))
        return RC_EOF;
    if (entry.kind == gist_entry_node) {
        // A popped node entry with no io left is dropped and ends the search. Items are charged to
        // k instead.
        if (cursor.io <= 0)
            return RC_EOF;
        --cursor.io;
    } else {
        --cursor.k;
    }
    return RCOK;
}

gist_entry_queue_t& gist_queue_set_cursorext_t::queue(gist_cursor_t& cursor)
{
    return static_cast<Queue_state&>(*cursor.state).queue;
}

int gist_queue_set_cursorext_t::reset(gist_cursor_t& cursor) const
{
    // The state is dropped before init_hook runs, so the hook sees a cursor without state.
    cursor.state.reset();
    return init_hook(cursor);
}

int gist_queue_set_cursorext_t::init(gist_cursor_t& cursor, std::uint32_t root) const
{
    std::unique_ptr<Queue_state> s(new Queue_state);
    // The root is queued at priority 0.0.
    s->queue.push(node_entry(root, 0), 0.0);
    cursor.state = std::move(s);
    return init_hook(cursor);
}

int gist_queue_set_cursorext_t::update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                       const int* matches) const
{
    // count must not exceed gist_max_entries. With the default prioritise and push, update queues
    // nothing.
    double priorities[gist_max_entries];
    const int rc = prioritise(cursor, node, count, matches, priorities);
    return rc != RCOK ? rc : push(cursor, node, count, matches, priorities);
}

int gist_queue_set_cursorext_t::next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const
{
    if (cursor.k <= 0 || !cursor.state)
        return RC_EOF;
    gist_entry_queue_t& q = queue(cursor);
    for (;;) {
        // With the queue empty, the end hook may supply one last entry. Only an item is returned,
        // charged to k; the default end hook gives RC_EOF.
        if (q.empty()) {
            entry = gist_cursor_entry_t();
            const int rc = end_hook(cursor, entry, true);
            if (rc != RCOK)
                return rc;
            if (entry.kind != gist_entry_item)
                return RC_EOF;
            --cursor.k;
            return RCOK;
        }
        q.pop(entry);
        if (cursor.io > 0) {
            // Items cost one of k, and node entries one of io.
            --(entry.kind == gist_entry_item ? cursor.k : cursor.io);
            return RCOK;
        }
        // Once io is spent, each popped entry goes through the end hook. Items are still returned,
        // and anything else is discarded while the loop pops again, until the queue drains.
        const int rc = end_hook(cursor, entry, false);
        if (rc != RCOK)
            return rc;
        if (entry.kind == gist_entry_item) {
            --cursor.k;
            return RCOK;
        }
    }
}

int gist_queue_set_cursorext_t::init_hook(gist_cursor_t&) const { return RCOK; }

int gist_queue_set_cursorext_t::prioritise(gist_cursor_t&, const gist_node_t&, int, const int*,
                                           double*) const
{
    return RCOK;
}

int gist_queue_set_cursorext_t::push(gist_cursor_t&, const gist_node_t&, int, const int*,
                                     const double*) const
{
    return RCOK;
}

int gist_queue_set_cursorext_t::end_hook(gist_cursor_t&, gist_cursor_entry_t&,
                                         bool queue_empty) const
{
    return queue_empty ? RC_EOF : RCOK;
}

int gist_queue_cursorext_t::update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                   const int* matches) const
{
    // Works one match at a time and stops at the first failing one; entries already queued stay
    // queued.
    for (int i = 0; i < count; ++i) {
        const int index = matches[i];
        if (index < 0 || index >= node.entry_count())
            return RC_NO_CHILD;
        const gist_vec_t key = cursor.ext->get_key(node, index);
        double priority = 0;
        int rc = entry_priority(cursor, node, index, key, priority);
        if (rc == RCOK)
            rc = entry_push(cursor, node, index, key, priority);
        if (rc != RCOK)
            return rc;
    }
    return RCOK;
}

int gist_queue_cursorext_t::entry_priority(gist_cursor_t&, const gist_node_t&, int,
                                           const gist_vec_t&, double& priority) const
{
    // Every entry gets the same priority, so the order among them rests on the heap's tie
    // handling.
    priority = 1.0;
    return RCOK;
}

int gist_queue_cursorext_t::entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                                       const gist_vec_t&, double priority) const
{
    gist_cursor_entry_t entry;
    const int rc = gist_standard_entry(cursor, node, index, entry);
    if (rc == RCOK)
        queue(cursor).push(entry, priority);
    return rc;
}

// The sub-extensions must already be registered when this constructor runs; otherwise sub_ holds
// nullptr.
gist_switch_cursorext_t::gist_switch_cursorext_t(int id, predicate_t predicate, int first_id,
                                                 int second_id)
    : gist_cursorext_t(id), predicate_(predicate), sub_{by_id(first_id), by_id(second_id)}
{
}

int gist_switch_cursorext_t::init(gist_cursor_t& cursor, std::uint32_t root) const
{
    std::unique_ptr<Switch_state> s(new Switch_state);
    int rc = RCOK;
    // Both sub-searches start from the same root, one after the other, and the loop stops at the
    // first failure. state2 is stored even then, so that reset can clean up both records.
    for (int i = 0; i < 2 && rc == RCOK; ++i) {
        gist_switch_record_t& record = s->records[i];
        record.cext = sub_[i];
        swap_in(cursor, record);
        // A missing sub-extension makes init fail with RC_EOF.
        rc = cursor.cext ? cursor.cext->init(cursor, root) : RC_EOF;
        swap_in(cursor, record);
    }
    cursor.state2 = std::move(s);
    return rc;
}

int gist_switch_cursorext_t::update(gist_cursor_t& cursor, const gist_node_t& node, int count,
                                    const int* matches) const
{
    // Moving the switch's state out of state2 keeps it owned by own, not by the record it
    // contains, while the sub-search's fields sit in the cursor. The k and io budgets are not
    // swapped, so both sub-searches draw on the same counts.
    std::unique_ptr<gist_cursor_state_t> own = std::move(cursor.state2);
    auto& s = static_cast<Switch_state&>(*own);
    gist_switch_record_t& record = s.records[s.current];
    swap_in(cursor, record);
    const int rc = cursor.cext->update(cursor, node, count, matches);
    swap_in(cursor, record);
    cursor.state2 = std::move(own);
    // The predicate sees the first sub-search's saved fields in record. Once current becomes 1, it
    // never returns to 0.
    if (s.current == 0 && predicate_(cursor, record))
        s.current = 1;
    return rc;
}

int gist_switch_cursorext_t::next(gist_cursor_t& cursor, gist_cursor_entry_t& entry) const
{
    if (!cursor.state2)
        return RC_EOF;
    std::unique_ptr<gist_cursor_state_t> own = std::move(cursor.state2);
    auto& s = static_cast<Switch_state&>(*own);
    gist_switch_record_t& record = s.records[s.current];
    swap_in(cursor, record);
    const int rc = cursor.cext->next(cursor, entry);
    swap_in(cursor, record);
    cursor.state2 = std::move(own);
    return rc;
}

int gist_switch_cursorext_t::reset(gist_cursor_t& cursor) const
{
    // own is destroyed on return, freeing both records. A record without cext is skipped.
    std::unique_ptr<gist_cursor_state_t> own = std::move(cursor.state2);
    int rc = RCOK;
    if (own) {
        auto& s = static_cast<Switch_state&>(*own);
        for (int i = 0; i < 2 && rc == RCOK; ++i) {
            gist_switch_record_t& record = s.records[i];
            if (!record.cext)
                continue;
            swap_in(cursor, record);
            rc = cursor.cext->reset(cursor);
            swap_in(cursor, record);
        }
    }
    cursor.state.reset();
    return rc;
}

}  // namespace navcore
