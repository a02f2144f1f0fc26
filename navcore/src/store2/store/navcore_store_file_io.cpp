/*
 * Opens store files by a UTF-8 path and does positioned reads and writes on them, turning any I/O
 * failure into a logged E_fail exception. A path that cannot be converted to UTF-16 yields
 * wince::invalid_file instead of an exception.
 */
#include "navcore_store_file_io.h"

#include <cinttypes>

#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "navcore_strings.h"

namespace navcore {

wince::File open_store_file(const std::string& path, bool writable, bool create) {
    std::u16string system_path;
    try {
        // Conversion errors are caught here so that a malformed path reports the same way as a
        // missing file.
        system_path = utf8_to_utf16(path);
    } catch (const std::exception&) {
        return wince::invalid_file;
    }
    const std::uint32_t access = wince::access_read | (writable ? wince::access_write : 0);
    return wince::create_file(system_path.c_str(), access,
                              create ? wince::Creation::create_always : wince::Creation::open_existing, 0);
}

std::size_t unbuffered_read(wince::File file, std::uint64_t offset, void* buffer,
                            std::size_t amount) {
    std::size_t done = 0;
    // An invalid handle is caught before the read call, so it raises the same exception as a
    // failing read.
    if (file == wince::invalid_file || !wince::read_file_at(file, buffer, amount, offset, done)) {
        se_log_err("unbuffered_read(offset %" PRId64 ", amount %" PRId64 "): invalid file",
                   std::int64_t(offset), std::int64_t(amount));
        throw E_fail("unbuffered_read() i/o error");
    }
    return done;
}

std::size_t unbuffered_write(wince::File file, std::uint64_t offset,
                             const void* buffer, std::size_t amount) {
    if (file == wince::invalid_file || !wince::write_file_at(file, buffer, amount, offset)) {
        se_log_err("unbuffered_write(offset %" PRId64 ", amount %" PRId64 "): invalid file",
                   std::int64_t(offset), std::int64_t(amount));
        throw E_fail("unbuffered_write() i/o error");
    }
    // Reports the full amount on success; there is no short write result.
    return amount;
}

}  // namespace navcore
