#pragma once
// Helpers of the store fuzz targets: a folder for the database and its logs,
// a valid database made once as the base of each input, the input's edits
// laid over it, and page checksums set again so that the checks behind them
// are reached.
//
// Edits: records of a 32-bit little-endian offset (taken modulo the image
// size), a length byte n and n bytes, written over the image (cut at its end).

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "navcore_store_format.h"

namespace fuzz_store {

inline const std::string& folder() {
    static const std::string made = [] {
        char name[] = "/tmp/fuzz_store_XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return made;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

// Logs of one input must not be replayed into the next.
inline void remove_logs() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored))
        if (entry.path().extension() == ".txnlog")
            std::filesystem::remove(entry.path(), ignored);
}

inline void apply_edits(std::vector<std::uint8_t>& image, const std::uint8_t* data, std::size_t size) {
    if (image.empty())
        return;
    while (size >= 5) {
        const std::uint32_t offset = navcore::load_u32(data) % image.size();
        const std::size_t length = std::min<std::size_t>(data[4], size - 5);
        for (std::size_t i = 0; i < length && offset + i < image.size(); ++i)
            image[offset + i] = data[5 + i];
        data += 5 + length;
        size -= 5 + length;
    }
}

// Every page whose size field names the page size gets its checksum set.
inline void fix_checksums(std::vector<std::uint8_t>& image, std::uint32_t header_size, std::uint32_t page_size) {
    if (!navcore::valid_page_size(page_size))
        return;
    for (std::uint64_t at = header_size; at + page_size <= image.size(); at += page_size) {
        navcore::Store2_page* page = navcore::Store2_page::from(image.data() + at);
        if (page->size() == page_size)
            page->set_checksum();
    }
}

}  // namespace fuzz_store
