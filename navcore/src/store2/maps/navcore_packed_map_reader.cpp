/*
 * Reads packed map data from either a stream of buffers or a single fixed block. Packed_input
 * keeps a cursor into the current buffer. When a read runs past the buffer's end it calls refill
 * to move to the next one, so multi-byte values and strings may straddle buffers, while fast paths
 * decode in place when the bytes are already contiguous. Packed_map_reader builds on this to read
 * database pointers, object ids and strings converted to UTF-8, and aborts through
 * NAVCORE_PACKED_MAP_ABORT when input runs out. Readers on one thread pass a shared text buffer
 * between them through spare_text.
 */
#include "navcore_packed_map_reader.h"

#include <cstring>
#include <exception>
#include <memory>

#include "navcore_bocu1.h"
#include "navcore_log.h"

namespace navcore {

namespace {

// Ten 7-bit groups cover all 64 bits, the longest varint that any read here accepts.
constexpr int max_varint_bytes = 10;

// The text buffer of the readers of this thread: a reader takes it over while
// it lives and hands it back, so its capacity survives from reader to reader.
// A reader made while another holds it starts with a buffer of its own.
thread_local std::string spare_text;

// Decodes a varint known to end inside the bytes at p (or to have ten there).
bool decode_varint_in_place(const std::uint8_t*& p, std::uint64_t& value) {
    std::uint64_t v = 0;
    for (int i = 0; i < max_varint_bytes; ++i) {
        const std::uint8_t byte = p[i];
        v |= std::uint64_t(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            p += i + 1;
            value = v;
            return true;
        }
    }
    p += max_varint_bytes;
    return false;
}

}  // namespace

// Counts the bytes value needs as a varint at 7 bits per byte; for example, 300 needs 2 bytes and
// 0x10000000 needs 5.
std::uint32_t varint_size(std::uint32_t value) {
    if (value < (1u << 7))
        return 1;
    if (value < (1u << 14))
        return 2;
    if (value < (1u << 21))
        return 3;
    if (value < (1u << 28))
        return 4;
    return 5;
}

std::uint32_t varint64_size(std::uint64_t value) {
    std::uint32_t size = 1;
    // Grows while value does not fit in 7*size bits, capped at 10 bytes.
    while (size < 10 && value >= (std::uint64_t(1) << (7 * size)))
        ++size;
    return size;
}

// ---- Packed_input ------------------------------------------------------------------

Packed_input::Packed_input(Packed_map_stream& stream) : stream_(&stream) {}

// buffers_fetched_ starts at 1 because the whole block is already the current buffer.
Packed_input::Packed_input(const std::uint8_t* data, std::uint32_t size, Page_id fixed_page_id)
    : stream_(nullptr),
      start_(data),
      end_(data + size),
      cursor_(data),
      buffers_fetched_(1),
      fixed_page_id_(fixed_page_id) {}

bool Packed_input::refill() {
    // A single-buffer input never fetches anything after its first buffer.
    if (single_buffer_ && buffers_fetched_ >= 1)
        return false;
    // The whole finished buffer is added to consumed_before_, whether or not the cursor reached
    // its end.
    consumed_before_ += end_ - start_;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (stream_ == nullptr || !stream_->next_buffer(data, length)) {
        // On exhaustion all three pointers become null, which makes later seeks fail.
        start_ = cursor_ = end_ = nullptr;
        return false;
    }
    start_ = cursor_ = data;
    end_ = data + length;
    ++buffers_fetched_;
    return true;
}

const Store2_page* Packed_input::page_ptr() {
    if (stream_ == nullptr)
        return nullptr;
    // Fetches the first buffer if none has been fetched yet, before asking the stream for its
    // page.
    if (buffers_fetched_ == 0)
        refill();
    return stream_->page();
}

bool Packed_input::seek(int position) {
    if (start_ == nullptr || position < 0)
        return false;
    // position is measured from the start of the page's data area; for a fixed block the offset is
    // taken as 0.
    const std::int64_t delta = std::int64_t(position) - (stream_ != nullptr ? stream_->buffer_offset() : 0);
    // Only a target at or before the buffer's end can be reached without fetching. For example,
    // position 100 in a 64-byte buffer at offset 32 gives delta 68, so the seek fails.
    if (delta > end_ - start_)
        return false;
    // The buffer is a window into its page's data area, which begins
    // buffer_offset() bytes in front of it.
    cursor_ = start_ + delta;
    return true;
}

bool Packed_input::varint_ends_in_buffer() const {
    const std::ptrdiff_t left = end_ - cursor_;
    // If the buffer's last byte has its high bit clear, any varint starting at cursor_ must end by
    // that byte, so decoding in place cannot run past end_.
    return left >= max_varint_bytes || (left > 0 && end_[-1] < 0x80);
}

bool Packed_input::read_varint_bytewise(std::uint64_t& value) {
    std::uint64_t v = 0;
    for (int i = 0; i < max_varint_bytes; ++i) {
        // Loops because a refill may yield an empty buffer.
        while (cursor_ == end_) {
            if (!refill())
                return false;
        }
        const std::uint8_t byte = *cursor_++;
        v |= std::uint64_t(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            value = v;
            return true;
        }
    }
    return false;
}

bool Packed_input::read_varint32_slow(std::uint32_t& value) {
    std::uint64_t v;
    const bool ok = varint_ends_in_buffer() ? decode_varint_in_place(cursor_, v) : read_varint_bytewise(v);
    // Bits above the low 32 are dropped.
    if (ok)
        value = std::uint32_t(v);
    return ok;
}

bool Packed_input::read_varint64_body(std::uint64_t& value) {
    return varint_ends_in_buffer() ? decode_varint_in_place(cursor_, value) : read_varint_bytewise(value);
}

bool Packed_input::read_le(std::uint64_t& value, std::uint32_t n) {
    std::uint8_t bytes[8];
    if (end_ - cursor_ >= std::ptrdiff_t(n)) {
        std::memcpy(bytes, cursor_, n);
        cursor_ += n;
    } else if (!read_raw(bytes, n)) {
        return false;
    }
    value = 0;
    // Builds the value little-endian from the last byte down, so bytes 0x34 0x12 give 0x1234.
    for (std::uint32_t i = n; i-- > 0;)
        value = value << 8 | bytes[i];
    return true;
}

bool Packed_input::read_u16(std::uint16_t& value) {
    std::uint64_t v;
    const bool ok = read_le(v, 2);
    value = std::uint16_t(v);
    return ok;
}

bool Packed_input::read_u24(std::uint32_t& value) {
    std::uint64_t v;
    const bool ok = read_le(v, 3);
    value = std::uint32_t(v);
    return ok;
}

bool Packed_input::read_u32(std::uint32_t& value) {
    std::uint64_t v;
    const bool ok = read_le(v, 4);
    value = std::uint32_t(v);
    return ok;
}

bool Packed_input::read_u64(std::uint64_t& value) { return read_le(value, 8); }

bool Packed_input::read_raw(void* buffer, std::uint32_t n) {
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        if (cursor_ == end_ && !refill())
            return false;
        // Copies as much as the current buffer holds, then refills for the rest.
        const std::uint32_t chunk = std::min(n, bytes_in_buffer());
        std::memcpy(out, cursor_, chunk);
        cursor_ += chunk;
        out += chunk;
        n -= chunk;
    }
    return true;
}

