#pragma once
// Packed_map_reader: the decoder of the byte-packed records of map databases.
// It reads the buffers of a Packed_map_stream (navcore_page_stream.h), moving
// to the next buffer when a value runs past the end of the current one, and
// knows its position in the coordinate that object ids use.
//
// Two layers: Packed_input is the buffered byte input with the integer
// primitives; Packed_map_reader adds the field readers (texts, database
// pointers, ids), the parameters of the map block page it decodes and the
// path record decoder (declared here, defined in navcore_map_block.h).
//
// Field forms (little-endian throughout):
//   varint     1-10 bytes, 7 value bits each, lowest group first, 0x80 = more;
//              a 32-bit read keeps the low 32 bits, a 64-bit read takes only
//              bit 63 from a tenth byte, which must end the value
//   svarint    varint n, value (n >> 1) ^ -(n & 1)
//   u16 u24 u32 u64   fixed width
//   db pointer u24 page index (0 = null, else in the current page's database),
//              then u16 offset
//   path ptr   db pointer, then the item index: u16 on a page whose format
//              byte is non-zero, else a varint
//   text       n bytes of BOCU-1, delivered as UTF-8; prefixed: varint n first
//
// Every read returns false when the input ends inside the value; the
// primitives log nothing, the field readers log "packed map abort at %s (%d)".
// Nothing here reads outside a buffer or allocates on the word of the data:
// texts are capped at max_text_bytes and every count is held against
// bytes_available_bound() before it is believed.
//
// State: before the first read there is no buffer; each refill replaces it;
// once the stream is exhausted start, cursor and end are null and every read
// fails. A reader belongs to one thread; it does not own its stream.

#include <cstdint>
#include <string>

#include "navcore_obj_id.h"
#include "navcore_page_stream.h"
#include "navcore_world_rect.h"

namespace navcore {

struct Db_ptr {
    Page_id page = null_page_id;
    std::uint16_t offset = 0;
};

std::uint32_t varint_size(std::uint32_t value);
inline std::uint32_t varint32_size(std::uint32_t value) { return value < 128 ? 1 : varint_size(value); }
std::uint32_t varint64_size(std::uint64_t value);
// value & (2^n - 1), n from 1 to 63.
inline std::uint64_t mask_low_bits64(std::uint64_t value, std::uint32_t n) {
    return value & ((std::uint64_t(1) << n) - 1);
}

class Packed_input {
public:
    // How far a count may reach past the current buffer when further buffers
    // may follow (a record without a stored length running on into linked
    // pages).
    static constexpr std::uint64_t max_tail_bytes = 1u << 20;

    explicit Packed_input(Packed_map_stream& stream);
    // A reader over one memory range; page_id() answers fixed_page_id.
    Packed_input(const std::uint8_t* data, std::uint32_t size, Page_id fixed_page_id);
    Packed_input(const Packed_input&) = delete;
    Packed_input& operator=(const Packed_input&) = delete;
    Packed_input(Packed_input&&) = delete;
    Packed_input& operator=(Packed_input&&) = delete;

    // ---- buffers --------------------------------------------------------------
    // The next buffer from the stream; refused while a Single_buffer_scope
    // lives and a buffer was fetched. On failure the reader holds no buffer.
    bool refill();
    bool past_first_buffer() const { return buffers_fetched_ > 1; }
    // The page of the current buffer (fetching the first buffer when none
    // was); null without a stream.
    const Store2_page* page_ptr();
    Page_id page_id() const { return stream_ != nullptr ? stream_->page_id() : fixed_page_id_; }

    // While it lives no buffer after the first may be fetched.
    class Single_buffer_scope {
    public:
        explicit Single_buffer_scope(Packed_input& input) : input_(input), saved_(input.single_buffer_) {
            input.single_buffer_ = true;
        }
        ~Single_buffer_scope() { input_.single_buffer_ = saved_; }
        Single_buffer_scope(const Single_buffer_scope&) = delete;
        Single_buffer_scope& operator=(const Single_buffer_scope&) = delete;
        Single_buffer_scope(Single_buffer_scope&&) = delete;
        Single_buffer_scope& operator=(Single_buffer_scope&&) = delete;

    private:
        Packed_input& input_;
        bool saved_;
    };

