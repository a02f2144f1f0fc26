/*
 * Map_store_test gives each test a fresh store database in its own temporary folder and publishes
 * its pager to the engine environment between SetUp and TearDown. Its helpers store an assembled
 * block, store a raw page image or patch bytes in place, each inside its own committed
 * transaction. Chunked_stream feeds a fixed byte run to decoders through the stream interface, so
 * tests control where buffer boundaries fall. Trace_visitor turns every decoder callback into one
 * text line in calls, and its public fields choose the answers to the callbacks that return a
 * decision. hex and to_hex convert between spaced hexadecimal text and byte vectors for fixtures
 * and readable failures.
 */
#pragma once
// Shared pieces of the packed map tests: a store database in a temporary
// folder reached through the engine environment's pager (as map code reaches
// it), a stream that cuts one byte run into buffers, and a visitor that
// writes down every call the path decoder makes.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "map_block_assembler.h"
#include "navcore_env.h"
#include "navcore_map_block.h"
#include "navcore_store_pager.h"
#include "navcore_strings.h"
#include "temp_dir.h"

namespace maps_test {

using map_writer::Bytes;
using navcore::Obj_id;
using navcore::Page_id;

// TearDown calls this with null, so no later code reaches the pager of a fixture that has been
// destroyed.
inline void set_env_pager(navcore::Store2_pager* pager) {
    navcore::Env_update update(true);
    navcore::get_navcore_env().pager = pager;
}

class Map_store_test : public ::testing::Test {
protected:
    static constexpr std::uint32_t page_size = 4096;

    void SetUp() override {
        // The database exists before the pager is published, so map code reached during a test
        // finds it open; every page in it is page_size (4096) bytes.
        db_ = pager_.create_db(dir_.file("map.db"), page_size);
        set_env_pager(&pager_);
    }
    void TearDown() override { set_env_pager(nullptr); }

    std::vector<Page_id> store(const map_writer::Map_block_assembler& block) {
        // The commit result is checked with EXPECT rather than ASSERT, so a failed commit marks
        // the test failed but the page list is still returned.
        navcore::Store2_pager::Txn_scope txn(pager_);
        std::vector<Page_id> pages = map_writer::store_map_block(pager_, db_, block);
        EXPECT_TRUE(txn.commit());
        return pages;
    }
    // A new page of the given tag holding the image as it stands.
    Page_id store_image(const Bytes& image, std::uint32_t tag = navcore::Store2_page::tag_map_block,
                        std::uint32_t format = 0) {
        navcore::Store2_pager::Txn_scope txn(pager_);
        // The image is written into a page newly allocated in this fixture's database, so earlier
        // pages are left untouched.
        const Page_id page = pager_.allocate_page(tag, format, db_, 0);
        map_writer::write_page_image(pager_, page, image);
        EXPECT_TRUE(txn.commit());
        return page;
    }
    // Rewrites bytes of a stored page.
    void patch_page(Page_id page, std::uint32_t offset, const Bytes& bytes) {
        navcore::Store2_pager::Txn_scope txn(pager_);
        {
            navcore::Page_write_ptr pinned(pager_, page, 0);
            std::copy(bytes.begin(), bytes.end(), pinned.bytes() + offset);
        }
        EXPECT_TRUE(txn.commit());
    }
    // Lets a test check that decoding left no page pinned once it finished.
    std::int32_t pins(Page_id page) const { return pager_.pin_count(page); }

    testing_support::TempDir dir_;
    // dir_ is declared before pager_, so the folder exists before the pager is built on its path,
    // and the pager is destroyed before the folder.
    navcore::Store2_pager pager_{dir_.path()};
    std::uint32_t db_ = 0;
};

// One byte run handed out as buffers cut at the given lengths (a last
// buffer takes the rest); positions count from the run's first byte.
class Chunked_stream : public navcore::Packed_map_stream {
public:
    Chunked_stream(Bytes bytes, std::vector<std::uint32_t> lengths) : bytes_(std::move(bytes)), lengths_(std::move(lengths)) {}

    // Example with a 10-byte run and lengths {3, 4}: calls give offset 0 length 3, then offset 3
    // length 4, then offset 7 length 3 (the rest), and the fourth call returns false. Lengths are
    // handed out as given, so their sum must not pass the run's end.
    bool next_buffer(std::uint8_t*& data, std::uint32_t& length) override {
        // Counted before the end check, so the final call that returns false is counted too.
        ++calls_;
        if (next_ >= bytes_.size() && index_ >= lengths_.size())
            return false;
        length = index_ < lengths_.size() ? lengths_[index_] : std::uint32_t(bytes_.size() - next_);
        ++index_;
        offset_ = next_;
        data = bytes_.data() + offset_;
        next_ += length;
        return true;
    }
    int buffer_offset() const override { return int(offset_); }
    // No page object backs these buffers, so a decoder sees null here and only the fixed id below.
    const navcore::Store2_page* page() const override { return nullptr; }
    Page_id page_id() const override { return 0x01000009; }
    int calls() const { return calls_; }

private:
    Bytes bytes_;
    std::vector<std::uint32_t> lengths_;
    std::size_t index_ = 0;
    std::uint32_t offset_ = 0;
    std::uint32_t next_ = 0;
    int calls_ = 0;
};

// Writes down each visitor call; each operation's answer can be set.
struct Trace_visitor : navcore::Path_visitor {
    std::vector<std::string> calls;
    // Returned from path(), letting a test choose the decoder's answer for the path just recorded.
    bool accept_path = true;
    // Copied into path_attr's mode argument after the call is recorded, so each trace line shows
    // the decoder's own mode and the decoder then sees this one.
    int attr_mode = navcore::attr_decode;
    // The answer path_attr_shared_known gives after recording the position.
    bool shared_known = false;

