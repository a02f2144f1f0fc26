#include "navcore_txn_log.h"

#include <cinttypes>
#include <cstring>

#include "navcore_store_file_io.h"
#include "navcore_strings.h"

// The log file format: entry layout, reading and writing one entry. What the
// pager does with the entries (writing them at commit, replaying them) is in
// navcore_store_recovery.cpp.

namespace navcore {

namespace {

std::uint64_t align8(std::uint64_t position) { return (position + 7) / 8 * 8; }

// Reads size bytes at the next multiple of 8 from position and moves position
// past them; false when they run past file_size.
bool read_part(Store_files& files, wince::File file, std::uint64_t file_size, std::uint64_t& position, void* data,
               std::size_t size) {
    position = align8(position);
    if (position > file_size || size > file_size - position)
        return false;
    if (size != 0 && unbuffered_read(files, file, position, data, size) != size)
        return false;
    position += size;
    return true;
}

void append_part(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    bytes.resize(align8(bytes.size()), 0);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

}  // namespace

std::string txn_log_file_path(const std::string& dir, std::int64_t txn) {
    std::string path = dir;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + printf_to_string("%" PRId64 ".%s", txn, txn_log_extension);
}

std::vector<std::uint8_t> txn_log_entry_bytes(const Txn_log_entry_fmt& header, const std::string& path,
                                              const std::uint8_t* image) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sizeof header + path.size() + header.page_data_length + 16);
    append_part(bytes, &header, sizeof header);
    append_part(bytes, path.data(), path.size());
    if (header.page_data_length != 0)
        append_part(bytes, image, header.page_data_length);
    return bytes;
}

bool txn_log_read_entry(Store_files& files, wince::File file, std::uint64_t file_size, std::uint64_t& position,
                        Txn_log_entry_fmt& header, std::string& path, std::vector<std::uint8_t>& image) {
    if (!read_part(files, file, file_size, position, &header, sizeof header) || header.path_length > file_size)
        return false;
    path.resize(header.path_length);
    if (!read_part(files, file, file_size, position, &path[0], path.size()))
        return false;
    image.clear();
    if (header.page_data_length == 0)
        return true;
    if (header.page_data_length > file_size)
        return false;
    image.resize(header.page_data_length);
    return read_part(files, file, file_size, position, image.data(), image.size());
}

}  // namespace navcore
