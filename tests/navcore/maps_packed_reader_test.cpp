// The packed map reader's primitives and field readers: varints with their
// in-place and byte-wise paths, fixed widths across buffer ends, the
// single-buffer limit, positions and seeks, database pointers and ids on real
// pages, and texts with their length cap.

#include <gtest/gtest.h>

#include "maps_test_support.h"
#include "navcore_packed_map_reader.h"
#include "runtime_log_capture.h"

using namespace navcore;
using maps_test::Bytes;
using maps_test::Chunked_stream;
using maps_test::hex;

namespace {

// Every way of cutting bytes into two buffers.
std::vector<std::vector<std::uint32_t>> all_cuts(std::size_t size) {
    // The first entry is the empty cut list, so the input arrives as one buffer. After it come
    // single cuts at every position from 0 to size inclusive. A size of 2 gives {}, {0}, {1}, {2},
    // and cuts at 0 and at size leave one side empty.
    std::vector<std::vector<std::uint32_t>> cuts{{}};
    for (std::uint32_t cut = 0; cut <= size; ++cut)
        cuts.push_back({cut});
    return cuts;
}

// Gives the 32-bit and 64-bit readers their own expected outcome. The same bytes can succeed in
// both with different values, because the 32-bit reader keeps only the low 32 bits.
struct Varint_case {
    const char* bytes;
    bool ok32;
    std::uint32_t value32;
    bool ok64;
    std::uint64_t value64;
    std::size_t consumed;  // by a successful read
};

TEST(PackedReader, VarintsDecodeTheSameInPlaceAndAcrossBufferEnds) {
    // Each byte carries 7 bits, low group first, and a set top bit means another byte follows: "AC
    // 02" is 0x2C + 2*128 = 300. "FF FF FF FF 7F" holds 35 one bits, so 64-bit gives 0x7FFFFFFFF
    // while 32-bit keeps 0xFFFFFFFF. In "80 ... 02", the 2 lands on bit 64 and is dropped. Eleven
    // bytes fail as too long, and "FF FF" fails because the input ends while a byte still asks for
    // more.
    const Varint_case cases[] = {
        {"7F", true, 127, true, 127, 1},
        {"AC 02", true, 300, true, 300, 2},
        {"80 01", true, 128, true, 128, 2},
        {"FF FF FF FF 0F", true, 0xFFFFFFFF, true, 0xFFFFFFFF, 5},
        {"FF FF FF FF 7F", true, 0xFFFFFFFF, true, 0x7FFFFFFFFull, 5},
        {"FF FF FF FF FF FF FF FF FF 01", true, 0xFFFFFFFF, true, ~0ull, 10},
        {"80 80 80 80 80 80 80 80 80 01", true, 0, true, 1ull << 63, 10},
        {"80 80 80 80 80 80 80 80 80 02", true, 0, true, 0, 10},
        {"FF FF FF FF FF FF FF FF FF FF 01", false, 0, false, 0, 0},
        {"FF FF", false, 0, false, 0, 0},
    };
    for (const Varint_case& c : cases) {
        // Every case runs whole and under every cut, so the in-place path and the byte-wise path
        // across a buffer end must agree.
        for (const std::vector<std::uint32_t>& cut : all_cuts(hex(c.bytes).size())) {
            SCOPED_TRACE(std::string(c.bytes) + (cut.empty() ? " whole" : " cut at " + std::to_string(cut[0])));
            // Each width gets a fresh stream, because a read consumes the bytes it decodes.
            Chunked_stream stream32(hex(c.bytes), cut);
            Packed_input in32(stream32);
            std::uint32_t v32 = 0;
            EXPECT_EQ(in32.read_varint32(v32), c.ok32);
            Chunked_stream stream64(hex(c.bytes), cut);
            Packed_input in64(stream64);
            std::uint64_t v64 = 0;
            EXPECT_EQ(in64.read_varint64(v64), c.ok64);
            if (c.ok32) {
                EXPECT_EQ(v32, c.value32);
                // The reader starts at 0, so tell() equals the number of bytes the successful read
                // consumed.
                EXPECT_EQ(std::size_t(in32.tell()), c.consumed);
            }
            if (c.ok64) {
                EXPECT_EQ(v64, c.value64);
            }
        }
    }
}

// Zigzag puts signs in the low bit: 0, -1, 1, -2 for 0..3, so 0xFFFFFFFF decodes to the minimum
// int and 0xFFFFFFFE to the maximum.
TEST(PackedReader, ZigzagAndFixedWidthValues) {
    const std::pair<const char*, std::int32_t> zigzag[] = {
        {"00", 0}, {"01", -1}, {"02", 1}, {"03", -2}, {"FF FF FF FF 0F", -2147483647 - 1}, {"FE FF FF FF 0F", 2147483647}};
    for (const auto& z : zigzag) {
        const Bytes bytes = hex(z.first);
        // Reads from one in-memory buffer, so only the in-place path runs here.
        Packed_input reader(bytes.data(), std::uint32_t(bytes.size()), 0);
        std::int32_t v;
        EXPECT_TRUE(reader.read_svarint32(v));
        EXPECT_EQ(v, z.second) << z.first;
    }
    // 8 + 3 + 2 bytes are read in turn, leaving only FF for the final u32.
    const Bytes bytes = hex("01 02 03 04 05 06 07 08  01 02 03  01 02  FF");
    for (const std::vector<std::uint32_t>& cut : all_cuts(bytes.size())) {
        Chunked_stream stream(bytes, cut);
        Packed_input in(stream);
        std::uint64_t v64;
        std::uint32_t v24;
        std::uint16_t v16;
        std::uint32_t v32;
        EXPECT_TRUE(in.read_u64(v64));
        // Fixed widths are little-endian: the first byte 01 is the lowest.
        EXPECT_EQ(v64, 0x0807060504030201ull);
        EXPECT_TRUE(in.read_u24(v24));
        EXPECT_EQ(v24, 0x030201u);
        EXPECT_TRUE(in.read_u16(v16));
        EXPECT_EQ(v16, 0x0201u);
        EXPECT_FALSE(in.read_u32(v32)) << "one byte left";
    }
}

// The cut at 1 puts only AC in the first buffer, so the two-byte varint for 300 needs the second
// buffer.
TEST(PackedReader, TheSingleBufferLimitStopsAtTheFirstBufferEnd) {
    Chunked_stream stream(hex("AC 02 05"), {1});
    Packed_input in(stream);
    std::uint32_t v;
    {
        // While the scope lives, any read that would fetch another buffer fails instead.
        Packed_input::Single_buffer_scope single(in);
        EXPECT_FALSE(in.read_varint32(v)) << "the varint straddles into a second buffer";
        EXPECT_EQ(stream.calls(), 1) << "only the first buffer was asked for";
        EXPECT_FALSE(in.past_first_buffer());
    }
    // A fresh stream is needed because the limited reader has already consumed part of the first
    // one.
    Chunked_stream again(hex("AC 02 05"), {1});
    Packed_input straddling(again);
    EXPECT_TRUE(straddling.read_varint32(v));
    EXPECT_EQ(v, 300u);
    // Reading 300 went past the first buffer, which past_first_buffer now reports, and left the
    // position at 2.
    EXPECT_TRUE(straddling.past_first_buffer());
    EXPECT_EQ(straddling.tell(), 2);
}

// Buffers of 4 bytes: three u16 reads end at 6, inside the second buffer.
TEST(PackedReader, SeeksStayInsideTheCurrentBufferAndTheGuardReturns) {
    Chunked_stream stream(hex("01 02 03 04 05 06 07 08"), {4});
    Packed_input in(stream);
    std::uint16_t v;
    // Return values are ignored; these reads only move the position.
    in.read_u16(v);
    in.read_u16(v);
    in.read_u16(v);  // now in the second buffer, at 6
    EXPECT_EQ(in.tell(), 6);
    {
        // The guard seeks to 1 for its lifetime and returns to the old position when it goes out
        // of scope, as checked after the block.
        Packed_input::Seek_guard guard(in, 1);
        EXPECT_TRUE(guard.ok()) << "a position in front of the buffer still lies in the same run";
        EXPECT_EQ(in.tell(), 1);
        EXPECT_TRUE(in.read_u16(v));
        // Bytes 02 03 read little-endian give 0x0302.
        EXPECT_EQ(v, 0x0302);
    }
    EXPECT_EQ(in.tell(), 6);
    // Position 8 is one past the last byte and is accepted. 9 and -1 are refused and leave the
    // position where it was.
    EXPECT_TRUE(in.seek(8)) << "the end of the buffer";
    EXPECT_FALSE(in.seek(9));
    EXPECT_FALSE(in.seek(-1));
    EXPECT_EQ(in.tell(), 8);
    // A guard whose seek is refused reports it through ok().
    Packed_input::Seek_guard refused(in, 100);
    EXPECT_FALSE(refused.ok());
}

// The size is the number of 7-bit groups, at least one. 128 needs 8 bits, so 2 bytes; 1<<21 needs
// 22 bits, so 4 bytes; ~0u needs 32 bits, so 5 bytes.
TEST(PackedReader, EncodedSizesFollowTheSevenBitSteps) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {(1u << 21) - 1, 3}, {1u << 21, 4}, {1u << 28, 5}, {~0u, 5}};
    for (const auto& s : sizes) {
        EXPECT_EQ(varint_size(s.first), s.second) << s.first;
        EXPECT_EQ(varint32_size(s.first), s.second) << s.first;
        EXPECT_EQ(varint64_size(s.first), s.second) << s.first;
    }
    // 1<<35 has 36 bits, giving 6 bytes; 2^63-1 has 63 bits, giving 9; 1<<63 has 64 bits, giving
    // 10.
    EXPECT_EQ(varint64_size(1ull << 35), 6u);
    EXPECT_EQ(varint64_size((1ull << 63) - 1), 9u);
    EXPECT_EQ(varint64_size(1ull << 63), 10u);
    // mask_low_bits64 keeps the low n bits: 0xFFFF with 4 keeps 0xF, and 63 clears only the top
    // bit.
    EXPECT_EQ(mask_low_bits64(0xFFFFull, 4), 0xFull);
    EXPECT_EQ(mask_low_bits64(~0ull, 63), ~0ull >> 1);
}

