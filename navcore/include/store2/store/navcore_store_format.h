#pragma once
// Layout of a store database file: a header area, then fixed-size pages.
// All integers in the file are little-endian.
//
// File:   bytes [0, header_size)            header area (Db_header_fmt + zeros)
//         page n (n >= 1) at (n - 1) * page_size + header_size, page_size long
//         (the pager writes header_size == page_size, so page n is at n * page_size)
//
// Db_header_fmt (120 bytes):
//   off size field
//     0    4 magic                0x12345678
//     4    4 header_size          120 .. 65536
//     8    4 reserved             0
//    12    4 version              1
//    16    4 page_size            >= 4096, power of two
//    20    4 first metadata page  1 by default
//    24   16 identifier slot      zeros
//    40   80 reserved             zeros
//
// Page header (first 8 bytes of every page, Store2_page):
//   off size content
//     0    4 CRC-32 (zlib, start 0) of bytes 4 .. size-1
//     4    4 bits 0-3 log2(size) - 9, bits 4-11 tag, bits 12-19 flags, 20-31 zero
//
// Metadata blob page (tag 5):
//   off size content
//     0    8 page header (flags 4 on the first page of the chain, else 0)
//     8    4 external reference of the next page, 0 on the last page
//    12    4 not last: total blob length; last: blob bytes in this page
//    16  ... blob bytes (compact JSON, UTF-8)
//
// Page_id (memory only): db slot in bits 24-31, page index in bits 0-23.
// External page reference (inside pages): ext db index in bits 26-31 (always
// 1 = the database holding the referring page), page index in bits 0-25.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "navcore_store_uuid.h"

namespace Json {
class Value;
}

namespace navcore {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "store files are read in place");

