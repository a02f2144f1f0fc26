/*
 * Lays out one map block page in memory and spreads it over chained store pages when it is too
 * big. Map_block_assembler collects a prefix and then items with their records, all in one growing
 * paths buffer. page() renders the fixed header, the item table and as much of that buffer as
 * fits. store_map_block calls page() repeatedly, each time starting a fresh assembler with no
 * items whose prefix is the previous overflow, and links the pages through the word at byte 12.
 */
#include "map_block_assembler.h"

#include <algorithm>
#include <cstring>

#include "navcore_tools.h"

namespace map_writer {

namespace {

using navcore::Store2_page;

// Stores value little-endian: the byte at `at` holds the lowest 8 bits and at + 3 the highest; the
// caller keeps at + 4 within the image.
void put_u32(Bytes& image, std::uint32_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[at + i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

Map_block_assembler::Map_block_assembler(std::uint32_t page_size, const Block_params& params)
    : page_size_(page_size), params_(params) {}

std::uint32_t Map_block_assembler::add_prefix(const Bytes& bytes) {
    // A prefix must come before any item, because an item's records run up to the next item's
    // offset, so bytes appended after an item would be read as part of it.
    NAVCORE_ASSERT(items_.empty());
    const std::uint32_t offset = next_offset();
    paths_.insert(paths_.end(), bytes.begin(), bytes.end());
    return offset;
}

void Map_block_assembler::begin_item(std::uint32_t layer) { items_.push_back({layer, next_offset()}); }

std::uint32_t Map_block_assembler::add_record(const Bytes& record) {
    NAVCORE_ASSERT(!items_.empty());
    const std::uint32_t offset = next_offset();
    paths_.insert(paths_.end(), record.begin(), record.end());
    return offset;
}

Bytes Map_block_assembler::page(Bytes* overflow) const {
    Bytes image(page_size_, 0);
    const std::uint32_t table = Store2_page::map_block_header_bytes;
    // The item table holds one 4-byte word per item right after the fixed header, and paths start
    // after it: with 3 items they start 12 bytes past the header.
    const std::uint32_t paths_at = table + 4 * item_count();
    NAVCORE_ASSERT(paths_at <= page_size_);
    put_u32(image, 12, chain_link_);
    // The low 16 bits hold the item count and the shift sits above them; id_base is split into its
    // low and high words at 32 and 36.
    put_u32(image, 16, item_count() | params_.shift << 16);
    put_u32(image, 20, std::uint32_t(params_.x_min));
    put_u32(image, 24, std::uint32_t(params_.y_min));
    put_u32(image, 28, std::uint32_t(params_.x_max));
    put_u32(image, 32, std::uint32_t(params_.id_base));
    put_u32(image, 36, std::uint32_t(params_.id_base >> 32));
    put_u32(image, 40, std::uint32_t(params_.y_max));
    // Each entry combines the layer with the item's paths-area offset shifted left 12, so the two
    // stay apart only while the layer is below 4096.
    for (std::uint32_t i = 0; i < item_count(); ++i)
        put_u32(image, table + 4 * i, items_[i].layer | items_[i].offset << 12);
    const std::size_t room = page_size_ - paths_at;
    const std::size_t fitting = std::min(room, paths_.size());
    std::copy(paths_.begin(), paths_.begin() + std::ptrdiff_t(fitting), image.begin() + paths_at);
    // With an overflow sink, the bytes past the page go there; without one, the caller must ensure
    // that everything fits.
    if (overflow != nullptr)
        overflow->assign(paths_.begin() + std::ptrdiff_t(fitting), paths_.end());
    else
        NAVCORE_ASSERT(fitting == paths_.size());
    return image;
}

void write_page_image(navcore::Store2_pager& pager, navcore::Page_id page, const Bytes& image) {
    navcore::Page_write_ptr pinned(pager, page, 0);
    NAVCORE_ASSERT(image.size() == pinned->size());
    std::memcpy(pinned.bytes() + Store2_page::header_bytes, image.data() + Store2_page::header_bytes,
                image.size() - Store2_page::header_bytes);
}

std::vector<navcore::Page_id> store_map_block(navcore::Store2_pager& pager, std::uint32_t db,
                                              const Map_block_assembler& block) {
    const Block_params& params = block.params();
    std::vector<navcore::Page_id> pages{pager.allocate_page(Store2_page::tag_map_block, params.format, db, 0)};
    Map_block_assembler current = block;
    for (;;) {
        Bytes overflow;
        Bytes image = current.page(&overflow);
        navcore::Page_id next = navcore::null_page_id;
        if (!overflow.empty()) {
            next = pager.allocate_page(Store2_page::tag_map_block, params.format, db, 0);
            // Only a page with a continuation gets its link patched, which replaces any
            // chain_link_ set on the block; the final continuation page keeps 0.
            put_u32(image, 12, navcore::Store2_pager::page_id_to_ext(next));
        }
        write_page_image(pager, pages.back(), image);
        if (overflow.empty())
            return pages;
        pages.push_back(next);
        // Continuation pages reuse the params but carry no items, so their paths area begins right
        // after the fixed header.
        current = Map_block_assembler(block.page_size(), params);
        current.add_prefix(overflow);
    }
}

}  // namespace map_writer
