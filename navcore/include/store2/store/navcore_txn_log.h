#pragma once
// Transaction log file: the undo log a commit writes before it changes a
// database file. One file per transaction, "<txn>.txnlog" in the pager's log
// directory (the application directory), holding one entry per changed page
// with the page's bytes from before the transaction.
//
// Every part of an entry starts at a multiple of 8; the gaps read as zeros.
// The writer starts each entry at a multiple of 512, so that a header and
// its path share one disk sector and a power loss cannot tear them apart;
// the reader, stepping over unreadable stretches 8 bytes at a time, finds it
// there.
//   Txn_log_entry_fmt (72 bytes):
//     off size field
//       0    4 magic             0x42424242
//       4    4 version           1
//       8    8 reserved          0
//      16    8 txn               signed transaction id
//      24   16 db uuid           identifier of the database's opening
//      40    4 db_page_count     the database's page count when written
//      44    4 path length       bytes of the path that follows
//      48    4 reserved          0
//      52    4 page_index        page within its database
//      56    4 page_data_length  page size, or 0 when no image follows
//      60   12 reserved          0
//   path   (path length bytes of UTF-8, no terminator), at the next multiple of 8
//   image  (page_data_length bytes), at the next multiple of 8
// An entry without an image stands for a page the transaction created: it
// had no content before.
//
// Recovery: a damaged entry with no intact entry after it is the torn tail of
// a log whose commit never reached the database, and is skipped; a damaged
// entry followed by an intact one stops replay, and the log is then dropped
// only when its databases show that the commit changed no page
// (navcore_store_recovery.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "navcore_store_files.h"

namespace navcore {

struct Txn_log_entry_fmt {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint8_t reserved0[8];
    std::int64_t txn;
    std::uint8_t db_uuid[16];
    std::uint32_t db_page_count;
    std::uint32_t path_length;
    std::uint32_t reserved1;
    std::uint32_t page_index;
    std::uint32_t page_data_length;
    std::uint8_t reserved2[12];
};
static_assert(sizeof(Txn_log_entry_fmt) == 72, "log entry header is 72 bytes");
static_assert(offsetof(Txn_log_entry_fmt, txn) == 16, "txn at 16");
static_assert(offsetof(Txn_log_entry_fmt, db_page_count) == 40, "db_page_count at 40");
static_assert(offsetof(Txn_log_entry_fmt, page_index) == 52, "page_index at 52");
static_assert(offsetof(Txn_log_entry_fmt, page_data_length) == 56, "page_data_length at 56");

constexpr std::uint32_t txn_log_magic = 0x42424242;
constexpr std::uint32_t txn_log_version = 1;
constexpr const char* txn_log_extension = "txnlog";

constexpr std::uint64_t txn_log_entry_alignment = 512;

// "<dir>\<txn>.txnlog"
std::string txn_log_file_path(const std::string& dir, std::int64_t txn);

// One entry's bytes from its start: header, path and (when page_data_length
// is not 0) image, each part at a multiple of 8.
std::vector<std::uint8_t> txn_log_entry_bytes(const Txn_log_entry_fmt& header, const std::string& path,
                                              const std::uint8_t* image);

// Reads the entry at position (after moving it to a multiple of 8) of a log
// of file_size bytes and moves position past it. False for a short header,
// path or image and for lengths that run past file_size; magic and version
// are left to the caller. A failing read raises E_fail.
bool txn_log_read_entry(Store_files& files, wince::File file, std::uint64_t file_size, std::uint64_t& position,
                        Txn_log_entry_fmt& header, std::string& path, std::vector<std::uint8_t>& image);

}  // namespace navcore
