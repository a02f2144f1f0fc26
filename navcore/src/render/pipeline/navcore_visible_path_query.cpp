/*
 * Gathers spatial index items into a render payload. Each item is copied into a growing byte
 * buffer, its header is rewritten to the page id and an entry count that matches the copied bytes,
 * and its rectangle is kept in a parallel list. collect_visible_items drives a path query until it
 * is exhausted or interrupted. Items whose page reference names another database are cleared
 * instead of collected.
 */
#include "navcore_visible_path_query.h"

#include <algorithm>
#include <cstring>

#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_store_format.h"

namespace navcore {

namespace {

void prepare_payload(Render_payload& payload) {
    // The buffer only ever grows, while the item offsets and boxes start empty for each query.
    if (payload.buffer.size() < Render_payload::min_buffer_bytes)
        payload.buffer.resize(Render_payload::min_buffer_bytes);
    payload.offsets.clear();
    payload.offsets.reserve(Render_payload::reserved_items);
    payload.boxes.clear();
    payload.boxes.reserve(Render_payload::reserved_items);
}

// An item whose stored page reference names another database cannot be
// read through this database's pages.
bool names_foreign_page(const Sp_index::Item& item) {
    // An item too short to hold a page reference is treated as local.
    if (item.dlen < 4)
        return false;
    const Ext_page_ref reference = load_u32(item.data);
    // A zero reference names no page at all.
    return reference != 0 && ext_db_index(reference) != default_ext_db_index;
}

}  // namespace

std::uint32_t index_item_length(const std::uint8_t* data, int dlen) {
    // Without a full 8-byte header, no bytes are copied.
    if (dlen < 8)
        return 0;
    // The stored count is clamped to what the item's bytes can hold. Example: with dlen 40 and a
    // stored count of 5, the count becomes (40 - 8) / 12 = 2 and the length becomes 32.
    const std::uint32_t n = std::min<std::uint32_t>(load_u32(data + 4), std::uint32_t(dlen - 8) / 12);
    return 8 + 12 * n;
}

bool Render_payload_collector::parse_page(const std::uint8_t* data, int dlen, Page_id page, const Rect& rect,
                                          std::uint64_t, std::uint32_t&) {
    return add(data, index_item_length(data, dlen), page, rect);
}

bool Render_payload_collector::add(const std::uint8_t* item, std::uint32_t length, Page_id page, const Rect& box) {
    std::vector<std::uint8_t>& buffer = payload_.buffer;
    // The offset is recorded before copying, so it points at this item's header.
    payload_.offsets.push_back(std::uint32_t(write_position_));
    // Headroom for the usual item, and always enough for this one.
    while (buffer.size() - write_position_ < std::max<std::size_t>(Render_payload::min_free_bytes, length))
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, Render_payload::min_buffer_bytes));
    std::uint8_t* copy = buffer.data() + write_position_;
    std::memcpy(copy, item, length);
    // The count word must describe the bytes copied.
    const std::uint32_t count = (length - 8) / 12;
    store_u32(copy, page);
    store_u32(copy + 4, count);
    // Rounds the next write position up to a multiple of 4. Example: 32 plus length 20 gives 52.
    write_position_ = (write_position_ + length + 3) & ~std::size_t(3);
    payload_.boxes.push_back(box);
    return true;
}

int collect_visible_items(Global_dataset& gds, Render_payload& payload, Sp_index::Query& query,
                          const std::unordered_set<std::uint32_t>& dbs, const Layer_id_set& layers,
                          const std::atomic<bool>* interrupt) {
    prepare_payload(payload);
    Render_payload_collector collector(payload);
    Scoped_perf_timer timer("query_paths()", 0);
    payload.query_pages.clear();
    int count = 0;
    {
        Sp_index::Path_query path_query(gds, query, dbs, layers, true);
        while (interrupt == nullptr || !interrupt->load()) {
            Sp_index::Item* item = path_query.nearest_state();
            // A foreign item is reset in place and counted as visited, but it is never handed to
            // the collector.
            if (item != nullptr && item->key <= query.max_distance() && names_foreign_page(*item)) {
                se_log_warn("query_paths(): index item of database %u names a page of another database (%08x); skipped",
                            item->db, load_u32(item->data));
                *item = Sp_index::Item();
                ++count;
                continue;
            }
            // next() feeds the collector and returns false once the query has no more items.
            if (!path_query.next(collector, &payload.query_pages))
                break;
            ++count;
        }
    }
    se_log_info("query_paths(): %d items", count);
    return count;
}

}  // namespace navcore
