/*
 * Serializes packed map data into byte buffers that stream_ hands out one after another.
 * next_buffer fetches the next writable region, and put copies or skips bytes across region
 * boundaries. The typed writers (little-endian integers, varints, database pointers, object ids,
 * BOCU-1 strings) all end in put or in a direct store at cursor_. start_, cursor_ and end_ are the
 * only write position, and a false result means the stream had no further buffer. Patches of bytes
 * already written go through stream_.patch, not through the cursor.
 */
#include "navcore_packed_map_writer.h"

#include <algorithm>
#include <cstring>

#include "navcore_bocu1.h"

namespace navcore {

namespace {

// Stores the low n bytes of value with the least significant byte first; for example, 0x0A0B0C
// with n 3 gives 0C 0B 0A. n must be at most 8.
void to_le(std::uint64_t value, std::uint32_t n, std::uint8_t* bytes) {
    for (std::uint32_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

// On failure all three pointers become null, so cursor_ equals end_ and the next put asks the
// stream again rather than writing through a stale pointer.
bool Packed_map_writer::next_buffer() {
    std::uint32_t length = 0;
    if (!stream_.next_buffer(start_, length)) {
        start_ = end_ = cursor_ = nullptr;
        return false;
    }
    cursor_ = start_;
    end_ = start_ + length;
    // Counts the buffers taken, including the first one.
    ++buffers_taken_;
    return true;
}

// Spreads n bytes over as many buffers as needed; a write of 10 bytes with 4 left in the current
// buffer puts 4 here and 6 in the next. With copy false the cursor only moves on, and the skipped
// bytes keep whatever the buffer held. A false result can leave part of the data written.
bool Packed_map_writer::put(const std::uint8_t* bytes, std::uint32_t n, bool copy) {
    while (n > 0) {
        if (cursor_ == end_ && !next_buffer())
            return false;
        const std::uint32_t chunk = std::min(n, std::uint32_t(end_ - cursor_));
        if (copy) {
            std::memcpy(cursor_, bytes, chunk);
            bytes += chunk;
        }
        cursor_ += chunk;
        n -= chunk;
    }
    return true;
}

bool Packed_map_writer::write_le(std::uint64_t value, std::uint32_t n) {
    // Fast path when the whole value fits in the current buffer; otherwise the value is staged in
    // a local array so put can split it across buffers.
    if (end_ - cursor_ >= std::ptrdiff_t(n)) {
        to_le(value, n, cursor_);
        cursor_ += n;
        return true;
    }
    std::uint8_t bytes[8];
    to_le(value, n, bytes);
    return put(bytes, n, true);
}

// Writes 7 bits per byte, low bits first, with the top bit set on every byte but the last. For
// example, 300 becomes AC 02. Ten bytes hold any 64-bit value, because 64 bits need ceil(64/7) =
// 10 groups.
bool Packed_map_writer::write_varint64(std::uint64_t value) {
    std::uint8_t bytes[10];
    std::uint32_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = std::uint8_t(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = std::uint8_t(value);
    return put(bytes, n, true);
}

void Packed_map_writer::patch_u16(int position, std::uint16_t value) {
    std::uint8_t bytes[2];
    to_le(value, 2, bytes);
    patch_raw(position, bytes, 2);
}

void Packed_map_writer::patch_u32(int position, std::uint32_t value) {
    std::uint8_t bytes[4];
    to_le(value, 4, bytes);
    patch_raw(position, bytes, 4);
}

// The position is passed on unchanged; the base Packed_map_stream::patch ignores it, so patching
// only has an effect on streams that override patch.
void Packed_map_writer::patch_raw(int position, const void* bytes, std::uint32_t n) {
    stream_.patch(std::uint32_t(position), bytes, n);
}

// Five bytes: the 24-bit page index and then the 16-bit offset. The database part of the page id
// is not written.
bool Packed_map_writer::write_db_ptr(Page_id page, std::uint16_t offset) {
    if (!write_u24(page_id_index(page)) || !write_u16(offset))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

// Seven bytes: the database pointer of the object followed by its 16-bit item index.
bool Packed_map_writer::write_path_id(Obj_id id) {
    if (!write_db_ptr(obj_id_page_id(id), std::uint16_t(obj_id_offset(id))) ||
        !write_u16(std::uint16_t(obj_id_item_index(id))))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

// Writes only the page and offset of the id, leaving out the item index that write_path_id adds.
bool Packed_map_writer::write_hier_obj_id(Obj_id id) {
    if (!write_db_ptr(obj_id_page_id(id), std::uint16_t(obj_id_offset(id))))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

bool Packed_map_writer::write_hier_name_id(Obj_id id) { return write_hier_obj_id(id); }

// The text is converted to BOCU-1 first, so the varint length prefix counts encoded bytes, not
// characters.
bool Packed_map_writer::write_string(const std::string& text) {
    std::string bocu1;
    navcore_Bocu1FromUnicode(text, bocu1);
    if (!write_varint32(std::uint32_t(bocu1.size())) || !write_raw(bocu1.data(), std::uint32_t(bocu1.size())))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

bool Packed_map_writer::write_raw(const void* bytes, std::uint32_t n) {
    return put(static_cast<const std::uint8_t*>(bytes), n, true);
}

// Reserves n bytes without writing them, for a value that is patched in later or that can stay as
// it is.
bool Packed_map_writer::skip(std::uint32_t n) { return put(nullptr, n, false); }

}  // namespace navcore
