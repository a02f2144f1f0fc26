#pragma once
// Transaction log file: the undo log a commit writes before it changes a
// database file. One file per transaction, "<txn>.txnlog" in the pager's log
// directory (the application directory), holding one entry per changed page
// with the page's bytes from before the transaction.
//
// Every part of an entry starts at a multiple of 8 (the writer seeks over
// the gap, which reads as zeros; the reader seeks the same way):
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
// entry followed by an intact one stops replay with an error
// (Store2_pager::replay_txn_log in navcore_store_recovery.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Opens a file given by a UTF-8 path in the system's form with a stdio mode.
std::FILE* utf8_fopen(const char* path, const char* mode);

// "<dir>\<txn>.txnlog"
std::string txn_log_file_path(const std::string& dir, std::int64_t txn);

// Appends one entry at the stream's end position (header, path, image).
// False when the stream reports a write error.
bool txn_log_write_entry(std::FILE* file, const Txn_log_entry_fmt& header, const std::string& path,
                         const std::uint8_t* image);

// Reads the entry at the current position (after moving to a multiple of 8).
// False for a short header, path or image, and for lengths that run past
// file_size; magic and version are left to the caller.
bool txn_log_read_entry(std::FILE* file, std::uint64_t file_size, Txn_log_entry_fmt& header,
                        std::string& path, std::vector<std::uint8_t>& image);

// Flushes the stream and the file's data to the disk.
bool txn_log_sync(std::FILE* file);

// Makes a directory entry change (a created or removed file) durable.
void sync_directory(const std::string& dir);

}  // namespace navcore
