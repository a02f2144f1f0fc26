#pragma once
// The first half of a pass's map reading: the index items of every opened
// database whose box overlaps the pass's map box and that name at least one
// visible layer, copied whole into a payload buffer that survives from one
// pass to the next.
//
// An item in the payload: the Page_id of the map block page it indexes (the
// stored external page reference replaced), the entry count n, then n
// entries of 12 bytes whose first word is a db-local layer index; 8 + 12 n
// bytes, starting at a multiple of 4. Items are found by byte offset because
// the buffer may move while it grows.
//
// Lock: the caller holds the dataset mutex "Sp_index::mutex" for the query
// and the reading that follows it.

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "navcore_global_dataset.h"
#include "navcore_sp_index.h"
#include "navcore_world_rect.h"

namespace navcore {

struct Render_payload {
    static constexpr std::size_t min_buffer_bytes = 65536;
    static constexpr std::size_t min_free_bytes = 4070;
    static constexpr std::size_t reserved_items = 16384;

    std::vector<std::uint8_t> buffer;  // never shrinks
    std::vector<std::uint32_t> offsets;
    std::vector<Rect> boxes;            // parallel to offsets
    std::unordered_set<Page_id> query_pages;  // pages of the last query's items
};

// Receives the matched items of the query.
class Render_payload_collector : public Page_parser {
public:
    explicit Render_payload_collector(Render_payload& payload) : payload_(payload) {}
    bool parse_page(const std::uint8_t* data, int dlen, Page_id page, const Rect& rect, std::uint64_t key,
                    std::uint32_t& path_counter) override;
    // Copies an item (its stored bytes) with the page id in its first word.
    bool add(const std::uint8_t* item, std::uint32_t length, Page_id page, const Rect& box);

private:
    Render_payload& payload_;
    std::size_t write_position_ = 0;
};

// Item length of stored item data: 8 + 12 n, n cut to what dlen holds; 0
// when dlen cannot hold the two leading words.
std::uint32_t index_item_length(const std::uint8_t* data, int dlen);

// Runs the query over the databases and returns the number of items
// processed (collected or not). The payload is prepared first (buffer at
// least 64 KiB, offsets and boxes emptied); an item that names a page of
// another database is skipped with a warning. Stops before the next item
// once *interrupt is set.
int collect_visible_items(Global_dataset& gds, Render_payload& payload, Sp_index::Query& query,
                          const std::unordered_set<std::uint32_t>& dbs, const Layer_id_set& layers,
                          const std::atomic<bool>* interrupt);

}  // namespace navcore
