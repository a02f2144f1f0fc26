#pragma once
// Assembles map block pages (store page tag 3, layout drawn in
// store2/maps/navcore_map_block.h) from encoded path records, and writes them
// into a store database.
//
// A page holds, in its paths area: the prefix (bytes in front of the first
// item: the continuation of a record from the previous page, or shared
// attribute records), then the items in the order they were begun, each the
// records added to it. When the last record does not fit, the bytes that do
// not fit are the overflow; store_map_block puts them on continuation pages
// without items, linked from the page.

#include <cstdint>
#include <vector>

#include "navcore_store_pager.h"
#include "path_record_writer.h"

namespace map_writer {

class Map_block_assembler {
public:
    Map_block_assembler(std::uint32_t page_size, const Block_params& params);

    // Offset of the added bytes in the paths area.
    std::uint32_t add_prefix(const Bytes& bytes);
    void begin_item(std::uint32_t layer);
    std::uint32_t add_record(const Bytes& record);
    void set_chain_link(navcore::Ext_page_ref link) { chain_link_ = link; }

    const Block_params& params() const { return params_; }
    std::uint32_t page_size() const { return page_size_; }
    std::uint32_t item_count() const { return std::uint32_t(items_.size()); }
    // Paths-area offset of the next byte added.
    std::uint32_t next_offset() const { return std::uint32_t(paths_.size()); }

    // The page image (page_size bytes; the pager writes the checksum and the
    // header word), and the paths bytes that do not fit in it.
    Bytes page(Bytes* overflow) const;

private:
    struct Item {
        std::uint32_t layer;
        std::uint32_t offset;
    };

    std::uint32_t page_size_;
    Block_params params_;
    std::vector<Item> items_;
    Bytes paths_;
    navcore::Ext_page_ref chain_link_ = 0;
};

// Copies bytes 8 onwards of an image into the page (in the current
// transaction); the page keeps its checksum word and header word.
void write_page_image(navcore::Store2_pager& pager, navcore::Page_id page, const Bytes& image);

// Allocates pages of db for the block and the continuation pages its
// overflow needs, links them and writes them, in the current transaction.
// Returns their ids, the block's page first.
std::vector<navcore::Page_id> store_map_block(navcore::Store2_pager& pager, std::uint32_t db,
                                              const Map_block_assembler& block);

}  // namespace map_writer
