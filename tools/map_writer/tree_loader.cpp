/*
 * Sorts prepared key/data items into the order the engine's trees keep, then feeds them to the
 * tree engine's bulk load. next_item is the callback that bulk_load pulls from; it walks an
 * Item_source cursor over the caller's vector.
 */
#include "tree_loader.h"

#include <algorithm>
#include <cstring>

#include "navcore_gist_store_pages.h"
#include "navcore_gist_types.h"

namespace map_writer {

namespace {

struct Item_source {
    const std::vector<Tree_item>* items;
    std::size_t next;
};

int next_item(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen, std::uint32_t& child, void* arg) {
    auto& source = *static_cast<Item_source*>(arg);
    if (source.next == source.items->size())
        return navcore::RC_EOF;
    const Tree_item& item = (*source.items)[source.next++];
    // Keys and data longer than gist_max_key are rejected before anything is copied into the
    // engine's buffers.
    if (item.key.size() > std::size_t(navcore::gist_max_key) || item.data.size() > std::size_t(navcore::gist_max_key))
        return navcore::RC_BAD_KEY;
    std::memcpy(key, item.key.data(), item.key.size());
    std::memcpy(data, item.data.data(), item.data.size());
    klen = int(item.key.size());
    dlen = int(item.data.size());
    // Child 0 marks each item as a leaf entry.
    child = 0;
    return navcore::RCOK;
}

template <typename T>
T load_le(const Bytes& bytes) {
    T v{};
    // Copies at most sizeof(T) bytes into a zeroed value, so a shorter buffer leaves the remaining
    // bytes zero.
    std::memcpy(&v, bytes.data(), std::min(sizeof v, bytes.size()));
    return v;
}

}  // namespace

void sort_string_tree_items(std::vector<Tree_item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Tree_item& a, const Tree_item& b) {
        // strcmp relies on a zero byte inside each key. Equal keys fall back to the data, and
        // stable_sort keeps the input order among full ties.
        const int c =
            std::strcmp(reinterpret_cast<const char*>(a.key.data()), reinterpret_cast<const char*>(b.key.data()));
        return c != 0 ? c < 0 : load_le<std::int32_t>(a.data) < load_le<std::int32_t>(b.data);
    });
}

void sort_int64_tree_items(std::vector<Tree_item>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Tree_item& a, const Tree_item& b) {
        const std::int64_t ka = load_le<std::int64_t>(a.key);
        const std::int64_t kb = load_le<std::int64_t>(b.key);
        return ka != kb ? ka < kb : load_le<std::int64_t>(a.data) < load_le<std::int64_t>(b.data);
    });
}

int load_tree(navcore::Store2_pager& pager, std::uint32_t db, std::uint32_t root, const navcore::gist_ext_t& ext,
              const std::vector<Tree_item>& items) {
    navcore::Gist_store_pages pages(pager);
    navcore::gist_index_t index(pages);
    index.set_db(db);
    int rc = index.open("", root, &ext);
    if (rc != navcore::RCOK)
        return rc;
    Item_source source{&items, 0};
    rc = index.bulk_load(next_item, &source, 1.0f, nullptr);
    // An empty list makes bulk_load report RC_EMPTY_INPUT, which is returned as RCOK.
    return rc == navcore::RC_EMPTY_INPUT ? navcore::RCOK : rc;
}

}  // namespace map_writer
