#pragma once
// Packed record pages: the pages that hold the dataset metadata record (from
// page 7 on), hierarchy object records and keyword payloads too long for a
// search-tree entry. The records form one byte stream that runs from page to
// page along the chain links; a record is addressed by the page it starts on
// and its offset in that page's payload, and may continue on the next pages.
//
// Record page (tag 4, format byte 1: path pointers in these records carry a
// 2-byte item index):
//   off  size  content
//     0     8  page header (checksum, header word)
//     8     4  zero
//    12     4  chain link: external reference of the next page; 0 on the last
//    16     4  zero
//    20   ...  payload: the next bytes of the stream

#include <cstdint>
#include <vector>

#include "byte_vector_stream.h"
#include "navcore_store_pager.h"

namespace map_writer {

constexpr std::uint32_t tag_record_page = navcore::Store2_page::tag_record;
constexpr std::uint32_t record_page_format = 1;
constexpr std::uint32_t record_page_header_bytes = 20;

// Where a record starts: the ordinal of its page in the stream (0 = first)
// and its offset in that page's payload.
struct Record_pos {
    std::uint32_t page = 0;
    std::uint32_t offset = 0;
};

class Record_stream {
public:
    explicit Record_stream(std::uint32_t page_size);

    std::uint32_t payload_size() const { return payload_size_; }
    // Position of the next record appended.
    Record_pos next_pos() const;
    Record_pos append(const Bytes& record);
    std::uint32_t page_count() const;
    const Bytes& bytes() const { return bytes_; }

private:
    std::uint32_t payload_size_;
    Bytes bytes_;
};

// Allocates the stream's pages in db, the first at first_page when it is
// given (a fixed page such as 7) or else at the next free index, the others
// at the following free indices, and writes them, in the current
// transaction. Returns their ids in stream order.
std::vector<navcore::Page_id> store_record_stream(navcore::Store2_pager& pager, std::uint32_t db,
                                                  const Record_stream& stream, std::uint32_t first_page);

}  // namespace map_writer