bool Packed_input::skip(std::uint32_t n) {
    while (n > 0) {
        if (cursor_ == end_ && !refill())
            return false;
        const std::uint32_t chunk = std::min(n, bytes_in_buffer());
        cursor_ += chunk;
        n -= chunk;
    }
    return true;
}

std::uint64_t Packed_input::bytes_available_bound() const {
    const bool more = stream_ != nullptr && !(single_buffer_ && buffers_fetched_ >= 1);
    // This is an upper bound, not an exact count: when more buffers may follow, up to
    // max_tail_bytes are assumed to remain beyond the current one.
    return std::uint64_t(end_ - cursor_) + (more ? max_tail_bytes : 0);
}

// ---- Packed_map_reader: fields -------------------------------------------------------

Packed_map_reader::Packed_map_reader(Packed_map_stream& stream, std::int32_t x_min, std::int32_t y_min,
                                     std::int32_t x_max, std::int32_t y_max, std::int32_t coord_bits)
    : Packed_input(stream),
      x_min_(x_min),
      y_min_(y_min),
      x_max_(x_max),
      y_max_(y_max),
      params_loaded_(true),
      coord_bits_(coord_bits) {
    // Takes over the thread's spare buffer and leaves an empty string in its place.
    text_.swap(spare_text);
}