class PackedFields : public maps_test::Map_store_test {
protected:
    // A map block page whose paths area starts with the bytes; format byte given.
    Page_id page_holding(const Bytes& bytes, std::uint32_t format) {
        map_writer::Map_block_assembler block(page_size, {0, 0, 640, 640, 1, 0, format});
        block.add_prefix(bytes);
        // The page is written inside a committed transaction, so the stream can load it
        // afterwards.
        navcore::Store2_pager::Txn_scope txn(pager_);
        const Page_id page = pager_.allocate_page(Store2_page::tag_map_block, format, db_, 0);
        map_writer::write_page_image(pager_, page, block.page(nullptr));
        EXPECT_TRUE(txn.commit());
        return page;
    }
};

// A pointer is a 3-byte little-endian page index (09 00 00 is 9) and a 2-byte offset (20 00 is
// 0x20), followed by the item index. With format 1 the item is a fixed u16 ("05 00" is 5, 7
// bytes). With format 0 it is a varint: "C8 01" is 0x48 + 128 = 200 in 7 bytes, and "05" is 5 in 6
// bytes.
TEST_F(PackedFields, PathPointersTakeTheirItemIndexByTheFormatByte) {
    const struct {
        const char* bytes;
        std::uint32_t format;
        std::uint32_t item;
        int consumed;
    } cases[] = {
        {"09 00 00 20 00  05 00", 1, 5, 7},
        {"09 00 00 20 00  C8 01", 0, 200, 7},
        {"09 00 00 20 00  05", 0, 5, 6},
    };
    for (const auto& c : cases) {
        const Page_id page = page_holding(hex(c.bytes), c.format);
        Map_path_page_stream stream(page, 0, 0, false, false);
        Packed_map_reader reader(stream);
        Obj_id id;
        EXPECT_TRUE(reader.read_path_id(id));
        // The bytes carry no database. The expected id takes db_, the database of the page being
        // read.
        EXPECT_EQ(id, make_path_id(make_page_id(db_, 9), 0x20, c.item));
        EXPECT_EQ(reader.tell(), c.consumed);
    }
    // The bytes are a null pointer with a stray offset and item 07, then five zero bytes for a
    // null database pointer, then a name pointer to page 9, offset 8.
    const Page_id page = page_holding(hex("00 00 00 34 12  07  00 00 00 00 00  09 00 00 08 00"), 0);
    Map_path_page_stream stream(page, 0, 0, false, false);
    Packed_map_reader reader(stream);
    // The id starts at 1, so the null check proves the read overwrote it.
    Obj_id id = 1;
    EXPECT_TRUE(reader.read_path_id(id));
    EXPECT_EQ(id, null_obj_id) << "a null pointer still consumes its item index";
    EXPECT_EQ(reader.tell(), 6);
    Db_ptr ptr;
    EXPECT_TRUE(reader.read_db_ptr(ptr));
    EXPECT_EQ(ptr.page, null_page_id);
    EXPECT_TRUE(reader.read_hier_name_id(id));
    EXPECT_EQ(id, make_hier_name_id(make_page_id(db_, 9), 8));
}

