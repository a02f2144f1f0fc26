#pragma once
// Packed_map_writer: the encoder of the field forms that Packed_map_reader
// reads (see navcore_packed_map_reader.h), over a Packed_map_stream that
// hands out writable buffers. A value that does not fit in the current
// buffer is formed on the stack and spread over the next ones. Patches of
// earlier positions go to the stream's patch(). Every write returns false
// when the stream has no further buffer; the pointer, id and text writes log
// "packed map abort at %s (%d)" then. A writer belongs to one thread.

#include <cstdint>
#include <string>

#include "navcore_obj_id.h"
#include "navcore_page_stream.h"

namespace navcore {

class Packed_map_writer {
public:
    explicit Packed_map_writer(Packed_map_stream& stream) : stream_(stream) {}
    Packed_map_writer(const Packed_map_writer&) = delete;
    Packed_map_writer& operator=(const Packed_map_writer&) = delete;
    Packed_map_writer(Packed_map_writer&&) = delete;
    Packed_map_writer& operator=(Packed_map_writer&&) = delete;

    // Position of the next byte: the stream's buffer_offset() + bytes written
    // into the current buffer.
    int tell() const { return stream_.buffer_offset() + int(cursor_ - start_); }
    int buffers_taken() const { return buffers_taken_; }

    bool write_u16(std::uint16_t value) { return write_le(value, 2); }
    bool write_u24(std::uint32_t value) { return write_le(value, 3); }
    bool write_u32(std::uint32_t value) { return write_le(value, 4); }
    bool write_u64(std::uint64_t value) { return write_le(value, 8); }
    void patch_u16(int position, std::uint16_t value);
    void patch_u32(int position, std::uint32_t value);
    void patch_raw(int position, const void* bytes, std::uint32_t n);

    // The low 24 bits of the page id (its index), then the offset.
    bool write_db_ptr(Page_id page, std::uint16_t offset);
    // The db pointer of the id's page and offset, then its item index as u16.
    bool write_path_id(Obj_id id);
    bool write_hier_obj_id(Obj_id id);
    bool write_hier_name_id(Obj_id id);
    // Shortest form.
    bool write_varint32(std::uint32_t value) { return write_varint64(value); }
    bool write_varint64(std::uint64_t value);
    bool write_svarint32(std::int32_t value) {
        return write_varint32((std::uint32_t(value) << 1) ^ std::uint32_t(value >> 31));
    }
    // UTF-8 text as a prefixed BOCU-1 text; malformed UTF-8 raises utf8-cpp's
    // errors before anything is written.
    bool write_string(const std::string& text);
    bool write_raw(const void* bytes, std::uint32_t n);
    // Advances without writing (the skipped bytes keep what they held).
    bool skip(std::uint32_t n);

private:
    bool write_le(std::uint64_t value, std::uint32_t n);
    bool put(const std::uint8_t* bytes, std::uint32_t n, bool copy);
    bool next_buffer();

    Packed_map_stream& stream_;
    std::uint8_t* start_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint8_t* cursor_ = nullptr;
    int buffers_taken_ = 0;
};

}  // namespace navcore
