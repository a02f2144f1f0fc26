/*
 * Defines the on-disk layout of store databases and the checks that guard it. The file begins with
 * a header area, which counts as page 0, followed by fixed-size pages. Page ids put the database
 * slot in the top byte and the page index in the low 24 bits, while page references stored on disk
 * carry an external database index instead. Each page starts with a CRC-32 word and a word that
 * packs its tag, flags and size exponent. The database metadata is a blob chained across metadata
 * pages, and collect_metadata_blob reassembles and validates it from pages supplied by a callback.
 */
#include "navcore_store_format.h"

#include <zlib.h>

#include <cstdio>
#include <unordered_set>

#include "navcore_strings.h"
#include "navcore_tools.h"

namespace navcore {

// For example, db 2 and index 5 give 0x02000005.
Page_id make_page_id(std::uint32_t db, std::uint32_t page_index) {
    NAVCORE_ASSERT((db < max_db_slots || db == invalid_db_slot_index) && page_index <= max_page_index);
    return db << 24 | page_index;
}

// The external database index sits above a 26-bit page index.
Ext_page_ref make_ext_page(std::uint32_t ext_db_index, std::uint32_t page_index) {
    NAVCORE_ASSERT(ext_db_index < 32 && page_index < (1 << 26));
    return ext_db_index << 26 | page_index;
}

bool verify_header(const Db_header_fmt& fmt) {
    return fmt.magic == db_header_magic && fmt.version == db_header_version &&
           fmt.header_size >= min_header_size && fmt.header_size <= max_header_size;
}

// Power of two within the supported range: a value with one bit set gives 0 for page_size &
// (page_size - 1).
bool valid_page_size(std::uint32_t page_size) {
    return page_size >= min_page_size && page_size <= max_page_size && (page_size & (page_size - 1)) == 0;
}

// The result is header_size bytes of zeros with the fixed header struct copied to the front.
void build_header_area(std::uint32_t header_size, std::uint32_t page_size,
                       std::uint32_t first_metadata_page, std::vector<std::uint8_t>& buffer) {
    buffer.assign(header_size, 0);
    Db_header_fmt fmt{};
    fmt.magic = db_header_magic;
    fmt.header_size = header_size;
    fmt.version = db_header_version;
    fmt.page_size = page_size;
    fmt.first_metadata_page = first_metadata_page;
    NAVCORE_ASSERT(verify_header(fmt));
    std::memcpy(buffer.data(), &fmt, sizeof fmt);
}

// The header area counts as page 0, and a partial page at the end is not counted. For example,
// header 4096, page 4096 and a file of 12288 bytes give (8192 / 4096) + 1 = 3 pages. A file
// shorter than its header still reports page 0, and the count is capped at max_page_index + 1.
std::uint32_t page_count_of_file(std::uint64_t file_size, std::uint32_t header_size,
                                 std::uint32_t page_size) {
    if (file_size < header_size)
        return 1;
    const std::uint64_t pages = (file_size - header_size) / page_size + 1;
    return pages > max_page_index + 1ull ? max_page_index + 1 : std::uint32_t(pages);
}

// Fails the assertion for 0 or a value that is not a power of two; for example, 4096 gives 12.
std::uint32_t page_size_log2(std::uint32_t size) {
    if (size == 0 || (size & (size - 1)) != 0)
        navcore_assertion_failed("false", __FILE__, __LINE__);
    std::uint32_t exp = 0;
    while ((1u << exp) != size)
        ++exp;
    return exp;
}

void Store2_page::init_header(std::uint32_t tag, std::uint32_t flags, std::uint32_t page_size) {
    const std::uint32_t size_exp = page_size_log2(page_size);
    NAVCORE_ASSERT(size_exp >= page_size_exp_base);
    NAVCORE_ASSERT((tag & ~page_tag_mask) == 0 && ((size_exp - page_size_exp_base) & ~page_size_exp_mask) == 0);
    // The first word is cleared here; compute_checksum leaves it out of the CRC.
    store_u32(bytes(), 0);
    // The tag starts at bit 4 and the low 8 bits of flags start at bit 12, while the size is
    // stored as its exponent minus page_size_exp_base below the tag.
    store_u32(bytes() + 4, tag << 4 | (flags & 0xFF) << 12 | (size_exp - page_size_exp_base));
}

std::uint32_t Store2_page::compute_checksum() const {
    return std::uint32_t(crc32(0, bytes() + 4, size() - 4));
}

// An untagged page has never been written and is accepted without checks. The "checksum error"
// text is compared literally by the pager's read_page, so changing it changes how the pager
// reports that fault.
std::string page_fault(const std::uint8_t* bytes, std::uint32_t page_size) {
    const Store2_page* page = Store2_page::from(bytes);
    if (page->tag() == Store2_page::tag_none)
        return std::string();
    if (page->size() != page_size)
        return printf_to_string("page size field %u differs from the database page size %u",
                                page->size(), page_size);
    return page->check_checksum() ? std::string() : std::string("checksum error");
}

namespace {

bool blob_fail(std::string& error, std::uint32_t page, const char* what) {
    error = printf_to_string("metadata page %u: %s", page, what);
    return false;
}

}  // namespace

// Walks the chain from first_page, where a next index of 0 ends it, since page 0 is the header.
// The first page gives the blob's total length, and each page adds its data. Page indexes beyond
// the file, revisited pages, pages that are not metadata, oversized data and links into another
// database each fail with an error naming the page. A first_page of 0 gives an empty text and
// returns true.
bool collect_metadata_blob(std::uint32_t first_page, std::uint32_t page_count, std::uint32_t page_size,
                           const std::function<std::vector<std::uint8_t>(std::uint32_t)>& fetch,
                           std::string& text, std::string& error) {
    text.clear();
    std::unordered_set<std::uint32_t> visited;
    std::uint64_t total = 0;
    const std::uint64_t capacity = page_size - Store2_page::blob_data_offset;
    for (std::uint32_t index = first_page; index != 0;) {
        if (index >= page_count)
            return blob_fail(error, index, "lies beyond the end of the file");
        if (!visited.insert(index).second)
            return blob_fail(error, index, "the page chain runs in a cycle");
        const std::vector<std::uint8_t> bytes = fetch(index);
        const Store2_page* page = Store2_page::from(bytes.data());
        if (page->tag() != Store2_page::tag_metadata)
            return blob_fail(error, index, "is not a metadata page");
        const Ext_page_ref next = page->blob_next();
        if (visited.size() == 1) {
            total = page->blob_length_word();
            // Bounds the length by what every page of the file could hold, before reserve
            // allocates for it.
            if (total > capacity * page_count)
                return blob_fail(error, index, "states a blob longer than the file");
            text.reserve(std::size_t(total));
        }
        const std::uint32_t length = page->blob_data_length();
        if (length > capacity)
            return blob_fail(error, index, "states more bytes than the page holds");
        // Checked before appending, so text never grows beyond the stated length.
        if (text.size() + length > total)
            return blob_fail(error, index, "holds more bytes than the blob length");
        text.append(reinterpret_cast<const char*>(page->blob_data()), length);
        if (next != 0 && ext_db_index(next) != default_ext_db_index)
            return blob_fail(error, index, "refers to another database");
        index = ext_page_index(next);
    }
    // A chain that ends early leaves text shorter than the stated length, which is also an error.
    if (text.size() != total)
        return blob_fail(error, first_page, "the chain ends before the blob length");
    return true;
}

}  // namespace navcore