    // The format attribute counts this as argument 1, so the format is argument 2 and the variadic
    // arguments start at 3; the compiler then checks each add call against its format.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        calls.push_back(vformat_to_string(format, args));
        va_end(args);
    }
    // Prints the five fields of an Obj_id separated by slashes, in the order type, db slot, page
    // index, offset and item index.
    static std::string id(Obj_id id) {
        return printf_to_string("%u/%u/%u/%u/%u", navcore::obj_id_type(id), navcore::obj_id_db_slot(id),
                                navcore::obj_id_page_index(id), navcore::obj_id_offset(id),
                                navcore::obj_id_item_index(id));
    }

    bool path(Obj_id i, std::uint32_t type, std::uint32_t segments, std::uint32_t attributes, std::int32_t x0,
              std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        add("path %s %u %u %u %d %d %d %d", id(i).c_str(), type, segments, attributes, x0, y0, x1, y1);
        return accept_path;
    }
    // The comma operator records the line first and then yields true.
    bool path_type1() { return add("type1"), true; }
    bool path_road(std::int32_t v1, std::int32_t v2, std::uint32_t b21, std::uint32_t b12, std::uint32_t b17,
                   std::uint32_t b8, std::uint32_t b0, std::uint32_t b4, std::int32_t u1, std::int32_t u2,
                   std::uint32_t p1, std::uint32_t p2, std::uint64_t source) {
        add("road %d %d %u %u %u %u %u %u %d %d %u %u %llu", v1, v2, b21, b12, b17, b8, b0, b4, u1, u2, p1, p2,
            static_cast<unsigned long long>(source));
        return true;
    }
    bool path_type3(int v) { return add("type3 %d", v), true; }
    bool path_attr(Obj_id i, std::uint32_t tag, int& mode, const navcore::Page_pos& at) {
        // Only the second member of the position is recorded, and the mode shown is the one passed
        // in, before attr_mode replaces it.
        add("attr %s tag %u mode %d at %u", id(i).c_str(), tag, mode, at.second);
        mode = attr_mode;
        return true;
    }
    bool path_attr_rect(Obj_id, const navcore::Rect& r) {
        return add("rect %d %d %d %d", r.left, r.top, r.right, r.bottom), true;
    }
    bool path_attr_name_filter(Obj_id, std::uint32_t language, int&) { return add("name? %u", language), true; }
    bool path_attr_name(Obj_id, std::uint32_t kind, std::uint32_t r, std::uint32_t language, std::int32_t name_class,
                        const std::string& text) {
        return add("name %u %u %u %d '%s'", kind, r, language, name_class, text.c_str()), true;
    }
    bool path_attr_hier(Obj_id, std::uint32_t flags, std::uint32_t number, Obj_id hier, std::uint32_t m) {
        return add("hier %u %u %s %u", flags, number, id(hier).c_str(), m), true;
    }
    bool path_attr_hier_item(std::uint32_t k, std::uint32_t tag) { return add("hier-item %u %u", k, tag), true; }
    bool path_attr_pair(Obj_id, std::int32_t a, std::int32_t b) { return add("pair %d %d", a, b), true; }
    bool path_attr_point(Obj_id, const navcore::Point& p) { return add("point %d %d", p.x, p.y), true; }
    // The bytes are recorded as lowercase pairs with no spaces, so {0x0A, 0xFF} prints as "0aff";
    // to_hex differs, with uppercase and a space after each pair.
    bool path_attr_raw(Obj_id, std::uint32_t tag, const std::uint8_t* bytes, std::uint32_t size) {
        std::string hex;
        for (std::uint32_t i = 0; i < size; ++i)
            hex += printf_to_string("%02x", bytes[i]);
        return add("raw %u %s", tag, hex.c_str()), true;
    }
    bool path_attr_shared_known(const navcore::Page_pos& at) {
        add("shared? %u", at.second);
        return shared_known;
    }
    bool path_attr_complete() { return add("attr-end"), true; }
    bool path_seg(Obj_id i, std::uint32_t op, std::uint32_t points) {
        return add("seg %s op %u n %u", id(i).c_str(), op, points), true;
    }
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t k) { return add("pt %d %d %u", x, y, k), true; }
    bool path_seg_complete() { return add("seg-end"), true; }
    bool path_complete() { return add("path-end"), true; }
};

// Bytes from a text of hexadecimal pairs ("05 81 30").
inline Bytes hex(const std::string& text) {
    // Each whitespace-separated token is parsed in base 16 and cut to its low byte, so "1FF"
    // yields 0xFF. stoul throws on a token that is not hexadecimal.
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(std::uint8_t(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// Uppercase pairs, each followed by a space, so {0x05, 0x81} gives "05 81 " with a trailing space;
// hex() reads that form back.
inline std::string to_hex(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes)
        text += printf_to_string("%02X ", b);
    return text;
}

}  // namespace maps_test
