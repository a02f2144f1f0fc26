#pragma once
// A Packed_map_stream over a growing byte vector, for Packed_map_writer:
// each buffer is a fresh chunk at the end of the vector, positions count
// from its first byte, and patches write into it.

#include <cstdint>
#include <cstring>
#include <vector>

#include "navcore_page_stream.h"

namespace map_writer {

using Bytes = std::vector<std::uint8_t>;

class Byte_vector_stream : public navcore::Packed_map_stream {
public:
    static constexpr std::uint32_t chunk_bytes = 256;

    bool next_buffer(std::uint8_t*& data, std::uint32_t& length) override {
        offset_ = bytes_.size();
        bytes_.resize(offset_ + chunk_bytes);
        data = bytes_.data() + offset_;
        length = chunk_bytes;
        return true;
    }
    int buffer_offset() const override { return int(offset_); }
    const navcore::Store2_page* page() const override { return nullptr; }
    navcore::Page_id page_id() const override { return navcore::null_page_id; }
    void patch(std::uint32_t position, const void* bytes, std::uint32_t length) override {
        std::memcpy(bytes_.data() + position, bytes, length);
    }

    // The first size bytes written.
    Bytes take(int size) {
        bytes_.resize(std::size_t(size));
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::size_t offset_ = 0;
};

}  // namespace map_writer
