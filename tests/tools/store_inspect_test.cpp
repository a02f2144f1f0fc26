/*
 * Runs store_inspect on a newly made store with one allocated page and checks the printed header,
 * metadata, page lines and exit status 0. It then changes one byte of that page directly in the
 * file, without the pager, so the stored crc no longer matches, and expects status 1 with one
 * damaged page. Finally it expects status 2 both for a file of 200 bytes of text and for a file
 * that does not exist.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>


#include "navcore_store_pager.h"
#include "store_inspect_run.h"
#include "temp_dir.h"

using namespace navcore;

namespace {

using store_inspect_test::Tool_run;
using store_inspect_test::inspect;

// Requires a newline right after the text, so "pages: 8" would not match a line reading "pages:
// 80".
bool has_line(const std::string& output, const std::string& line) {
    return output.find(line + "\n") != std::string::npos;
}

TEST(StoreInspect, PrintsHeaderMetadataAndPagesAndFindsDamage) {
    testing_support::TempDir dir;
    const std::string path = dir.file("map.db");
    {
        Store2_pager pager(dir.path());
        const std::uint32_t db = pager.create_db(path, 4096);
        Store2_pager::Txn_scope txn(pager);
        Page_write_ptr page(pager, pager.allocate_page(Store2_page::tag_gist_node, 4, db, 0), 0);
        // Gives the byte at offset 100 a known value, 7, which the direct file write below
        // replaces with 8.
        page.bytes()[100] = 7;
        ASSERT_TRUE(txn.commit());
    }
    Tool_run run = inspect(path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has_line(run.output, "header: magic 12345678, version 1, header size 4096, page size 4096, "
                                     "first metadata page 1"))
        << run.output;
    EXPECT_TRUE(has_line(run.output, "pages: 8"));
    EXPECT_NE(run.output.find("metadata: {\"uuid\":\"{"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("page 2: tag 0, flags 0, crc 00000000 not checked"), std::string::npos);
    EXPECT_NE(run.output.find("page 8: tag 2, flags 4, crc "), std::string::npos);
    EXPECT_TRUE(has_line(run.output, "damaged: 0"));

    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        // Page 8 begins at byte 8 * 4096 of the file, since the header size and the page size are
        // both 4096, so this reaches the same byte 100 of the page that was written through the
        // pager.
        file.seekp(8 * 4096 + 100);
        file.put(8);
    }
    run = inspect(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("page 8: tag 2, flags 4, crc "), std::string::npos);
    EXPECT_NE(run.output.find(" checksum error\n"), std::string::npos) << run.output;
    EXPECT_TRUE(has_line(run.output, "damaged: 1"));

    // Status 2 stands apart from status 1: the tool could not read the input as a store at all,
    // rather than finding damage in it.
    EXPECT_EQ(inspect(dir.write("junk.db", std::string(200, 'x'))).status, 2);
    EXPECT_EQ(inspect(dir.file("missing.db")).status, 2);
}

}  // namespace
