#pragma once
// Small helpers shared by the page store tests: raw file access and page
// contents that tell a page and a version apart.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "navcore_store_format.h"

namespace store_test {

inline std::vector<std::uint8_t> read_bytes(const std::string& path, std::uint64_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

inline void write_bytes(const std::string& path, std::uint64_t offset, const void* data, std::size_t size) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline std::uint64_t file_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? std::uint64_t(in.tellg()) : 0;
}

// Fills a page's data area (after the 8-byte header) with a pattern of
// (index, version).
inline void fill_pattern(std::uint8_t* page, std::uint32_t size, std::uint32_t index, std::uint32_t version) {
    std::uint32_t x = index * 2654435761u ^ version * 40503u ^ 0x9E3779B9u;
    for (std::uint32_t i = navcore::Store2_page::header_bytes; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        page[i] = std::uint8_t(x >> 24);
    }
}

inline bool has_pattern(const std::uint8_t* page, std::uint32_t size, std::uint32_t index, std::uint32_t version) {
    std::vector<std::uint8_t> expected(size, 0);
    fill_pattern(expected.data(), size, index, version);
    return std::memcmp(page + 8, expected.data() + 8, size - 8) == 0;
}

}  // namespace store_test
