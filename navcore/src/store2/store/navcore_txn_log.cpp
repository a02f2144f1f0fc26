/*
 * Writes and reads transaction log entries, each made of a header, a path and an optional page
 * image, with every part starting at an 8-byte boundary of the file. Writers append at the end and
 * sync with txn_log_sync. Readers check every part against the known file size, so a cut-off log
 * stops reading instead of running past its end. Paths are UTF-8 and are turned into POSIX paths
 * before fopen.
 */
#include "navcore_txn_log.h"

#include <cinttypes>

#include "navcore_strings.h"
#include "navcore_tools.h"
#include "wince/wince_file.h"

// The log file format: entry layout, reading and writing one entry. What the
// pager does with the entries (writing them at commit, replaying them) is in
// navcore_store_recovery.cpp.

namespace navcore {

namespace {

// Moves to the next multiple of 8; false when the stream cannot seek.
bool align8(std::FILE* file) {
    const long pos = std::ftell(file);
    if (pos < 0)
        return false;
    // Rounds up by seeking: at position 13 the stream moves to 16. When that is past the end of a
    // file being written, the gap reads back as zeros.
    return pos % 8 == 0 || std::fseek(file, (pos + 7) / 8 * 8, SEEK_SET) == 0;
}

bool write_part(std::FILE* file, const void* data, std::size_t size) {
    return align8(file) && (size == 0 || std::fwrite(data, 1, size, file) == size);
}

bool read_part(std::FILE* file, std::uint64_t file_size, void* data, std::size_t size) {
    if (!align8(file))
        return false;
    const long pos = std::ftell(file);
    // A part that would end beyond file_size is refused before any read, so a truncated entry
    // returns false.
    if (pos < 0 || std::uint64_t(pos) + size > file_size)
        return false;
    return size == 0 || std::fread(data, 1, size, file) == size;
}

std::string posix_path_of(const std::string& utf8_path) {
    std::string posix;
    try {
        // A failed conversion, whether it returns false or throws, yields an empty string, which
        // utf8_fopen treats as no file.
        if (wince::to_posix_path(utf8_to_utf16(utf8_path).c_str(), posix))
            return posix;
    } catch (const std::exception&) {
    }
    return std::string();
}

}  // namespace

std::FILE* utf8_fopen(const char* path, const char* mode) {
    const std::string posix = posix_path_of(path);
    return posix.empty() ? nullptr : std::fopen(posix.c_str(), mode);
}

std::string txn_log_file_path(const std::string& dir, std::int64_t txn) {
    std::string path = dir;
    // Adds a backslash only when dir is non-empty and does not already end in a separator: dir
    // "logs" and txn 42 give "logs\42." followed by txn_log_extension.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + printf_to_string("%" PRId64 ".%s", txn, txn_log_extension);
}

bool txn_log_write_entry(std::FILE* file, const Txn_log_entry_fmt& header, const std::string& path,
                         const std::uint8_t* image) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    bool ok = write_part(file, &header, sizeof header) && write_part(file, path.data(), path.size());
    if (ok && header.page_data_length != 0)
        ok = write_part(file, image, header.page_data_length);
    return ok;
}

bool txn_log_read_entry(std::FILE* file, std::uint64_t file_size, Txn_log_entry_fmt& header,
                        std::string& path, std::vector<std::uint8_t>& image) {
    // Lengths larger than the whole file are rejected before resizing, so a damaged header cannot
    // ask for a huge buffer.
    if (!read_part(file, file_size, &header, sizeof header) || header.path_length > file_size)
        return false;
    path.resize(header.path_length);
    if (!read_part(file, file_size, &path[0], path.size()))
        return false;
    image.clear();
    if (header.page_data_length == 0)
        return true;
    if (header.page_data_length > file_size)
        return false;
    image.resize(header.page_data_length);
    return read_part(file, file_size, image.data(), image.size());
}

bool txn_log_sync(std::FILE* file) {
    return std::fflush(file) == 0 && wince::flush_file(fileno(file));
}

void sync_directory(const std::string& dir) {
    try {
        wince::flush_directory(utf8_to_utf16(dir.empty() ? std::string(".") : dir).c_str());
    } catch (const std::exception&) {
    }
}

}  // namespace navcore