inline std::uint32_t load_u32(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_u32(void* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// ---- page identifiers ------------------------------------------------------

using Page_id = std::uint32_t;
using Ext_page_ref = std::uint32_t;

constexpr std::uint32_t invalid_db_slot_index = 0;
constexpr Page_id null_page_id = 0;
constexpr std::uint32_t max_db_slots = 256;
constexpr std::uint32_t max_page_index = (1u << 24) - 1;
constexpr std::uint32_t default_ext_db_index = 1;

// Asserts db < 256 and page_index < 2^24.
Page_id make_page_id(std::uint32_t db, std::uint32_t page_index);
inline std::uint32_t page_id_db(Page_id page) { return page >> 24; }
inline std::uint32_t page_id_index(Page_id page) { return page & max_page_index; }

// Asserts ext_db_index < 32 and page_index < 2^26.
Ext_page_ref make_ext_page(std::uint32_t ext_db_index, std::uint32_t page_index);
inline std::uint32_t ext_db_index(Ext_page_ref ref) { return ref >> 26; }
inline std::uint32_t ext_page_index(Ext_page_ref ref) { return ref & ((1u << 26) - 1); }

// ---- fixed header ----------------------------------------------------------

struct Db_header_fmt {
    std::uint32_t magic;
    std::uint32_t header_size;
    std::uint32_t reserved0;
    std::uint32_t version;
    std::uint32_t page_size;
    std::uint32_t first_metadata_page;
    std::uint8_t identifier[16];
    std::uint8_t reserved1[80];
};
static_assert(sizeof(Db_header_fmt) == 120, "fixed header is 120 bytes");
static_assert(offsetof(Db_header_fmt, page_size) == 16, "page_size at 16");
static_assert(offsetof(Db_header_fmt, identifier) == 24, "identifier slot at 24");

constexpr std::uint32_t db_header_magic = 0x12345678;
constexpr std::uint32_t db_header_version = 1;
constexpr std::uint32_t min_header_size = sizeof(Db_header_fmt);
constexpr std::uint32_t max_header_size = 65536;
constexpr std::uint32_t min_page_size = 4096;
constexpr std::uint32_t max_page_size = 1u << 24;

// Magic, version and header_size bounds.
bool verify_header(const Db_header_fmt& fmt);

// A page size the store can hold: a power of two in [4096, 16 MiB].
bool valid_page_size(std::uint32_t page_size);

// Resizes buffer to header_size zero bytes and fills the fixed header;
// asserts "verify_header(fmt)".
void build_header_area(std::uint32_t header_size, std::uint32_t page_size,
                       std::uint32_t first_metadata_page, std::vector<std::uint8_t>& buffer);

// File offset of page index n >= 1.
inline std::uint64_t page_file_offset(std::uint32_t page_index, std::uint32_t header_size,
                                      std::uint32_t page_size) {
    return std::uint64_t(page_index - 1) * page_size + header_size;
}

// One past the highest page index that a file of file_size bytes holds whole.
std::uint32_t page_count_of_file(std::uint64_t file_size, std::uint32_t header_size,
                                 std::uint32_t page_size);

// ---- page header -----------------------------------------------------------

// Overlay on the bytes of a page; never constructed, only cast from a buffer.
class Store2_page {
public:
    static constexpr std::uint32_t tag_none = 0;
    static constexpr std::uint32_t tag_vector = 1;
    static constexpr std::uint32_t tag_gist_node = 2;
    static constexpr std::uint32_t tag_map_block = 3;
    // Hierarchy records and keyword payloads of a map database; like a map
    // block, the page's format byte belongs to its records.
    static constexpr std::uint32_t tag_record = 4;
    static constexpr std::uint32_t tag_metadata = 5;

    static constexpr std::uint32_t page_size_exp_base = 9;
    static constexpr std::uint32_t page_size_exp_mask = 0xF;
    static constexpr std::uint32_t page_tag_mask = 0xFF;
    static constexpr std::uint32_t header_bytes = 8;

    Store2_page() = delete;

    static Store2_page* from(void* bytes) { return static_cast<Store2_page*>(bytes); }
    static const Store2_page* from(const void* bytes) { return static_cast<const Store2_page*>(bytes); }

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }

    std::uint32_t checksum_word() const { return load_u32(bytes()); }
    std::uint32_t header_word() const { return load_u32(bytes() + 4); }
    std::uint32_t tag() const { return (header_word() >> 4) & page_tag_mask; }
    std::uint32_t flags() const { return (header_word() >> 12) & 0xFF; }
    std::uint32_t size_exp() const { return (header_word() & page_size_exp_mask) + page_size_exp_base; }
    std::uint32_t size() const { return 1u << size_exp(); }

    // word 0 = 0, word 1 = tag << 4 | flags << 12 | log2(page_size) - 9.
    void init_header(std::uint32_t tag, std::uint32_t flags, std::uint32_t page_size);

    // CRC-32 over bytes 4 .. size()-1; the caller guarantees size() bytes.
    std::uint32_t compute_checksum() const;
    void set_checksum() { store_u32(bytes(), compute_checksum()); }
    bool check_checksum() const { return compute_checksum() == checksum_word(); }

    // Metadata blob accessors.
    static constexpr std::uint32_t blob_data_offset = 16;
    Ext_page_ref blob_next() const { return load_u32(bytes() + 8); }
    void set_blob_next(Ext_page_ref ref) { store_u32(bytes() + 8, ref); }
    std::uint32_t blob_length_word() const { return load_u32(bytes() + 12); }
    void set_blob_length_word(std::uint32_t n) { store_u32(bytes() + 12, n); }
    std::uint32_t blob_capacity() const { return size() - blob_data_offset; }
    std::uint32_t blob_data_length() const {
        return blob_next() == 0 ? blob_length_word() : blob_capacity();
    }
    std::uint8_t* blob_data() { return bytes() + blob_data_offset; }
    const std::uint8_t* blob_data() const { return bytes() + blob_data_offset; }

    // Map block accessors (tag 3); the layout is drawn in
    // store2/maps/navcore_map_block.h. Nothing here checks the page: callers
    // test map_block_fits() before they use the item table or the paths area.
    static constexpr std::uint32_t map_block_header_bytes = 44;
    Ext_page_ref chain_link() const { return load_u32(bytes() + 12); }
    std::uint32_t item_count() const { return load_u32(bytes() + 16) & 0xFFFF; }
    std::uint32_t coord_shift() const { return (load_u32(bytes() + 16) >> 16) & 0xF; }
    std::int32_t coord_bits() const { return 32 - std::int32_t(coord_shift()); }
    // x_min, y_min, x_max, y_max in world units.
    std::array<std::int32_t, 4> packed_params() const {
        return {std::int32_t(load_u32(bytes() + 20)), std::int32_t(load_u32(bytes() + 24)),
                std::int32_t(load_u32(bytes() + 28)), std::int32_t(load_u32(bytes() + 40))};
    }
    std::uint64_t id_base() const { return load_u32(bytes() + 32) | std::uint64_t(load_u32(bytes() + 36)) << 32; }
    std::uint32_t item_table_end() const { return map_block_header_bytes + 4 * item_count(); }
    // The header and the item table lie inside the page.
    bool map_block_fits() const { return item_table_end() <= size(); }
    std::uint32_t item_word(std::uint32_t i) const { return load_u32(bytes() + map_block_header_bytes + 4 * i); }
    std::uint32_t item_layer(std::uint32_t i) const { return item_word(i) & 0xFFF; }
    std::uint32_t item_offset(std::uint32_t i) const { return item_word(i) >> 12; }
    const std::uint8_t* paths_ptr() const { return bytes() + item_table_end(); }
    std::uint32_t paths_size() const { return size() - item_table_end(); }
};

// log2 of a power of two; asserts "false" otherwise.
std::uint32_t page_size_log2(std::uint32_t size);

// Why a page read from a file must not be used, or empty when it may be:
// a page of tag 0 is taken as it is; any other page must state the database's
// page size and carry a matching checksum. Returns "checksum error" for a
// wrong checksum, a text naming the size field for a wrong size.
std::string page_fault(const std::uint8_t* bytes, std::uint32_t page_size);

// Collects the metadata blob by following the chain from first_page.
// fetch(index) gives the bytes of one page (page_size long). Every value read
// is checked: tag 5, lengths within the page and the file, references to
// existing pages of this database, no cycle. On failure returns false with a
// message naming the page.
bool collect_metadata_blob(std::uint32_t first_page, std::uint32_t page_count, std::uint32_t page_size,
                           const std::function<std::vector<std::uint8_t>(std::uint32_t)>& fetch,
                           std::string& text, std::string& error);

// Parses a metadata blob: one JSON object (comments not collected). False,
// with the reader's message in error, for anything else.
bool parse_metadata(const std::string& text, Json::Value& metadata, std::string& error);

}  // namespace navcore
