// Remove: every leaf item that matches a query goes; the bounding
// predicates above stay as they are.

#include <algorithm>
#include <map>
#include <vector>

#include "navcore_gist_index.h"

namespace navcore {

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
            by_leaf[cursor.item_leaf].push_back(cursor.item_index);
        }
        if (rc != RCOK)
            return rc;
    }
    for (auto& leaf : by_leaf) {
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
    const int rc = locate_page(pins, db, node, leaf, true, 1);
    if (rc != RCOK)
        return rc;
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    while (!indices.empty() && indices.back() >= node.entry_count())
        indices.pop_back();
    return ext_->remove(node, indices.data(), int(indices.size()));
}

}  // namespace navcore
