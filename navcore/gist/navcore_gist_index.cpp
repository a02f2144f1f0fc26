/*
 * Opens a tree at a root reference, turns references into validated node handles, and runs
 * searches. fetch_init binds a cursor to the extension's query cursor. fetch_next then alternates
 * between that cursor's next() and locate_page plus the extension's search, until an item or the
 * end comes up. fetch_buf and fetch wrap fetch_next: the first hands out pointers into pinned
 * pages, the second copies into the caller's buffers. Every node read here goes through
 * locate_page's checks.
 */
#include "navcore_gist_index.h"

#include <cstring>

#include "navcore_gist_pages.h"
#include "navcore_gist_store_pages.h"
#include "navcore_log.h"
#include "navcore_store_pager.h"

namespace navcore {

namespace {

// Reads bits 4 to 11 of the little-endian 16-bit word at bytes 4 and 5 of the store page header;
// locate_page compares the result with gist_page_tag.
std::uint32_t page_tag(const std::uint8_t* page)
{
    const std::uint32_t word = std::uint32_t(page[4]) | std::uint32_t(page[5]) << 8;
    return (word >> 4) & 0xFFu;
}

}  // namespace

// pages_ refers to the object owned_pages_ holds, which works because owned_pages_ is declared,
// and so initialised, before pages_.
gist_index_t::gist_index_t()
    : owned_pages_(new Gist_store_pages(env_pager())), pages_(*owned_pages_)
{
}

gist_index_t::gist_index_t(Gist_pages& pages) : pages_(pages) {}

gist_index_t::~gist_index_t() { close(); }

// Only records state and reads no page, so a bad root shows up at the first search or update. A
// null ext keeps the extension already set.
int gist_index_t::open(const char*, std::uint32_t root, const gist_ext_t* ext)
{
    if (ext)
        ext_ = ext;
    open_ = true;
    root_ = gist_convert_ref(root);
    return RCOK;
}

void gist_index_t::close() { open_ = false; }

int gist_index_t::locate_page(gist_pin_list_t& pins, std::uint32_t db, gist_node_t& node,
                              std::uint32_t ref, bool write, int level,
                              gist_node_fault_t* fault_out)
{
    // Cleared first so the caller's handle is empty on every failure path.
    node.clear();
    ref = gist_convert_ref(ref);
    std::uint32_t size = 0;
    std::atomic<std::uint32_t>* check_mark = nullptr;
    std::uint8_t* bytes = pins.pin(pages_, db, gist_ref_page(ref), write, size, check_mark);
    if (!bytes)
        return RC_PAGE_UNAVAILABLE;
    if (size < std::uint32_t(gist_node_size)) {
        se_log_warn("gist_index_t::locate_page(): %s: page %u is %u bytes, smaller than a tree "
                    "node (%d bytes)",
                    pages_.describe(db).c_str(), gist_ref_page(ref), size, gist_node_size);
        return RC_PAGE_TOO_SMALL;
    }
    gist_node_t found;
    found.page = bytes;
    found.ref = ref;
    // The layout and the extension's checks hold for the bytes until the
    // pages clear the mark; where they belong in the tree is checked anew.
    const std::uint32_t checked_by_ext = std::uint32_t(ext_->id()) + 1;
    const bool checked = check_mark && check_mark->load(std::memory_order_acquire) == checked_by_ext;
    gist_node_fault_t fault;
    if (!checked && page_tag(bytes) != gist_page_tag)
        fault = {"not a tree node page", -1};
    if (!fault && !checked)
        fault = found.validate();
    if (!fault && found.own_ref() != ref)
        fault = {"own reference does not name its page", -1};
    if (!fault && found.root_ref() != root_)
        fault = {"root reference names another tree", 0};
    // Level 0 skips this check; locate_leaf passes 0 for the root, whose level it does not know in
    // advance.
    if (!fault && level > 0 && found.level() != level)
        fault = {"level does not match its parent", 0};
    if (!fault && !checked)
        fault = ext_->check_node(found);
    // Only read pins set the mark, since bytes pinned for writing may still change before they are
    // released.
    if (!fault && !checked && check_mark && !write)
        check_mark->store(checked_by_ext, std::memory_order_release);
    if (fault) {
        se_log_warn("gist_index_t::locate_page(): %s: bad tree node at page %u, slot %d: %s",
                    pages_.describe(db).c_str(), gist_ref_page(ref), fault.slot, fault.what);
        if (fault_out)
            *fault_out = fault;
        return RC_BAD_NODE;
    }
    node = found;
    return RCOK;
}

int gist_index_t::fetch_init(gist_cursor_t& cursor, const gist_query_t* query, int k, int io)
{
    if (cursor.active())
        cursor.reset();
    if (!ext_)
        return RC_PAGE_UNAVAILABLE;
    // A k or io that is not positive becomes 0x7FFFFFFF, so that limit never binds.
    cursor.k = k > 0 ? k : 0x7FFFFFFF;
    cursor.io = io > 0 ? io : 0x7FFFFFFF;
    cursor.ext = ext_;
    cursor.query = query;
    cursor.db = db();
    // query is dereferenced here, so a search needs a non-null query.
    cursor.cext = ext_->query_cursor(*query);
    return cursor.cext->init(cursor, root_);
}

int gist_index_t::fetch_next(gist_cursor_t& cursor, gist_cursor_entry_t& entry, bool& eof)
{
    eof = false;
    if (!cursor.cext) {
        eof = true;
        return RCOK;
    }
    const bool buffered = cursor.cext->may_buffer();
    // Each turn either returns an item or expands one node. The query cursor names a node,
    // locate_page validates it at the level the entry gives, the extension's search lists the
    // matching entries, and update hands them back to the cursor.
    for (;;) {
        int rc = cursor.cext->next(cursor, entry);
        // The end resets the cursor and is reported as RCOK with eof set, never as RC_EOF.
        if (rc == RC_EOF) {
            entry = gist_cursor_entry_t();
            eof = true;
            cursor.reset();
            return RCOK;
        }
        if (rc != RCOK)
            return rc;
        if (entry.kind == gist_entry_item) {
            cursor.item_leaf = entry.ref;
            cursor.item_index = entry.index;
            return RCOK;
        }
        gist_node_t node;
        rc = locate_page(cursor.pins, cursor.db, node, entry.ref, false, entry.level);
        if (rc != RCOK)
            return rc;
        int matches[gist_max_entries];
        int count = ext_->search(node, *cursor.query, matches);
        // Without buffering, a leaf passes on at most cursor.k matches; a buffering cursor gets
        // all of them.
        if (!buffered && node.is_leaf() && count > cursor.k)
            count = cursor.k;
        rc = cursor.cext->update(cursor, node, count, matches);
        if (rc != RCOK)
            return rc;
    }
}

int gist_index_t::fetch_buf(gist_cursor_t& cursor, const std::uint8_t*& key, int& klen,
                            const std::uint8_t*& data, int& dlen, bool& eof)
{
    gist_cursor_entry_t entry;
    const int rc = fetch_next(cursor, entry, eof);
    if (rc == RCOK && !eof) {
        key = entry.key;
        klen = entry.klen;
        data = entry.data;
        dlen = entry.dlen;
    }
    return rc;
}

int gist_index_t::fetch(gist_cursor_t& cursor, void* key, int& klen, void* data, int& dlen,
                        bool& eof)
{
    gist_cursor_entry_t entry;
    const int rc = fetch_next(cursor, entry, eof);
    if (rc != RCOK || eof)
        return rc;
    // The item is already consumed at this point, so a buffer that is too small loses it.
    if (entry.klen > klen || entry.dlen > dlen)
        return RC_NO_ROOM;
    if (entry.klen > 0)
        std::memcpy(key, entry.key, entry.klen);
    if (entry.dlen > 0)
        std::memcpy(data, entry.data, entry.dlen);
    klen = entry.klen;
    dlen = entry.dlen;
    return RCOK;
}

}  // namespace navcore
