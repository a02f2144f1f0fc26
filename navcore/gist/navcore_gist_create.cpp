// Creating a tree: its root leaf on a new page, and the node allocation
// every update that grows the tree shares.

#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_log.h"

namespace navcore {

int gist_index_t::new_node(gist_pin_list_t& pins, std::uint32_t db, std::uint32_t page_index,
                           int level, std::uint32_t root, gist_node_t& node)
{
    // node stays cleared on every failure. Allocation returns 0 on failure, and a page smaller
    // than a node is refused with a warning.
    node.clear();
    const std::uint32_t index = pages_.allocate(db, page_index);
    if (index == 0)
        return RC_PAGE_UNAVAILABLE;
    std::uint32_t size = 0;
    std::atomic<std::uint32_t>* check_mark = nullptr;
    std::uint8_t* bytes = pins.pin(pages_, db, index, true, size, check_mark);
    if (!bytes)
        return RC_PAGE_UNAVAILABLE;
    if (size < std::uint32_t(gist_node_size)) {
        se_log_warn("gist_index_t::new_node(): %s: pages of %u bytes cannot hold a tree node "
                    "(%d bytes)",
                    pages_.describe(db).c_str(), size, gist_node_size);
        return RC_PAGE_TOO_SMALL;
    }
    // node.page points into the page pinned in pins.
    node.page = bytes;
    node.ref = gist_make_ref(index);
    // format writes the node header with its own ref, the tree's root and its level.
    node.format(node.ref, root, level);
    return RCOK;
}

int gist_index_t::create(const char*, std::uint32_t root, const gist_ext_t* ext)
{
    // The name is not used; the root page is formatted as an empty level-1 node, so a new tree is
    // one empty leaf.
    ext_ = ext;
    open_ = true;
    root_ = gist_convert_ref(root);
    gist_pin_list_t pins;
    gist_node_t node;
    return new_node(pins, db(), gist_ref_page(root_), 1, root_, node);
}

bool gist_index_t::is_empty()
{
    gist_pin_list_t pins;
    gist_node_t node;
    // Also counts as empty when no extension is set or the root cannot be read.
    return !ext_ || locate_page(pins, db(), node, root_, false, 0) != RCOK ||
           node.entry_count() == 0;
}

}  // namespace navcore
