// Bulk load: a whole tree from a stream of leaf items in key order, level by
// level from the leaves up.

#include <algorithm>
#include <cstring>
#include <vector>

#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_log.h"

namespace navcore {

namespace {

// Cursor over the node refs of one finished level, read by level_stream to feed the level above;
// next indexes the next node and level is the level those nodes sit on.
struct Level_source {
    gist_index_t* index;
    const std::vector<std::uint32_t>* nodes;
    std::size_t next;
    int level;
};

}  // namespace

int gist_index_t::build(gist_stream_t stream, void* arg, float fill_factor, int level,
                        std::uint32_t root, gist_progress_t progress, int& node_count,
                        gist_node_t& last, std::vector<std::uint32_t>* made)
{
    root = gist_convert_ref(root);
    // Free bytes each node holds back: fill factor 0.75 with a capacity of 4000 keeps 1000, and a
    // factor of 1 or more keeps none.
    const int reserve = std::max(0, int((1.0f - std::min(fill_factor, 1.0f)) * gist_heap_capacity));
    gist_pin_list_t pins;
    gist_node_t node;
    node_count = 0;
    int rc = new_node(pins, db(), 0, level, root, node);
    if (rc == RCOK) {
        node_count = 1;
        if (made)
            made->push_back(node.ref);
    }
    std::uint8_t key[gist_max_key];
    std::uint8_t data[gist_max_key];
    long items = 0;
    bool start = false;
    while (rc == RCOK) {
        int klen = 0;
        int dlen = 0;
        std::uint32_t child = 0;
        const int got = stream(key, klen, data, dlen, child, arg);
        // The stream asks for its next item to open a new node; this takes effect only once the
        // current node holds an entry.
        if (got == RC_START_NODE) {
            start = true;
            continue;
        }
        if (got != RCOK) {
            // RC_EOF ends the input normally; any other code is returned as the failure.
            rc = got == RC_EOF ? RCOK : got;
            break;
        }
        const gist_vec_t k(key, klen);
        const gist_vec_t d(data, dlen);
        if (klen < 0 || klen > gist_max_key || dlen < 0 || dlen > gist_max_key ||
            ext_->check_item(k, d, level) != nullptr) {
            se_log_warn("gist_index_t::build(): %s: item %ld refused (key %d bytes, data %d bytes)",
                        pages_.describe(db()).c_str(), items, klen, dlen);
            rc = RC_BAD_KEY;
            break;
        }
        // An inner item given without data is charged 4 bytes for it: klen 5, dlen 0 at level 2
        // give 4 + 5 + 4 = 13 before gist_round4, plus 4.
        const int stored = dlen > 0 || level == 1 ? dlen : 4;
        const int cost = int(gist_round4(4 + klen + stored)) + 4;
        const bool full = node.free_bytes() - cost < reserve;
        // An empty node always takes the next item, so a node is never left with no entries.
        if (node.entry_count() > 0 && (start || full)) {
            // Progress is reported only when a node fills, not on a requested start.
            if (full && progress)
                progress(items, arg);
            rc = new_node(pins, db(), 0, level, root, node);
            if (rc != RCOK)
                break;
            ++node_count;
            if (made)
                made->push_back(node.ref);
        }
        start = false;
        rc = ext_->insert(node, k, d, child);
        ++items;
    }
    // last carries only the final node's ref; its page pointer is cleared because the pins of this
    // call end on return.
    last.page = nullptr;
    last.ref = node.ref;
    // An input with no items still leaves one empty node and returns RC_EMPTY_INPUT.
    if (rc == RCOK && items == 0)
        return RC_EMPTY_INPUT;
    return rc;
}

// Emits one inner item per lower-level node: its bounding predicate from bulk_bp as the key, no
// data, and the node as child; the first node gets the smallest value.
int gist_index_t::level_stream(std::uint8_t* key, int& klen, std::uint8_t*, int& dlen,
                               std::uint32_t& child, void* arg)
{
    auto& source = *static_cast<Level_source*>(arg);
    if (source.next == source.nodes->size())
        return RC_EOF;
    const bool leftmost = source.next == 0;
    const std::uint32_t ref = (*source.nodes)[source.next++];
    gist_pin_list_t pins;
    gist_node_t node;
    const int rc = source.index->locate_page(pins, source.index->db(), node, ref, false,
                                             source.level);
    if (rc != RCOK)
        return rc;
    gist_key_buf_t bp;
    source.index->ext_->bulk_bp(node, leftmost, bp);
    std::copy(bp.bytes, bp.bytes + bp.len, key);
    klen = bp.len;
    dlen = 0;
    child = ref;
    return RCOK;
}

int gist_index_t::bulk_load(gist_stream_t stream, void* arg, float fill_factor,
                            gist_progress_t progress)
{
    if (!open_ || !ext_)
        return RC_PAGE_UNAVAILABLE;
    std::vector<std::uint32_t> nodes;
    int count = 0;
    gist_node_t last;
    int rc = build(stream, arg, fill_factor, 1, root_, progress, count, last, &nodes);
    int level = 1;
    // Each pass builds the next level from the refs of the previous one until one node remains;
    // nodes always holds the latest level.
    while (rc == RCOK && nodes.size() > 1) {
        if (level == gist_max_levels)
            return RC_TOO_DEEP;
        Level_source source{this, &nodes, 0, level};
        std::vector<std::uint32_t> upper;
        rc = build(level_stream, &source, fill_factor, level + 1, root_, nullptr, count, last,
                   &upper);
        nodes.swap(upper);
        ++level;
    }
    if (rc != RCOK && rc != RC_EMPTY_INPUT)
        return rc;
    gist_pin_list_t pins;
    gist_node_t root;
    // The root page is reformatted as an empty level-1 node, then the top node is copied onto it
    // so the tree keeps its root ref.
    const int made = new_node(pins, db(), gist_ref_page(root_), 1, root_, root);
    if (made != RCOK)
        return made;
    gist_node_t top;
    const int found = locate_page(pins, db(), top, nodes.front(), true, level);
    if (found != RCOK)
        return found;
    if (rc != RC_EMPTY_INPUT)
        root.copy_from(top, root.ref);
    // The top node lives on at the root page (an empty input leaves the empty
    // root); its own page becomes an empty page, so no node is left that the
    // tree does not reach.
    std::memset(top.page, 0, gist_node_size);
    return rc == RC_EMPTY_INPUT ? rc : RCOK;
}

}  // namespace navcore
