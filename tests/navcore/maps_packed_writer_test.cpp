// Packed_map_writer against the reader: every field form written across
// buffer ends reads back the same, varints take their shortest form, patches
// reach the stream, and a stream without room makes the writes fail.

#include <gtest/gtest.h>

#include <random>

#include "byte_vector_stream.h"
#include "maps_test_support.h"
#include "navcore_packed_map_reader.h"
#include "navcore_packed_map_writer.h"
#include "runtime_log_capture.h"

using namespace navcore;
using maps_test::Bytes;
using maps_test::hex;

namespace {

// Hands out buffers of a fixed small size until a total is reached.
class Small_buffer_stream : public Packed_map_stream {
public:
    // The backing bytes start zeroed at their full total size, so skipped bytes read as zero.
    Small_buffer_stream(std::uint32_t buffer_size, std::uint32_t total)
        : bytes_(total, 0), buffer_size_(buffer_size) {}
    // Each call moves to the next slice of up to buffer_size bytes, so the last slice may be
    // shorter. Once offset_ reaches the total it returns false, and buffer_offset then reports the
    // total.
    bool next_buffer(std::uint8_t*& data, std::uint32_t& length) override {
        offset_ = next_;
        if (offset_ >= bytes_.size())
            return false;
        length = std::min<std::uint32_t>(buffer_size_, std::uint32_t(bytes_.size()) - offset_);
        data = bytes_.data() + offset_;
        next_ = offset_ + length;
        return true;
    }
    int buffer_offset() const override { return int(offset_); }
    const Store2_page* page() const override { return nullptr; }
    Page_id page_id() const override { return make_page_id(4, 1); }
    // Patches go to absolute positions in the backing bytes, so they land whichever buffer is
    // current.
    void patch(std::uint32_t position, const void* bytes, std::uint32_t length) override {
        std::memcpy(bytes_.data() + position, bytes, length);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::uint32_t buffer_size_;
    std::uint32_t offset_ = 0;
    std::uint32_t next_ = 0;
};

TEST(PackedWriter, EveryFormReadsBackAcrossBufferEnds) {
    // The fixed seed makes every run write the same values.
    std::mt19937 random(7);
    for (std::uint32_t buffer_size : {1u, 3u, 7u, 64u}) {
        SCOPED_TRACE(buffer_size);
        Small_buffer_stream stream(buffer_size, 4096);
        Packed_map_writer writer(stream);
        std::vector<std::uint64_t> values;
        for (int i = 0; i < 40; ++i)
            values.push_back(std::uint64_t(random()) << (random() % 33) | random() % 3);
        for (std::uint64_t v : values) {
            ASSERT_TRUE(writer.write_varint64(v));
            ASSERT_TRUE(writer.write_varint32(std::uint32_t(v)));
            ASSERT_TRUE(writer.write_svarint32(std::int32_t(v)));
            ASSERT_TRUE(writer.write_u16(std::uint16_t(v)));
            ASSERT_TRUE(writer.write_u24(std::uint32_t(v) & 0xFFFFFF));
            ASSERT_TRUE(writer.write_u32(std::uint32_t(v)));
            ASSERT_TRUE(writer.write_u64(v));
        }
        ASSERT_TRUE(writer.write_hier_obj_id(make_hier_obj_id(make_page_id(4, 77), 300)));
        ASSERT_TRUE(writer.write_string("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 Moscow"));
        ASSERT_TRUE(writer.write_raw("xyz", 3));
        // Even 64-byte buffers are outgrown by the 40 values times seven fields, so writes must
        // cross buffer ends.
        EXPECT_GT(writer.buffers_taken(), 1);

        // The reader sees exactly the bytes written, which is why skip(1) at the end must fail.
        Packed_map_reader reader(stream.bytes().data(), std::uint32_t(writer.tell()), make_page_id(4, 1));
        for (std::uint64_t v : values) {
            std::uint64_t v64;
            std::uint32_t v32, u24, u32;
            std::int32_t s32;
            std::uint16_t u16;
            std::uint64_t u64;
            ASSERT_TRUE(reader.read_varint64(v64) && reader.read_varint32(v32) && reader.read_svarint32(s32) &&
                        reader.read_u16(u16) && reader.read_u24(u24) && reader.read_u32(u32) && reader.read_u64(u64));
            EXPECT_EQ(v64, v);
            EXPECT_EQ(v32, std::uint32_t(v));
            EXPECT_EQ(s32, std::int32_t(v));
            EXPECT_EQ(u16, std::uint16_t(v));
            EXPECT_EQ(u24, std::uint32_t(v) & 0xFFFFFF);
            EXPECT_EQ(u32, std::uint32_t(v));
            EXPECT_EQ(u64, v);
        }
        Obj_id id;
        EXPECT_TRUE(reader.read_hier_obj_id(id));
        EXPECT_EQ(id, make_hier_obj_id(make_page_id(4, 77), 300));
        std::string text;
        // Reading back with read_prefixed_string works because write_string puts a varint length
        // before the bytes.
        EXPECT_TRUE(reader.read_prefixed_string(text));
        EXPECT_EQ(text, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 Moscow");
        char raw[3];
        EXPECT_TRUE(reader.read_raw(raw, 3));
        EXPECT_EQ(std::string(raw, 3), "xyz");
        EXPECT_FALSE(reader.skip(1));
    }
}

// 300 is AC 02; 1<<63 is nine 80 bytes then 01. The database pointer is index 0x010203 as 03 02
// 01, then offset 0x0405 as 05 04. The path id ends in a u16 item "05 00", and "abc" is 03 B1 B2
// B3.
TEST(PackedWriter, FieldsHaveTheirDocumentedBytes) {
    map_writer::Byte_vector_stream stream;
    Packed_map_writer writer(stream);
    writer.write_varint32(300);
    writer.write_varint64(1ull << 63);
    writer.write_db_ptr(make_page_id(3, 0x010203), 0x0405);
    writer.write_path_id(make_path_id(make_page_id(3, 9), 0x20, 5));
    // The position of the u16 placeholder, kept so it can be filled after later fields.
    const int patched_at = writer.tell();
    writer.write_u16(0);
    // Skipped bytes are not written, so they keep the stream's zeros.
    writer.skip(2);
    writer.write_string("abc");
    // The patch comes after the text yet must show as EF BE at the placeholder, little-endian
    // 0xBEEF.
    writer.patch_u16(patched_at, 0xBEEF);
    EXPECT_EQ(stream.take(writer.tell()),
              hex("AC 02  80 80 80 80 80 80 80 80 80 01  03 02 01 05 04  09 00 00 20 00 05 00  EF BE  00 00"
                  "  03 B1 B2 B3"));
}

TEST(PackedWriter, AFullStreamFailsTheWritesAndThePointersLog) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // One 4-byte buffer and nothing after it: u16 takes 2 bytes, and the 3-byte u24 has only 2
    // left.
    Small_buffer_stream stream(4, 4);
    Packed_map_writer writer(stream);
    EXPECT_TRUE(writer.write_u16(1));
    EXPECT_FALSE(writer.write_u24(2));
    EXPECT_FALSE(writer.write_varint32(3));
    EXPECT_TRUE(log.lines_with("packed map abort").empty()) << "plain values do not log";
    // Unlike plain values, failed pointers, ids and texts log an abort, three lines in all.
    EXPECT_FALSE(writer.write_hier_obj_id(make_hier_obj_id(make_page_id(1, 9), 0)));
    EXPECT_FALSE(writer.write_string("abc"));
    EXPECT_EQ(log.lines_with("packed map abort").size(), 3u) << "the pointer, the id and the text";
}

}  // namespace