    // ---- position ---------------------------------------------------------------
    // buffer_offset() of the stream + bytes consumed from the current buffer.
    int tell() const { return (stream_ != nullptr ? stream_->buffer_offset() : 0) + int(cursor_ - start_); }
    // Moves inside the current buffer's page: a position from the start of
    // the page's data area up to the end of the current buffer. Never
    // fetches; false (cursor unchanged) for any other position.
    bool seek(int position);

    // Seeks to a position and back to the old one at its end; ok() tells
    // whether the first seek succeeded.
    class Seek_guard {
    public:
        Seek_guard(Packed_input& input, int position)
            : input_(input), saved_(input.tell()), ok_(input.seek(position)) {}
        ~Seek_guard() {
            if (ok_)
                input_.seek(saved_);
        }
        Seek_guard(const Seek_guard&) = delete;
        Seek_guard& operator=(const Seek_guard&) = delete;
        Seek_guard(Seek_guard&&) = delete;
        Seek_guard& operator=(Seek_guard&&) = delete;
        bool ok() const { return ok_; }

    private:
        Packed_input& input_;
        int saved_;
        bool ok_;
    };

    // ---- integers -----------------------------------------------------------------
    bool read_varint32(std::uint32_t& value) {
        if (cursor_ < end_ && *cursor_ < 0x80) {
            value = *cursor_++;
            return true;
        }
        return read_varint32_slow(value);
    }
    bool read_varint32_slow(std::uint32_t& value);
    bool read_varint64(std::uint64_t& value) { return read_varint64_body(value); }
    bool read_varint64_body(std::uint64_t& value);
    bool read_svarint32(std::int32_t& value) {
        std::uint32_t n;
        if (!read_varint32(n))
            return false;
        value = std::int32_t((n >> 1) ^ (0u - (n & 1)));
        return true;
    }
    bool read_u16(std::uint16_t& value);
    bool read_u24(std::uint32_t& value);
    bool read_u32(std::uint32_t& value);
    bool read_u64(std::uint64_t& value);

    // ---- byte runs ----------------------------------------------------------------
    // Both cross buffer ends; false when a refill is refused (the bytes copied
    // so far stay in the destination).
    bool read_raw(void* buffer, std::uint32_t n);
    bool skip(std::uint32_t n);

    // An upper bound of what reads can still deliver: the rest of the current
    // buffer, plus max_tail_bytes when further buffers may follow.
    std::uint64_t bytes_available_bound() const;

protected:
    // Bytes consumed since the first buffer (seeks move it too).
    std::int64_t absolute_position() const { return consumed_before_ + (cursor_ - start_); }
    std::uint32_t bytes_in_buffer() const { return std::uint32_t(end_ - cursor_); }
    const std::uint8_t* cursor() const { return cursor_; }

private:
    // n bytes little-endian, in place or gathered across buffers.
    bool read_le(std::uint64_t& value, std::uint32_t n);
    bool read_varint_bytewise(std::uint64_t& value);
    // True when a varint starting at the cursor cannot run past the buffer.
    bool varint_ends_in_buffer() const;

    Packed_map_stream* stream_;
    const std::uint8_t* start_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    int buffers_fetched_ = 0;
    bool single_buffer_ = false;
    Page_id fixed_page_id_ = null_page_id;
    std::int64_t consumed_before_ = 0;
};

struct Path_record_head;
struct Road_fields;

class Packed_map_reader : public Packed_input {
public:
    // Longest text read_string accepts; no stored name comes near it.
    static constexpr std::uint32_t max_text_bytes = 65536;
    // Texts up to this many bytes that straddle buffers are gathered on the
    // stack; longer ones in a heap buffer of their size.
    static constexpr std::uint32_t stack_text_bytes = 512;

    // Page parameters given by the caller; the id base is 0.
    Packed_map_reader(Packed_map_stream& stream, std::int32_t x_min, std::int32_t y_min, std::int32_t x_max,
                      std::int32_t y_max, std::int32_t coord_bits);
    // The first read_path loads the parameters from the first buffer's page.
    explicit Packed_map_reader(Packed_map_stream& stream);
    Packed_map_reader(const std::uint8_t* data, std::uint32_t size, Page_id fixed_page_id);
    ~Packed_map_reader();
    Packed_map_reader(const Packed_map_reader&) = delete;
    Packed_map_reader& operator=(const Packed_map_reader&) = delete;
    Packed_map_reader(Packed_map_reader&&) = delete;
    Packed_map_reader& operator=(Packed_map_reader&&) = delete;

