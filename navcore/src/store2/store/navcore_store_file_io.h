#pragma once
// Positioned I/O on store database files, shared by the pager and the log
// replay. Paths are UTF-8 in the system's form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "wince/wince_file.h"

namespace navcore {

// wince::invalid_file when the file cannot be opened (or created).
wince::File open_store_file(const std::string& path, bool writable, bool create);

// Count of bytes read (short only at the end of the file). An invalid file
// or a failing read raises E_fail("unbuffered_read() i/o error").
std::size_t unbuffered_read(wince::File file, std::uint64_t offset, void* buffer,
                            std::size_t amount);
// Writes everything and returns amount; failure raises
// E_fail("unbuffered_write() i/o error").
std::size_t unbuffered_write(wince::File file, std::uint64_t offset,
                             const void* buffer, std::size_t amount);

}  // namespace navcore
