#pragma once
// Store_files: every file operation of the page store (database files and
// transaction logs) goes through one of these tables. The pager uses the
// platform's (os_store_files()) unless it is given another one, so tests can
// put a layer between the store and the disk that records, fails or drops
// operations.
//
// Paths are UTF-8 in the system's form. Files are platform file handles
// (wince::invalid_file when an open fails). Every operation reports failure
// by its result; none throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wince/wince_file.h"

namespace navcore {

class Store_files {
public:
    Store_files() = default;
    Store_files(const Store_files&) = delete;
    Store_files& operator=(const Store_files&) = delete;
    Store_files(Store_files&&) = delete;
    Store_files& operator=(Store_files&&) = delete;
    virtual ~Store_files() = default;

    // create: make the file, or empty an existing one.
    virtual wince::File open(const std::string& path, bool writable, bool create) = 0;
    virtual bool close(wince::File file) = 0;
    // done is short only at the end of the file.
    virtual bool read_at(wince::File file, void* buffer, std::size_t bytes, std::uint64_t offset,
                         std::size_t& done) = 0;
    // Writes everything or fails.
    virtual bool write_at(wince::File file, const void* buffer, std::size_t bytes,
                          std::uint64_t offset) = 0;
    virtual bool size(wince::File file, std::uint64_t& size) = 0;
    virtual bool resize(wince::File file, std::uint64_t size) = 0;
    // The file's data reaches the device.
    virtual bool sync(wince::File file) = 0;
    // Files created in or removed from the folder stay so after a power loss.
    virtual bool sync_folder(const std::string& folder) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Files (not folders) of the folder whose name ends in "." + extension,
    // without regard to case, as full paths in ascending order.
    virtual std::vector<std::string> list(const std::string& folder, const std::string& extension) = 0;
};

// The platform's files (wince); one table for the whole process.
Store_files& os_store_files();

}  // namespace navcore