    // ---- fields (each logs an abort when it fails) ----------------------------------
    bool read_db_ptr(Db_ptr& ptr);
    // A null pointer gives the null id; its bytes are consumed all the same.
    bool read_path_id(Obj_id& id);
    bool read_hier_obj_id(Obj_id& id);
    bool read_hier_name_id(Obj_id& id);
    // Empties text and reads n bytes of BOCU-1 into it as UTF-8. Malformed
    // text logs "Packed_map_reader::read_string(%d): exception %s" and gives
    // the empty text with true (the bytes are consumed).
    bool read_string(std::uint32_t n, std::string& text);
    bool read_prefixed_string(std::string& text);

    // ---- path records (navcore_map_block.h) ------------------------------------------
    template <class Visitor>
    bool read_path(Visitor& visitor, std::uint32_t layer_index);
    template <class Visitor>
    bool read_path_attr(Obj_id attr_id, Visitor& visitor, bool follow_shared);
    template <class Visitor>
    bool read_path_attr_at(Obj_id attr_id, Visitor& visitor, std::uint32_t offset);
    template <class Visitor>
    bool read_points(Obj_id seg_id, Visitor& visitor);
    template <class Visitor>
    bool read_attr_rect(Obj_id attr_id, Visitor& visitor);
    template <class Visitor>
    bool read_attr_name(Obj_id attr_id, Visitor& visitor, std::uint32_t size);
    template <class Visitor>
    bool read_attr_hier(Obj_id attr_id, Visitor& visitor);
    template <class Visitor>
    bool read_attr_pair(Obj_id attr_id, Visitor& visitor);
    template <class Visitor>
    bool read_attr_point(Obj_id attr_id, Visitor& visitor);

    bool params_loaded() const { return params_loaded_; }
    std::int32_t x_min() const { return x_min_; }
    std::int32_t y_min() const { return y_min_; }
    std::int32_t x_max() const { return x_max_; }
    std::int32_t y_max() const { return y_max_; }
    std::int32_t coord_bits() const { return coord_bits_; }
    std::uint64_t id_base() const { return id_base_; }

private:
    template <class Visitor>
    bool read_path_record(Visitor& visitor, std::uint32_t layer_index);
    template <class Visitor>
    bool read_attr_value(Obj_id attr_id, Visitor& visitor, std::uint32_t tag, int mode, std::uint32_t size);
    template <class Visitor>
    bool read_attr_raw(Obj_id attr_id, Visitor& visitor, std::uint32_t tag, std::uint32_t size);

    // A db pointer made into an id by make_id; null stays null.
    bool read_pointer_id(Obj_id& id, Obj_id (*make_id)(Page_id, std::uint32_t));
    // Steps of the path decoder that do not call the visitor (navcore_map_block.cpp).
    bool read_path_head(Path_record_head& head, std::uint32_t layer_index);
    void load_params();
    bool read_road_fields(Road_fields& road);
    bool read_rect_value(Rect& rect);
    bool read_point_value(Point& point);
    // Adds one delta pair to the running sums and gives the world point.
    bool read_segment_point(std::int64_t& sx, std::int64_t& sy, Point& point);
    // count values of at least min_bytes each fit in what is left of the
    // record (when its length is stored) and of the input.
    bool counts_fit(std::uint64_t count, std::uint32_t min_bytes) const;
    // Value decoders must stay inside the attribute's size; what they leave
    // of it is passed over.
    bool finish_value(std::int64_t value_end);

    std::string text_;
    std::int32_t x_min_ = 0;
    std::int32_t y_min_ = 0;
    std::int32_t x_max_ = 0;
    std::int32_t y_max_ = 0;
    bool params_loaded_;
    std::int32_t coord_bits_ = 0;
    std::uint64_t id_base_ = 0;
    // Absolute end of the path record being decoded when its length is
    // stored, else -1.
    std::int64_t record_end_ = -1;
};

}  // namespace navcore
