/*
 * Cuts one byte stream of records into fixed-size page payloads and writes them as chained record
 * pages. Record_stream only appends bytes and derives positions from the running length;
 * store_record_stream allocates the pages and copies each slice in.
 */
#include "record_pages.h"

#include <algorithm>
#include <cstring>

#include "navcore_tools.h"

namespace map_writer {

namespace {

using navcore::Page_id;
using navcore::Store2_pager;

}  // namespace

Record_stream::Record_stream(std::uint32_t page_size) : payload_size_(page_size - record_page_header_bytes) {}

Record_pos Record_stream::next_pos() const {
    // With 4096-byte pages the payload is 4076, so after 5000 bytes the next record starts on page
    // 1 at offset 924.
    return {std::uint32_t(bytes_.size() / payload_size_), std::uint32_t(bytes_.size() % payload_size_)};
}

Record_pos Record_stream::append(const Bytes& record) {
    const Record_pos pos = next_pos();
    bytes_.insert(bytes_.end(), record.begin(), record.end());
    return pos;
}

std::uint32_t Record_stream::page_count() const {
    // Rounds up, and an empty stream still takes one page.
    return std::max<std::uint32_t>(1, std::uint32_t((bytes_.size() + payload_size_ - 1) / payload_size_));
}

std::vector<Page_id> store_record_stream(Store2_pager& pager, std::uint32_t db, const Record_stream& stream,
                                         std::uint32_t first_page) {
    const std::uint32_t count = stream.page_count();
    std::vector<Page_id> pages;
    if (first_page != 0)
        pages.push_back(
            pager.allocate_page_at(tag_record_page, record_page_format, navcore::make_page_id(db, first_page), 0));
    while (pages.size() < count)
        pages.push_back(pager.allocate_page(tag_record_page, record_page_format, db, 0));
    const Bytes& bytes = stream.bytes();
    for (std::uint32_t i = 0; i < count; ++i) {
        navcore::Page_write_ptr page(pager, pages[i], 0);
        const std::size_t from = std::size_t(i) * stream.payload_size();
        // The last page takes only the remaining bytes, and an empty stream copies nothing.
        const std::size_t n = std::min<std::size_t>(stream.payload_size(), bytes.size() - std::min(from, bytes.size()));
        if (n > 0)
            std::memcpy(page.bytes() + record_page_header_bytes, bytes.data() + from, n);
        // Links each page to the next page's external reference; the last page gets 0.
        navcore::store_u32(page.bytes() + 12, i + 1 < count ? Store2_pager::page_id_to_ext(pages[i + 1]) : 0);
    }
    return pages;
}

}  // namespace map_writer
