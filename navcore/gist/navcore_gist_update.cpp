// The updates of gist_index_t: create, insert with splits and the upward
// update of bounding predicates, remove, bulk load and the consistency check.
// Each update keeps the pages it pins in a pin list of its own, released when
// it returns; written pages stay locked by the caller's transaction.

#include <algorithm>
#include <map>
#include <memory>

#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_log.h"

namespace navcore {

// The nodes from the root down to a leaf, each with the entry chosen in it.
class gist_index_t::Path {
public:
    // One level of the path: the node, pinned through the update's pin list, and the entry the
    // descent chose in it. A leaf is pushed with index 0.
    struct Step {
        gist_node_t node;
        int index = 0;
    };

    bool push(const gist_node_t& node, int index)
    {
        // A full path refuses the node and returns false.
        if (count_ == gist_max_levels)
            return false;
        steps_[count_].node = node;
        steps_[count_].index = index;
        ++count_;
        return true;
    }
    // depth 0 is the last node pushed (the leaf), 1 its parent, and so on.
    Step& at(int depth) { return steps_[count_ - 1 - depth]; }
    const Step& at(int depth) const { return steps_[count_ - 1 - depth]; }
    // With count 3, depth 2 is the root.
    bool is_root(int depth) const { return count_ == depth + 1; }
    // Puts a new root above the current top (after a root split).
    void push_root(const gist_node_t& root)
    {
        // Every step moves one slot up, so slot 0 takes the new root and at(depth) still names the
        // same nodes. This needs count_ below gist_max_levels, which insert checks before any
        // split.
        std::move_backward(steps_, steps_ + count_, steps_ + count_ + 1);
        steps_[0].node = root;
        steps_[0].index = 0;
        ++count_;
    }
    int count() const { return count_; }

private:
    Step steps_[gist_max_levels];
    int count_ = 0;
};

namespace {

// What a split works with, kept off the stack: splits nest once per level.
struct Split_work {
    // The entry indices pick_split sends to the right node, and how many there are.
    int right[gist_max_entries + 2];
    int count = 0;
    gist_key_buf_t left_bp;
    gist_key_buf_t right_bp;
    gist_key_buf_t parent_bp;
};

// State for level_stream: the lower level's node refs, the next one to hand out, and their level.
struct Level_source {
    gist_index_t* index;
    const std::vector<std::uint32_t>* nodes;
    std::size_t next;
    int level;
};

}  // namespace

int gist_index_t::new_node(gist_pin_list_t& pins, std::uint32_t db, std::uint32_t page_index,
                           int level, std::uint32_t root, gist_node_t& node)
{
    node.clear();
    // allocate reports failure as 0.
    const std::uint32_t index = pages_.allocate(db, page_index);
    if (index == 0)
        return RC_PAGE_UNAVAILABLE;
    std::uint32_t size = 0;
    // The page is write-pinned through pins and stays pinned until the caller's pin list is
    // released.
    std::uint8_t* bytes = pins.pin(pages_, db, index, true, size);
    if (!bytes)
        return RC_PAGE_UNAVAILABLE;
    // The size is known only after pinning; on this return the pin is left for pins to release and
    // node stays cleared.
    if (size < std::uint32_t(gist_node_size)) {
        se_log_warn("gist_index_t::new_node(): %s: pages of %u bytes cannot hold a tree node "
                    "(%d bytes)",
                    pages_.describe(db).c_str(), size, gist_node_size);
        return RC_PAGE_TOO_SMALL;
    }
    node.page = bytes;
    node.ref = gist_make_ref(index);
    node.format(node.ref, root, level);
    return RCOK;
}

int gist_index_t::create(const char*, std::uint32_t root, const gist_ext_t* ext)
{
    ext_ = ext;
    open_ = true;
    // A new tree is a single empty leaf, level 1, made at the page of its root ref.
    root_ = gist_convert_ref(root);
    gist_pin_list_t pins;
    gist_node_t node;
    return new_node(pins, db(), gist_ref_page(root_), 1, root_, node);
}

bool gist_index_t::is_empty()
{
    gist_pin_list_t pins;
    gist_node_t node;
    // The tree also counts as empty when there is no extension or the root cannot be read.
    return !ext_ || locate_page(pins, db(), node, root_, false, 0) != RCOK ||
           node.entry_count() == 0;
}

int gist_index_t::locate_leaf(gist_pin_list_t& pins, Path& path, const gist_vec_t& key,
                              const gist_vec_t& data)
{
    std::uint32_t ref = root_;
    int level = 0;
    for (;;) {
        gist_node_t node;
        // Every node is write-pinned on the way down, because insert may later write any node of
        // the path. The root is asked for with level 0, and each child with its parent's level
        // minus one.
        const int rc = locate_page(pins, db(), node, ref, true, level);
        if (rc != RCOK)
            return rc;
        if (node.is_leaf()) {
            path.push(node, 0);
            return RCOK;
        }
        // An inner node with no entries has no child to descend to.
        if (node.entry_count() == 0)
            return RC_NO_CHILD;
        const int e = ext_->find_min_penalty(node, key, data);
        path.push(node, e);
        ref = node.child(e);
        if (ref == 0)
            return RC_NO_CHILD;
        level = node.level() - 1;
    }
}

// A node's bounding predicate is the key of its entry in the parent step; the root has none, so
// len stays 0.
void gist_index_t::path_bp(const Path& path, int depth, gist_key_buf_t& bp) const
{
    bp.len = 0;
    if (path.is_root(depth))
        return;
    const Path::Step& parent = path.at(depth + 1);
    bp.assign(ext_->get_key(parent.node, parent.index));
}

int gist_index_t::insert(const void* key, int klen, const void* data, int dlen)
{
    if (!open_ || !ext_)
        return RC_PAGE_UNAVAILABLE;
    const gist_vec_t k(key, klen);
    const gist_vec_t d(data, dlen);
    // Lengths are checked first, so check_item only ever sees lengths in range.
    const char* why = klen < 0 || klen > gist_max_key || dlen < 0 || dlen > gist_max_key
                          ? "length out of range"
                          : ext_->check_item(k, d, 1);
    if (why) {
        se_log_warn("gist_index_t::insert(): %s: item refused (key %d bytes, data %d bytes): %s",
                    pages_.describe(db()).c_str(), klen, dlen, why);
        return RC_BAD_KEY;
    }
    gist_pin_list_t pins;
    Path path;
    int rc = locate_leaf(pins, path, k, d);
    if (rc != RCOK)
        return rc;
    gist_key_buf_t bp;
    path_bp(path, 0, bp);
    // An item the leaf refuses is rejected before anything is written.
    if (const char* misfit = ext_->check_fit(path.at(0).node, bp.vec(), k)) {
        se_log_warn("gist_index_t::insert(): %s: item refused: %s", pages_.describe(db()).c_str(),
                    misfit);
        return RC_BAD_KEY;
    }
    rc = ext_->insert(path.at(0).node, k, d, 0);
    if (rc == RCOK) {
        bool changed = false;
        // The root has no bounding predicate to grow.
        if (!path.is_root(0))
            ext_->union_bp(path.at(0).node, bp, true, k, gist_vec_t(), changed);
        // union_bp grows bp in place with the new key. The parent's entry is rewritten only when
        // bp changed, and that rewrite may climb further.
        return changed ? update_parent(pins, path, 1, bp.vec(), gist_vec_t(), 0) : RCOK;
    }
    // Only RC_NO_ROOM leads to a split; every other code is returned as it is.
    if (rc != RC_NO_ROOM)
        return rc;
    // A split may climb to the root; at the deepest level allowed the tree
    // takes no split at all, so a refused insert changes nothing.
    if (path.count() >= gist_max_levels) {
        se_log_warn("gist_index_t::insert(): %s: the tree has %d levels and cannot split further",
                    pages_.describe(db()).c_str(), path.count());
        return RC_TOO_DEEP;
    }
    std::unique_ptr<Split_work> w(new Split_work);
    gist_new_entry_t first;
    first.key = k;
    first.data = d;
    gist_new_entry_t second;
    // pick_split chooses the entries that go right and the two halves' predicates, and sets
    // first.goes_right for the new item.
    ext_->pick_split(path.at(0).node, w->right, w->count, bp.vec(), w->left_bp, w->right_bp, first,
                     second);
    gist_node_t right_node;
    rc = split_node(pins, path, 0, w->right, w->count, w->left_bp, w->right_bp, right_node);
    // After split_node, path.at(0).node is the left half: the old leaf, or the new left copy after
    // a root split. The item goes into whichever half pick_split named.
    return rc != RCOK ? rc : place_new(path.at(0).node, right_node, first, 0);
}

int gist_index_t::place_new(gist_node_t& left, gist_node_t& right, const gist_new_entry_t& entry,
                            std::uint32_t child)
{
    return ext_->insert(entry.goes_right ? right : left, entry.key, entry.data, child);
}

int gist_index_t::move_entries(gist_node_t& from, gist_node_t& to, const int* indices, int count)
{
    // All entries are copied first and removed in one call, because removing them one by one would
    // shift the later indices. If an insert fails, from keeps every entry and to keeps the ones
    // copied so far.
    for (int i = 0; i < count; ++i) {
        const int e = indices[i];
        const gist_vec_t key = ext_->get_key(from, e);
        const bool leaf = from.is_leaf();
        // A leaf entry carries its data, and an inner entry carries its child ref.
        const gist_vec_t data = leaf ? gist_vec_t(from.data(e), from.data_len(e)) : gist_vec_t();
        const int rc = ext_->insert(to, key, data, leaf ? 0 : from.child(e));
        if (rc != RCOK)
            return rc;
    }
    return ext_->remove(from, indices, count);
}

int gist_index_t::split_node(gist_pin_list_t& pins, Path& path, int depth, const int* right,
                             int count, const gist_key_buf_t& left_bp,
                             const gist_key_buf_t& right_bp, gist_node_t& right_node)
{
    gist_node_t& node = path.at(depth).node;
    const int level = node.level();
    // Not the root: the node stays as the left half and a new sibling at the same level takes the
    // chosen entries. The parent then gets left_bp for this entry and right_bp as a new entry
    // pointing to the sibling.
    if (!path.is_root(depth)) {
        int rc = new_node(pins, db(), 0, level, root_, right_node);
        if (rc == RCOK)
            rc = move_entries(node, right_node, right, count);
        return rc != RCOK ? rc
                          : update_parent(pins, path, depth + 1, left_bp.vec(), right_bp.vec(),
                                          right_node.ref);
    }
    // The root's page must keep the ref root_, so its contents move to a new left page and the
    // root page becomes one level higher, with entries for left and right.
    gist_node_t left;
    int rc = new_node(pins, db(), 0, level, root_, left);
    if (rc == RCOK)
        rc = new_node(pins, db(), 0, level, root_, right_node);
    if (rc != RCOK)
        return rc;
    left.copy_from(node, left.ref);
    gist_node_t root = node;
    // Reformatting wipes the root's entries, so the copy in left is what gets split.
    root.format(root.own_ref(), root_, level + 1);
    rc = move_entries(left, right_node, right, count);
    if (rc == RCOK)
        rc = ext_->insert(root, left_bp.vec(), gist_vec_t(), left.ref);
    if (rc == RCOK)
        rc = ext_->insert(root, right_bp.vec(), gist_vec_t(), right_node.ref);
    // The split level now holds left and the new root goes on top, so depth + 1 names the root for
    // the steps after this.
    path.at(depth).node = left;
    path.push_root(root);
    return rc;
}

int gist_index_t::update_parent(gist_pin_list_t& pins, Path& path, int depth, const gist_vec_t& p,
                                const gist_vec_t& q, std::uint32_t sibling)
{
    gist_node_t& parent = path.at(depth).node;
    int index = path.at(depth).index;
    const bool root = path.is_root(depth);
    // The child is read before any change, because the entry at index may be removed below and
    // placed again with this child.
    const std::uint32_t child = parent.child(index);
    std::unique_ptr<Split_work> w(new Split_work);
    gist_key_buf_t& pbp = w->parent_bp;
    path_bp(path, depth, pbp);
    bool changed = false;
    // The parent's own bounding predicate is grown from p and q first, so it can be passed upward
    // afterwards.
    if (!root)
        ext_->union_bp(parent, pbp, true, p, q, changed);
    int rc = ext_->update_key(parent, index, p);
    if (rc == RCOK && !q.empty())
        rc = ext_->insert(parent, q, gist_vec_t(), sibling);
    if (rc == RC_NO_ROOM) {
        // No room, whether from update_key or the insert: the child's entry is removed, and after
        // the split first goes back with the old child and second with the sibling.
        ext_->remove(parent, &index, 1);
        gist_new_entry_t first;
        first.key = p;
        gist_new_entry_t second;
        second.key = q;
        ext_->pick_split(parent, w->right, w->count, pbp.vec(), w->left_bp, w->right_bp, first,
                         second);
        gist_node_t right_node;
        // split_node updates the grandparent itself, so nothing climbs further from here.
        rc = split_node(pins, path, depth, w->right, w->count, w->left_bp, w->right_bp, right_node);
        // The node is read from the path again, because a root split puts the new left copy at
        // depth.
        gist_node_t& left = path.at(depth).node;
        if (rc == RCOK)
            rc = place_new(left, right_node, first, child);
        if (rc == RCOK && !q.empty())
            rc = place_new(left, right_node, second, sibling);
        return rc;
    }
    if (rc != RCOK)
        return rc;
    // Each changed predicate moves one level up, and the climb stops at the first level that did
    // not change or at the root.
    return changed ? update_parent(pins, path, depth + 1, pbp.vec(), gist_vec_t(), 0) : RCOK;
}

int gist_index_t::remove(const gist_query_t& query)
{
    if (!open_ || !ext_)
        return RC_PAGE_UNAVAILABLE;
    // Collect first, then write: a leaf read-pinned by the search could not
    // be locked for writing while the search still holds it.
    std::map<std::uint32_t, std::vector<int>> by_leaf;
    {
        gist_cursor_t cursor;
        int rc = fetch_init(cursor, &query, 0, 0);
        bool eof = false;
        while (rc == RCOK) {
            const std::uint8_t* key = nullptr;
            const std::uint8_t* data = nullptr;
            int klen = 0;
            int dlen = 0;
            rc = fetch_buf(cursor, key, klen, data, dlen, eof);
            if (rc != RCOK || eof)
                break;
            // Hits are grouped by leaf, and the map orders the leaves by ref. Duplicate indices
            // are dropped later.
            by_leaf[cursor.item_leaf].push_back(cursor.item_index);
        }
        if (rc != RCOK)
            return rc;
    }
    for (auto& leaf : by_leaf) {
        // Each leaf has its own pin list, so its write pin is released before the next leaf is
        // pinned.
        gist_pin_list_t pins;
        const int rc = remove_from_leaf(pins, db(), leaf.first, leaf.second);
        if (rc != RCOK)
            return rc;
    }
    return RCOK;
}

int gist_index_t::remove_from_leaf(gist_pin_list_t& pins, std::uint32_t db, std::uint32_t leaf,
                                   std::vector<int>& indices)
{
    gist_node_t node;
    // Level 1 is the leaf level.
    const int rc = locate_page(pins, db, node, leaf, true, 1);
    if (rc != RCOK)
        return rc;
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // After sorting, indices outside the node can only sit at the tail.
    while (!indices.empty() && indices.back() >= node.entry_count())
        indices.pop_back();
    return ext_->remove(node, indices.data(), int(indices.size()));
}

int gist_index_t::build(gist_stream_t stream, void* arg, float fill_factor, int level,
                        std::uint32_t root, gist_progress_t progress, int& node_count,
                        gist_node_t& last, std::vector<std::uint32_t>* made)
{
    root = gist_convert_ref(root);
    // The reserve is the share of 8156 bytes left free: fill 1.0 gives 0, 0.75 gives int(0.25 *
    // 8156) = 2039, and fills above 1 count as 1.
    const int reserve = std::max(0, int((1.0f - std::min(fill_factor, 1.0f)) * 8156));
    gist_pin_list_t pins;
    gist_node_t node;
    node_count = 0;
    // The first node is made before the stream is read, so even an empty stream leaves one node.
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
        // This only marks that the next item starts a new node. Several marks in a row act as one,
        // and a mark before the first item changes nothing because an empty node is never
        // replaced.
        if (got == RC_START_NODE) {
            start = true;
            continue;
        }
        if (got != RCOK) {
            // RC_EOF is the normal end of the stream; every other code ends the build with that
            // code.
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
        // An entry with no data above the leaf level stores 4 bytes. For klen 16 and dlen 0 at
        // level 2, the cost is gist_round4(24) + 4.
        const int stored = dlen > 0 || level == 1 ? dlen : 4;
        const int cost = int(gist_round4(4 + klen + stored)) + 4;
        const bool full = node.free_bytes() - cost < reserve;
        // A new node starts only once the current one holds an entry, so an item that does not fit
        // within the reserve still goes into an empty node.
        if (node.entry_count() > 0 && (start || full)) {
            // progress is called only when a node filled up, with the number of items so far.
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
    // The build's pins are released on return, so only the ref of the final node stays valid.
    last.page = nullptr;
    last.ref = node.ref;
    // The stream gave no item, even though one node was made.
    if (rc == RCOK && items == 0)
        return RC_EMPTY_INPUT;
    return rc;
}

int gist_index_t::level_stream(std::uint8_t* key, int& klen, std::uint8_t*, int& dlen,
                               std::uint32_t& child, void* arg)
{
    auto& source = *static_cast<Level_source*>(arg);
    // The stream gives one entry for each node of the lower level.
    if (source.next == source.nodes->size())
        return RC_EOF;
    const bool leftmost = source.next == 0;
    const std::uint32_t ref = (*source.nodes)[source.next++];
    gist_pin_list_t pins;
    gist_node_t node;
    // The node is read-pinned in its own pin list, which is released on return. The key is copied
    // out of bp, so nothing points into the page after the pin is gone.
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
    // Each pass builds the level above from the refs of the level below, until a level has one
    // node. For example, 3 leaves give one level-2 node with 3 entries, and the loop ends with
    // level 2.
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
    // Empty input goes on, so the root page is still made.
    if (rc != RCOK && rc != RC_EMPTY_INPUT)
        return rc;
    gist_pin_list_t pins;
    gist_node_t root;
    // The root page is remade at its own ref as an empty leaf; on empty input that is the result,
    // and RC_EMPTY_INPUT is returned.
    const int made = new_node(pins, db(), gist_ref_page(root_), 1, root_, root);
    if (made != RCOK || rc == RC_EMPTY_INPUT)
        return made != RCOK ? made : rc;
    gist_node_t top;
    const int found = locate_page(pins, db(), top, nodes.front(), false, level);
    if (found != RCOK)
        return found;
    // The top node is copied into the root page under the root's ref, and the top node's own page
    // is left as it is.
    root.copy_from(top, root.ref);
    return RCOK;
}

int gist_index_t::shape(std::vector<gist_level_shape_t>& levels)
{
    levels.clear();
    return ext_ ? shape_subtree(root_, 0, levels) : RC_PAGE_UNAVAILABLE;
}

int gist_index_t::shape_subtree(std::uint32_t ref, int level, std::vector<gist_level_shape_t>& levels)
{
    gist_pin_list_t pins;
    gist_node_t node;
    int rc = locate_page(pins, db(), node, ref, false, level);
    if (rc != RCOK)
        return rc;
    // The first call sees the root, whose level gives the number of levels. levels.size() - level
    // then puts the root at index 0 and the leaves last: with 3 levels, leaves are at index 2.
    if (levels.empty())
        levels.resize(std::size_t(node.level()));
    gist_level_shape_t& shape = levels[levels.size() - std::size_t(node.level())];
    shape.level = node.level();
    ++shape.nodes;
    shape.entries += node.entry_count();
    shape.used_bytes += gist_node_area - node.free_bytes();
    // The parent's pins are held while its children are visited, so at most one node per level is
    // pinned at a time.
    for (int e = 0; e < node.entry_count() && !node.is_leaf() && rc == RCOK; ++e)
        if (node.child(e) != 0)
            rc = shape_subtree(node.child(e), node.level() - 1, levels);
    return rc;
}

int gist_index_t::check(gist_check_table_t& table)
{
    // The root is checked with an empty predicate, so its keys are not tested; its parent and slot
    // are given as 0.
    return check_subtree(root_, gist_vec_t(), 0, 0, table, 0);
}

int gist_index_t::check_subtree(std::uint32_t ref, const gist_vec_t& bp, std::uint32_t parent,
                                int index, gist_check_table_t& table, int level)
{
    gist_pin_list_t pins;
    gist_node_t node;
    gist_node_fault_t fault;
    const int rc = locate_page(pins, db(), node, ref, false, level, &fault);
    // An unreadable node is reported and its code returned, which ends the parent's loop and with
    // it the whole check.
    if (rc != RCOK) {
        std::fprintf(table.out, "node %d (from %d, slot %d): %s", int(ref), int(parent), index,
                     gist_rc_name(rc));
        if (fault)
            std::fprintf(table.out, ": %s at slot %d", fault.what, fault.slot);
        std::fprintf(table.out, "\n");
        ++table.problems;
        return rc;
    }
    const int n = node.entry_count();
    // Each key must pass ext_->check against the predicate from the parent at the node's level; an
    // empty predicate skips this test.
    if (!bp.empty()) {
        for (int e = 0; e < n; ++e) {
            if (!ext_->check(bp, ext_->get_key(node, e), node.level())) {
                std::fprintf(table.out, "node %d: pred %d not contained in BP\n", int(node.ref), e);
                ++table.problems;
            }
        }
    }
    if (node.is_leaf())
        return RCOK;
    for (int e = 0; e < n; ++e) {
        const std::uint32_t child = node.child(e);
        if (child == 0)
            continue;
        // A child seen before is reported, not descended into again: a
        // shared subtree is checked once and a cycle cannot loop.
        if (!table.parents.emplace(child, node.ref).second) {
            std::fprintf(table.out, "additional reference to %d from %d, slot %d\n", int(child),
                         int(node.ref), e);
            ++table.problems;
            continue;
        }
        const int sub = check_subtree(child, ext_->get_key(node, e), node.ref, e, table,
                                      node.level() - 1);
        if (sub != RCOK)
            return sub;
    }
    return RCOK;
}

}  // namespace navcore
