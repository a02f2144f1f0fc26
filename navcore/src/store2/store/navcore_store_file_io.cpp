#include "navcore_store_file_io.h"

#include <cinttypes>

#include "navcore_exceptions.h"
#include "navcore_log.h"

namespace navcore {

std::size_t unbuffered_read(Store_files& files, wince::File file, std::uint64_t offset, void* buffer,
                            std::size_t amount) {
    std::size_t done = 0;
    if (file == wince::invalid_file || !files.read_at(file, buffer, amount, offset, done)) {
        se_log_err("unbuffered_read(offset %" PRId64 ", amount %" PRId64 "): invalid file",
                   std::int64_t(offset), std::int64_t(amount));
        throw E_fail("unbuffered_read() i/o error");
    }
    return done;
}

std::size_t unbuffered_write(Store_files& files, wince::File file, std::uint64_t offset, const void* buffer,
                             std::size_t amount) {
    if (file == wince::invalid_file || !files.write_at(file, buffer, amount, offset)) {
        se_log_err("unbuffered_write(offset %" PRId64 ", amount %" PRId64 "): invalid file",
                   std::int64_t(offset), std::int64_t(amount));
        throw E_fail("unbuffered_write() i/o error");
    }
    return amount;
}

}  // namespace navcore
