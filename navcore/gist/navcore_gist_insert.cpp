// Insert: finding the leaf, splitting full nodes on the way back up and
// the upward update of bounding predicates. The update keeps the pages it
// pins in a pin list of its own, released when it returns; written pages
// stay locked by the caller's transaction.

#include <algorithm>
#include <memory>

#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_log.h"

namespace navcore {

// The nodes from the root down to a leaf, each with the entry chosen in it.
class gist_index_t::Path {
public:
    // One level of the path: the node handle and the index of the entry chosen in it, which is 0
    // for the leaf.
    struct Step {
        gist_node_t node;
        int index = 0;
    };

    // Refuses a push once gist_max_levels steps are held, because the array has no room for more.
    bool push(const gist_node_t& node, int index)
    {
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
    // The root is the first step pushed, so it sits at depth count_ - 1.
    bool is_root(int depth) const { return count_ == depth + 1; }
    // Puts a new root above the current top (after a root split).
    void push_root(const gist_node_t& root)
    {
        // Shifts every step up one place so that steps_[0] can hold the new root. Depth numbers
        // still name the same nodes afterwards, but references into steps_ now point at other
        // steps. There is room only because insert refuses a split when the path is already full.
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
    // Indices of the entries that move to the right node, as pick_split chooses them; count says
    // how many there are.
    int right[gist_max_entries + 2];
    int count = 0;
    gist_key_buf_t left_bp;
    gist_key_buf_t right_bp;
    // The split node's own bounding predicate, taken from the level above by path_bp.
    gist_key_buf_t parent_bp;
};

}  // namespace

int gist_index_t::locate_leaf(gist_pin_list_t& pins, Path& path, const gist_vec_t& key,
                              const gist_vec_t& data)
{
    // Descends from the root, at each inner node taking the entry with the least penalty for the
    // item. Pages are pinned for writing because the leaf and its ancestors may change.
    std::uint32_t ref = root_;
    int level = 0;
    for (;;) {
        gist_node_t node;
        const int rc = locate_page(pins, db(), node, ref, true, level);
        if (rc != RCOK)
            return rc;
        if (node.is_leaf()) {
            path.push(node, 0);
            return RCOK;
        }
        // An inner node without entries has no child to descend into.
        if (node.entry_count() == 0)
            return RC_NO_CHILD;
        const int e = ext_->find_min_penalty(node, key, data);
        path.push(node, e);
        ref = node.child(e);
        if (ref == 0)
            return RC_NO_CHILD;
        // Each child must sit one level below its parent, and locate_page checks this on the next
        // turn.
        level = node.level() - 1;
    }
}

void gist_index_t::path_bp(const Path& path, int depth, gist_key_buf_t& bp) const
{
    // The root's bounding predicate is empty (length 0); any other node's predicate is the key of
    // the entry chosen in its parent.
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
    // Lengths are checked before the extension sees the item; for example, klen = gist_max_key + 1
    // is refused with RC_BAD_KEY and a log line.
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
    // The leaf's bounding predicate is passed so the extension can refuse an item that does not
    // belong under it.
    if (const char* misfit = ext_->check_fit(path.at(0).node, bp.vec(), k)) {
        se_log_warn("gist_index_t::insert(): %s: item refused: %s", pages_.describe(db()).c_str(),
                    misfit);
        return RC_BAD_KEY;
    }
    rc = ext_->insert(path.at(0).node, k, d, 0);
    if (rc == RCOK) {
        // The root has no predicate to grow. For any other leaf, union_bp widens bp by the new key
        // and reports whether it changed, and only a change is carried to the parent at depth 1.
        bool changed = false;
        if (!path.is_root(0))
            ext_->union_bp(path.at(0).node, bp, true, k, gist_vec_t(), changed);
        return changed ? update_parent(pins, path, 1, bp.vec(), gist_vec_t(), 0) : RCOK;
    }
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
    // pick_split chooses the entries that go right and the new predicates of both halves, and
    // records in first which half the pending item joins.
    ext_->pick_split(path.at(0).node, w->right, w->count, bp.vec(), w->left_bp, w->right_bp, first,
                     second);
    gist_node_t right_node;
    rc = split_node(pins, path, 0, w->right, w->count, w->left_bp, w->right_bp, right_node);
    // The item is placed only after the split. path.at(0) is read again because a root split
    // replaces that step with the new left node.
    return rc != RCOK ? rc : place_new(path.at(0).node, right_node, first, 0);
}

int gist_index_t::place_new(gist_node_t& left, gist_node_t& right, const gist_new_entry_t& entry,
                            std::uint32_t child)
{
    // Leaf items pass child 0; update_parent passes the reference an entry held before its node
    // split, or the new sibling.
    return ext_->insert(entry.goes_right ? right : left, entry.key, entry.data, child);
}

int gist_index_t::move_entries(gist_node_t& from, gist_node_t& to, const int* indices, int count)
{
    // Copies each listed entry, with its data in a leaf or its child reference in an inner node,
    // and removes all of them from the source in one call only after every copy succeeded.
    for (int i = 0; i < count; ++i) {
        const int e = indices[i];
        const gist_vec_t key = ext_->get_key(from, e);
        const bool leaf = from.is_leaf();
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
    // A node other than the root stays on its page and keeps the left half; only the right half
    // goes to a new page. The parent then gets the left predicate in place of the old key, plus a
    // new entry for the right node.
    gist_node_t& node = path.at(depth).node;
    const int level = node.level();
    if (!path.is_root(depth)) {
        int rc = new_node(pins, db(), 0, level, root_, right_node);
        if (rc == RCOK)
            rc = move_entries(node, right_node, right, count);
        return rc != RCOK ? rc
                          : update_parent(pins, path, depth + 1, left_bp.vec(), right_bp.vec(),
                                          right_node.ref);
    }
    // The root must stay on the page root_ names. Its contents therefore go to a new left node,
    // and the root page is reformatted one level up with one entry each for left and right.
    gist_node_t left;
    int rc = new_node(pins, db(), 0, level, root_, left);
    if (rc == RCOK)
        rc = new_node(pins, db(), 0, level, root_, right_node);
    if (rc != RCOK)
        return rc;
    // copy_from keeps the root reference in the header record, so the copy still belongs to this
    // tree.
    left.copy_from(node, left.ref);
    gist_node_t root = node;
    // The root keeps its own reference, so root_ still names it.
    root.format(root.own_ref(), root_, level + 1);
    rc = move_entries(left, right_node, right, count);
    if (rc == RCOK)
        rc = ext_->insert(root, left_bp.vec(), gist_vec_t(), left.ref);
    if (rc == RCOK)
        rc = ext_->insert(root, right_bp.vec(), gist_vec_t(), right_node.ref);
    // Afterwards depth names the left node and depth + 1 the new root; no update_parent follows,
    // since the root has no predicate above it.
    path.at(depth).node = left;
    path.push_root(root);
    return rc;
}

int gist_index_t::update_parent(gist_pin_list_t& pins, Path& path, int depth, const gist_vec_t& p,
                                const gist_vec_t& q, std::uint32_t sibling)
{
    // parent refers into the path; a root split inside this call moves the steps, so the node is
    // read again through path.at(depth) after split_node.
    gist_node_t& parent = path.at(depth).node;
    int index = path.at(depth).index;
    const bool root = path.is_root(depth);
    // The child of the chosen entry, kept so it can be inserted again if the entry is removed for
    // a split.
    const std::uint32_t child = parent.child(index);
    std::unique_ptr<Split_work> w(new Split_work);
    gist_key_buf_t& pbp = w->parent_bp;
    path_bp(path, depth, pbp);
    bool changed = false;
    // Widens this node's own predicate by p and q; changed decides whether the level above is
    // updated too.
    if (!root)
        ext_->union_bp(parent, pbp, true, p, q, changed);
    // p replaces the key of the chosen entry, and q, when given, becomes a new entry for the
    // sibling made by the split below.
    int rc = ext_->update_key(parent, index, p);
    if (rc == RCOK && !q.empty())
        rc = ext_->insert(parent, q, gist_vec_t(), sibling);
    if (rc == RC_NO_ROOM) {
        // The entry is removed before splitting, so its child goes back in as first with key p and
        // the sibling as second with key q, each in the half pick_split chose.
        ext_->remove(parent, &index, 1);
        gist_new_entry_t first;
        first.key = p;
        gist_new_entry_t second;
        second.key = q;
        ext_->pick_split(parent, w->right, w->count, pbp.vec(), w->left_bp, w->right_bp, first,
                         second);
        gist_node_t right_node;
        rc = split_node(pins, path, depth, w->right, w->count, w->left_bp, w->right_bp, right_node);
        gist_node_t& left = path.at(depth).node;
        if (rc == RCOK)
            rc = place_new(left, right_node, first, child);
        if (rc == RCOK && !q.empty())
            rc = place_new(left, right_node, second, sibling);
        return rc;
    }
    if (rc != RCOK)
        return rc;
    // When there is no split, the update climbs only while a level's predicate grows; at the root
    // union_bp is not called, so the climb ends there.
    return changed ? update_parent(pins, path, depth + 1, pbp.vec(), gist_vec_t(), 0) : RCOK;
}

}  // namespace navcore