Packed_map_reader::Packed_map_reader(Packed_map_stream& stream) : Packed_input(stream), params_loaded_(false) {
    text_.swap(spare_text);
}

Packed_map_reader::Packed_map_reader(const std::uint8_t* data, std::uint32_t size, Page_id fixed_page_id)
    : Packed_input(data, size, fixed_page_id), params_loaded_(false) {
    text_.swap(spare_text);
}

Packed_map_reader::~Packed_map_reader() {
    // Hands the buffer back only when it is larger, so the spare keeps the largest capacity seen
    // on this thread.
    if (text_.capacity() > spare_text.capacity())
        text_.swap(spare_text);
}

bool Packed_map_reader::read_db_ptr(Db_ptr& ptr) {
    std::uint32_t index;
    if (!read_u24(index))
        return NAVCORE_PACKED_MAP_ABORT();
    // Index 0 means no page; any other index is in the same database as the page being read.
    ptr.page = index == 0 ? null_page_id : make_page_id(page_id_db(page_id()), index);
    if (!read_u16(ptr.offset))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

bool Packed_map_reader::read_path_id(Obj_id& id) {
    Db_ptr ptr;
    if (!read_db_ptr(ptr))
        return NAVCORE_PACKED_MAP_ABORT();
    const Store2_page* page = page_ptr();
    std::uint32_t item;
    // Pages with nonzero flags store the item as a fixed 16-bit value, and other pages use a
    // varint.
    if (page != nullptr && page->flags() != 0) {
        std::uint16_t item16;
        if (!read_u16(item16))
            return NAVCORE_PACKED_MAP_ABORT();
        item = item16;
    } else if (!read_varint32(item)) {
        return NAVCORE_PACKED_MAP_ABORT();
    }
    // A null page gives null_obj_id whatever the item value.
    id = ptr.page == null_page_id ? null_obj_id : make_path_id(ptr.page, ptr.offset, item);
    return true;
}

bool Packed_map_reader::read_pointer_id(Obj_id& id, Obj_id (*make_id)(Page_id, std::uint32_t)) {
    Db_ptr ptr;
    if (!read_db_ptr(ptr))
        return NAVCORE_PACKED_MAP_ABORT();
    id = ptr.page == null_page_id ? null_obj_id : make_id(ptr.page, ptr.offset);
    return true;
}

bool Packed_map_reader::read_hier_obj_id(Obj_id& id) { return read_pointer_id(id, make_hier_obj_id); }

bool Packed_map_reader::read_hier_name_id(Obj_id& id) { return read_pointer_id(id, make_hier_name_id); }

bool Packed_map_reader::read_string(std::uint32_t n, std::string& text) {
    text.clear();
    // Rejects lengths that cannot be present before allocating anything, so a bad length cannot
    // cause a huge allocation.
    if (n > max_text_bytes || n > bytes_available_bound())
        return NAVCORE_PACKED_MAP_ABORT();
    const char* bytes;
    std::uint8_t stack_bytes[stack_text_bytes];
    std::unique_ptr<std::uint8_t[]> heap_bytes;
    // Contiguous bytes are converted straight from the buffer, and skip only advances past them.
    if (bytes_in_buffer() >= n) {
        bytes = reinterpret_cast<const char*>(cursor());
        skip(n);
    } else {
        // Bytes split across buffers are gathered first, on the stack up to stack_text_bytes and
        // on the heap above that.
        std::uint8_t* gathered = stack_bytes;
        if (n > stack_text_bytes) {
            heap_bytes.reset(new std::uint8_t[n]);
            gathered = heap_bytes.get();
        }
        if (!read_raw(gathered, n))
            return NAVCORE_PACKED_MAP_ABORT();
        bytes = reinterpret_cast<const char*>(gathered);
    }
    // A conversion failure is logged and yields an empty string, but the read still counts as
    // successful.
    try {
        navcore_Bocu1ToUtf8(bytes, bytes + n, text);
    } catch (const std::exception& e) {
        se_log_warn("Packed_map_reader::read_string(%d): exception %s", int(n), e.what());
        text.clear();
    }
    return true;
}

bool Packed_map_reader::read_prefixed_string(std::string& text) {
    text.clear();
    std::uint32_t n;
    if (!read_varint32(n))
        return NAVCORE_PACKED_MAP_ABORT();
    // A zero length gives empty text and reads nothing more.
    if (n == 0)
        return true;
    if (!read_string(n, text))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

}  // namespace navcore
