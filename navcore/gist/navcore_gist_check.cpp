// The shape of a tree (nodes and entries per level) and its consistency
// check.

#include <vector>

#include "navcore_gist_index.h"

namespace navcore {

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
    if (levels.empty())
        levels.resize(std::size_t(node.level()));
    // Levels are indexed from the root down: the first node sized the vector to its level, so with
    // a root at level 3 the root counts in slot 0 and leaves in slot 2.
    gist_level_shape_t& shape = levels[levels.size() - std::size_t(node.level())];
    shape.level = node.level();
    ++shape.nodes;
    shape.entries += node.entry_count();
    // Used bytes are the node area less the free bytes.
    shape.used_bytes += gist_node_area - node.free_bytes();
    // Only inner nodes recurse, skipping children with ref 0; the first failing child ends the
    // walk with its code.
    for (int e = 0; e < node.entry_count() && !node.is_leaf() && rc == RCOK; ++e)
        if (node.child(e) != 0)
            rc = shape_subtree(node.child(e), node.level() - 1, levels);
    return rc;
}

int gist_index_t::check(gist_check_table_t& table)
{
    // The root gets an empty predicate, so its entries are checked against none.
    return check_subtree(root_, gist_vec_t(), 0, 0, table, 0);
}

int gist_index_t::check_subtree(std::uint32_t ref, const gist_vec_t& bp, std::uint32_t parent,
                                int index, gist_check_table_t& table, int level)
{
    gist_pin_list_t pins;
    gist_node_t node;
    gist_node_fault_t fault;
    const int rc = locate_page(pins, db(), node, ref, false, level, &fault);
    // An unreadable node is printed with its parent and slot, plus the fault detail when
    // locate_page supplies one, and counted.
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
    if (!bp.empty()) {
        for (int e = 0; e < n; ++e) {
            // Each entry's key must lie within the predicate taken from its parent's entry.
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
        // A node that cannot be read ends the whole check with its code; containment problems
        // alone do not.
        if (sub != RCOK)
            return sub;
    }
    return RCOK;
}

}  // namespace navcore
