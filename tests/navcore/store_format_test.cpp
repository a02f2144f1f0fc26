/*
 * Checks the store's on-disk format helpers in memory, with no pager or file: header checks and
 * the built header area, the packed page header word and its CRC-32 checksum, conversions between
 * page ids and external page references, and collecting a metadata blob that spans a chain of
 * pages. Each test feeds values on both sides of a limit and expects an accepted result, an exact
 * error text or an E_assertion_failed throw.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "navcore_exceptions.h"
#include "navcore_store_format.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace {

// Only magic, header size and version vary between cases: page_size is fixed at 4096, and value
// initialisation zeroes every other field.
Db_header_fmt header_with(std::uint32_t magic, std::uint32_t header_size, std::uint32_t version) {
    Db_header_fmt fmt{};
    fmt.magic = magic;
    fmt.header_size = header_size;
    fmt.version = version;
    fmt.page_size = 4096;
    return fmt;
}

// The cases sit on each side of every limit. Sizes 119 and 65537 fail while 120 and 65536 pass,
// and a magic one above the expected value, or version 2, fails even though the header is
// otherwise valid.
TEST(StoreFormat, HeaderIsAcceptedOnlyWithItsMagicVersionOneAndASizeFrom120To65536) {
    struct Case {
        std::uint32_t magic, header_size, version;
        bool accepted;
    } const cases[] = {
        {0x12345678, 119, 1, false}, {0x12345678, 120, 1, true},  {0x12345678, 65536, 1, true},
        {0x12345678, 65537, 1, false}, {0x12345679, 4096, 1, false}, {0x12345678, 4096, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verify_header(header_with(c.magic, c.header_size, c.version)), c.accepted)
            << c.magic << " " << c.header_size << " " << c.version;

    std::vector<std::uint8_t> area;
    // The area is sized to the header size, here one 8192-byte page. The checks read the magic at
    // offset 0, the header size at 4, the version at 12 and the page size at 16.
    build_header_area(8192, 8192, 1, area);
    ASSERT_EQ(area.size(), 8192u);
    EXPECT_EQ(load_u32(&area[0]), 0x12345678u);
    EXPECT_EQ(load_u32(&area[4]), 8192u);
    EXPECT_EQ(load_u32(&area[12]), 1u);
    EXPECT_EQ(load_u32(&area[16]), 8192u);
    EXPECT_EQ(load_u32(&area[20]), 1u);
    // Page 1 starts right after the header area, so a page lies at header_size + (index - 1) *
    // page_size. Page 3 with a 120-byte header and 4096-byte pages lies at 120 + 8192 = 8312.
    EXPECT_EQ(page_file_offset(1, 8192, 8192), 8192u);
    EXPECT_EQ(page_file_offset(3, 120, 4096), 120u + 2 * 4096);
    EXPECT_THROW(build_header_area(119, 4096, 1, area), E_assertion_failed);
}

TEST(StoreFormat, PageHeaderPacksTagFlagsAndSizeAndChecksumsTheRest) {
    std::vector<std::uint8_t> bytes(4096, 0xA5);
    Store2_page* page = Store2_page::from(bytes.data());
    page->init_header(3, 0x1F4, 4096);  // flags keep their low 8 bits
    EXPECT_EQ(page->checksum_word(), 0u);
    // The tag sits at bit 4 and the flags at bit 12, and the low bits hold 3 for a 4096-byte page.
    EXPECT_EQ(page->header_word(), 3u << 4 | 0xF4u << 12 | 3u);
    EXPECT_EQ(page->tag(), 3u);
    EXPECT_EQ(page->flags(), 0xF4u);
    EXPECT_EQ(page->size(), 4096u);

    page->set_checksum();
    // The checksum is the zlib CRC-32 of every byte after the checksum word, which is 4092 bytes
    // from offset 4 for a 4096-byte page.
    EXPECT_EQ(page->checksum_word(), std::uint32_t(crc32(0, bytes.data() + 4, 4092)));
    EXPECT_TRUE(page_fault(bytes.data(), 4096).empty());
    bytes[4095] ^= 1;  // any byte after the checksum word counts
    EXPECT_EQ(page_fault(bytes.data(), 4096), "checksum error");

    page->init_header(Store2_page::tag_none, 0, 4096);
    store_u32(bytes.data(), 0x01020304);
    EXPECT_TRUE(page_fault(bytes.data(), 4096).empty());  // tag 0: never verified

    page->init_header(2, 4, 8192);
    page->set_checksum();  // a valid checksum over 8 KiB would need a bigger buffer
    // The error names the size field rather than the checksum.
    EXPECT_NE(page_fault(bytes.data(), 4096).find("size field 8192"), std::string::npos);

    // A tag of 256 does not fit the eight bits between bit 4 and the flags at bit 12. Page sizes
    // 256 and 5000 are refused as well.
    EXPECT_THROW(page->init_header(256, 0, 4096), E_assertion_failed);
    EXPECT_THROW(page->init_header(1, 0, 256), E_assertion_failed);
    EXPECT_THROW(page->init_header(1, 0, 5000), E_assertion_failed);
}

TEST(StoreFormat, PageIdsAndExternalReferencesConvert) {
    // A page id keeps the database slot above bit 24 and the index in the low 24 bits. An external
    // reference keeps a database number of at most 31 above bit 26 and a 26-bit index, so the
    // largest one is 0x7FFFFFFF.
    EXPECT_EQ(make_page_id(0, 1), 1u);
    EXPECT_EQ(make_page_id(3, 5), 3u << 24 | 5);
    // Slot 9 becomes external database number 1. ext_page_to_page_id takes the slot back as an
    // argument and accepts only number 1, so the reference with 2 throws below. The null id and
    // reference 0 map to each other.
    EXPECT_EQ(Store2_pager::page_id_to_ext(make_page_id(9, 5)), 1u << 26 | 5);
    EXPECT_EQ(Store2_pager::page_id_to_ext(null_page_id), 0u);
    EXPECT_EQ(ext_page_to_page_id(1u << 26 | 5, 3), 3u << 24 | 5);
    EXPECT_EQ(ext_page_to_page_id(0, 3), null_page_id);
    EXPECT_EQ(make_ext_page(31, (1 << 26) - 1), 0x7FFFFFFFu);

    EXPECT_THROW(make_page_id(256, 1), E_assertion_failed);
    EXPECT_THROW(make_page_id(1, 1u << 24), E_assertion_failed);
    EXPECT_THROW(make_ext_page(32, 1), E_assertion_failed);
    EXPECT_THROW(make_ext_page(1, 1u << 26), E_assertion_failed);
    EXPECT_THROW(ext_page_to_page_id(2u << 26 | 5, 3), E_assertion_failed);
}

// Metadata chains built page by page in memory.
class MetadataChain : public ::testing::Test {
protected:
    static constexpr std::uint32_t ps = 4096;
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;

    // The page is filled with `fill` under its header. Its link is an external reference with
    // database number 1, or 0 to end the chain, and its length word is stored exactly as given.
    void blob_page(std::uint32_t index, std::uint32_t next, std::uint32_t length_word, char fill,
                   std::uint32_t tag = Store2_page::tag_metadata) {
        std::vector<std::uint8_t>& page = pages[index];
        page.assign(ps, std::uint8_t(fill));
        Store2_page* p = Store2_page::from(page.data());
        p->init_header(tag, 0, ps);
        p->set_blob_next(next == 0 ? 0 : make_ext_page(1, next));
        p->set_blob_length_word(length_word);
    }

    bool collect(std::uint32_t page_count, std::string& text, std::string& error) {
        return collect_metadata_blob(1, page_count, ps,
                                     [this](std::uint32_t index) { return pages.at(index); }, text, error);
    }
};

TEST_F(MetadataChain, ChainsAreFollowedAndTheirValuesChecked) {
    // Each page spends 16 bytes on its header, which leaves ps - 16 = 4080 blob bytes. The first
    // page's length word is the whole blob length, and the last page's is the number of bytes it
    // holds.
    const std::uint32_t cap = ps - 16;
    std::string text;
    std::string error;

    blob_page(1, 8, cap + 10, 'a');
    blob_page(8, 0, 10, 'b');
    ASSERT_TRUE(collect(9, text, error)) << error;
    EXPECT_EQ(text, std::string(cap, 'a') + std::string(10, 'b'));

    // With page_count 9, pages 1 to 8 lie inside the file. Each case rewrites both pages, and page
    // 1 always links to page 8.
    struct Case {
        const char* name;
        std::uint32_t total;         // length word of page 1
        std::uint32_t next_of_8;     // where page 8 points
        std::uint32_t length_of_8;   // its length word
        std::uint32_t page_count;
        std::uint32_t tag_of_8;
        const char* error;
    } const cases[] = {
        {"cycle", 5 * cap, 1, 0, 9, 5, "metadata page 1: the page chain runs in a cycle"},
        {"self reference", 5 * cap, 8, 0, 9, 5, "metadata page 8: the page chain runs in a cycle"},
        {"beyond the file", 5 * cap, 40, 0, 9, 5, "metadata page 40: lies beyond the end of the file"},
        {"more pages than the total", cap + 10, 1, 0, 9, 5, "metadata page 8: holds more bytes than the blob length"},
        {"last page too long", 2 * cap + 1, 0, cap + 1, 9, 5, "metadata page 8: states more bytes than the page holds"},
        {"last page overruns the total", cap + 10, 0, 11, 9, 5, "metadata page 8: holds more bytes than the blob length"},
        {"chain ends early", cap + 10, 0, 9, 9, 5, "metadata page 1: the chain ends before the blob length"},
        {"wrong tag", cap + 10, 0, 10, 9, 2, "metadata page 8: is not a metadata page"},
        {"first page beyond the file", cap + 10, 0, 10, 1, 5, "metadata page 1: lies beyond the end of the file"},
    };
    for (const Case& c : cases) {
        blob_page(1, 8, c.total, 'a');
        blob_page(8, c.next_of_8, c.length_of_8, 'b', c.tag_of_8);
        EXPECT_FALSE(collect(c.page_count, text, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Nine pages hold at most 9 * 4080 bytes, so a length of 0x7FFFFFFF cannot fit in the file.
    blob_page(1, 0, 0x7FFFFFFF, 'a');
    EXPECT_FALSE(collect(9, text, error));
    EXPECT_EQ(error, "metadata page 1: states a blob longer than the file");
}

}  // namespace
