#pragma once
// Positioned I/O on store files through the store's file table, shared by
// the pager and the log replay.

#include <cstddef>
#include <cstdint>
#include <string>

#include "navcore_store_files.h"

namespace navcore {

// Count of bytes read (short only at the end of the file). An invalid file
// or a failing read raises E_fail("unbuffered_read() i/o error").
std::size_t unbuffered_read(Store_files& files, wince::File file, std::uint64_t offset, void* buffer,
                            std::size_t amount);
// Writes everything and returns amount; failure raises
// E_fail("unbuffered_write() i/o error").
std::size_t unbuffered_write(Store_files& files, wince::File file, std::uint64_t offset, const void* buffer,
                             std::size_t amount);

// A file of the table, closed when this object goes.
class Store_file {
public:
    Store_file(Store_files& files, wince::File file) : files_(files), file_(file) {}
    ~Store_file() {
        if (file_ != wince::invalid_file)
            files_.close(file_);
    }
    Store_file(const Store_file&) = delete;
    Store_file& operator=(const Store_file&) = delete;
    Store_file(Store_file&&) = delete;
    Store_file& operator=(Store_file&&) = delete;

    wince::File get() const { return file_; }
    explicit operator bool() const { return file_ != wince::invalid_file; }

private:
    Store_files& files_;
    wince::File file_;
};

inline bool store_file_exists(Store_files& files, const std::string& path) {
    return bool(Store_file(files, files.open(path, false, false)));
}

}  // namespace navcore