TEST(PackedReader, APointerThatStraddlesBuffersReadsAlikeOrFailsUnderTheLimit) {
    const Bytes bytes = hex("09 00 00 20 00");
    // Cuts 1 to 4 fall inside the 5-byte pointer, and every one must give the same id. Database 1
    // comes from the chunked stream's page.
    for (std::uint32_t cut = 1; cut < 5; ++cut) {
        Chunked_stream stream(bytes, {cut});
        Packed_map_reader reader(stream);
        Obj_id id;
        EXPECT_TRUE(reader.read_hier_obj_id(id));
        EXPECT_EQ(id, make_hier_obj_id(make_page_id(1, 9), 0x20));
    }
    // Capture starts here, so only the limited read below counts toward the log lines.
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    Chunked_stream stream(bytes, {2});
    Packed_map_reader reader(stream);
    Packed_input::Single_buffer_scope single(reader);
    Obj_id id;
    EXPECT_FALSE(reader.read_hier_obj_id(id));
    EXPECT_EQ(log.lines_with("packed map abort at ").size(), 2u) << "the pointer and the id both log";
}

TEST(PackedReader, TextsAreReadWholeUpToTheCap) {
    // The lengths sit on both sides of 512, plus one far larger. Both cuts lie at n/3, for example
    // 170 when n is 511.
    for (std::uint32_t n : {511u, 512u, 513u, 5000u}) {
        const Bytes bytes(n, 0xB1);  // 'a' repeated: the state does not move
        Chunked_stream stream(bytes, {n / 3, n / 3});
        Packed_map_reader reader(stream);
        // The text starts as "old", so the checks show that the read replaces it.
        std::string text = "old";
        EXPECT_TRUE(reader.read_string(n, text));
        EXPECT_EQ(text, std::string(n, 'a'));
    }
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // One byte over max_text_bytes is refused, and the output is cleared to empty rather than left
    // as "old".
    const Bytes big(Packed_map_reader::max_text_bytes + 1, 0xB1);
    Packed_map_reader capped(big.data(), std::uint32_t(big.size()), 0);
    std::string text = "old";
    EXPECT_FALSE(capped.read_string(std::uint32_t(big.size()), text));
    EXPECT_EQ(text, "");
    Packed_map_reader short_input(big.data(), 10, 0);
    EXPECT_FALSE(short_input.read_string(11, text)) << "more than the input holds";
    // Two abort lines: one for the cap and one for asking 11 bytes of a 10-byte input.
    EXPECT_EQ(log.lines_with("packed map abort at ").size(), 2u);

    // A varint length precedes each text. 00 gives the empty text, 03 gives "abc", and 02 fails
    // with one byte left.
    const Bytes prefixed = hex("00  03 B1 B2 B3  02 B1");
    Packed_map_reader reader(prefixed.data(), std::uint32_t(prefixed.size()), 0);
    EXPECT_TRUE(reader.read_prefixed_string(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(reader.read_prefixed_string(text));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(reader.read_prefixed_string(text));
}

TEST(PackedReader, ATruncatedTextIsConsumedAndGivesTheEmptyText) {
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    // B1 and D0 do not form a complete text, so the decoder reports a truncated sequence.
    const Bytes bytes = hex("B1 D0 05");
    Packed_map_reader reader(bytes.data(), std::uint32_t(bytes.size()), 0);
    std::string text = "old";
    // The read still succeeds: both bytes are consumed, the text is empty and one warning names
    // the length.
    EXPECT_TRUE(reader.read_string(2, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(reader.tell(), 2);
    const auto warned = log.lines_with("Packed_map_reader::read_string(2): exception ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].line.find("truncated sequence"), std::string::npos);
}

}  // namespace
