/*
 * Tests the transaction log: where each part of an entry lands in the file, how replay treats logs
 * that are too short, missing, unreadable or given an unknown mode, and how a log left by a
 * cut-off commit is replayed or refused when its database opens. Entries are written with
 * txn_log_write_entry and read back either with txn_log_read_entry or at raw byte offsets. The
 * LeftoverLog fixture commits a small database, then builds a log and a half-written commit to
 * replay against it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "navcore_exceptions.h"
#include "navcore_store_pager.h"
#include "navcore_txn_log.h"
#include "store_test_support.h"
#include "temp_dir.h"

using namespace navcore;
using store_test::fill_pattern;
using store_test::has_pattern;

namespace {

// This is the page size of every database made here; page n starts at n * ps in the file.
constexpr std::uint32_t ps = 4096;

using File_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File_ptr open_log(const std::string& path, const char* mode) { return File_ptr(utf8_fopen(path.c_str(), mode), &std::fclose); }

// Fields not set here stay zero from value initialisation.
Txn_log_entry_fmt entry_header(std::int64_t txn, std::uint32_t page_index, std::size_t path_length,
                               std::uint32_t image_length) {
    Txn_log_entry_fmt header{};
    header.magic = txn_log_magic;
    header.version = txn_log_version;
    header.txn = txn;
    header.path_length = std::uint32_t(path_length);
    header.page_index = page_index;
    header.page_data_length = image_length;
    return header;
}

TEST(StoreTxnLog, EntryPartsStartAtMultiplesOfEight) {
    testing_support::TempDir dir;
    // Each case writes two entries with the same path: first one with an image of the given
    // length, then a page 9 entry with no image.
    struct Case {
        std::size_t path_length;
        std::uint32_t image_length;
        std::uint64_t image_at;    // 0: no image
        std::uint64_t next_entry;  // where a second entry starts
    } const cases[] = {{13, 0, 0, 88}, {16, 4096, 88, 4184}, {8, 0, 0, 80}};
    for (const Case& c : cases) {
        const std::string log_path = dir.file("1.txnlog");
        const std::string path(c.path_length, 'p');
        std::vector<std::uint8_t> image(c.image_length, 0x3C);
        {
            File_ptr log = open_log(log_path, "wb+");
            ASSERT_TRUE(txn_log_write_entry(log.get(), entry_header(1, 8, path.size(), c.image_length), path,
                                            image.data()));
            ASSERT_TRUE(txn_log_write_entry(log.get(), entry_header(1, 9, path.size(), 0), path, nullptr));
        }
        const std::string bytes = testing_support::read_file(log_path);
        EXPECT_EQ(bytes.substr(72, c.path_length), path);
        if (c.image_at != 0) {
            EXPECT_EQ(std::uint8_t(bytes[c.image_at]), 0x3C);
        }
        // The second entry's page index is expected 52 bytes into its header.
        EXPECT_EQ(load_u32(&bytes[c.next_entry]), txn_log_magic) << c.path_length;
        EXPECT_EQ(load_u32(&bytes[c.next_entry + 52]), 9u);

        File_ptr log = open_log(log_path, "rb");
        Txn_log_entry_fmt header{};
        std::string read_path;
        std::vector<std::uint8_t> read_image;
        ASSERT_TRUE(txn_log_read_entry(log.get(), bytes.size(), header, read_path, read_image));
        EXPECT_EQ(read_path, path);
        EXPECT_EQ(read_image, image);
        // After a read, the position is right after the entry's last part, before any padding, so
        // the next read has to skip the padding to find the second entry.
        EXPECT_EQ(std::uint64_t(std::ftell(log.get())), c.image_at ? c.image_at + c.image_length : 72 + c.path_length);
        ASSERT_TRUE(txn_log_read_entry(log.get(), bytes.size(), header, read_path, read_image));
        EXPECT_EQ(header.page_index, 9u);
        // A third read, at the end of the file, fails.
        EXPECT_FALSE(txn_log_read_entry(log.get(), bytes.size(), header, read_path, read_image));
    }
}

TEST(StoreTxnLog, ShortMissingAndUnknownLogsReplaySafely) {
    testing_support::TempDir dir;
    Store2_pager pager(dir.path());
    // Seven bytes are shorter than one header, and both modes treat the file as nothing to replay.
    const std::string seven = dir.write("7.txnlog", "1234567");
    EXPECT_TRUE(pager.replay_txn_log_file(seven, Store2_pager::verify_txn_log));
    EXPECT_TRUE(pager.replay_txn_log_file(seven, Store2_pager::apply_txn_log));
    // A log file that does not exist fails verification.
    EXPECT_FALSE(pager.replay_txn_log_file(dir.file("8.txnlog"), Store2_pager::verify_txn_log));
    // Mode 2 is neither verify nor apply.
    EXPECT_THROW(pager.replay_txn_log_file(seven, 2), E_assertion_failed);
    // Lengths that run past the end are an unreadable entry, skipped.
    Txn_log_entry_fmt header = entry_header(1, 8, 0xFFFFFF, 0);
    // Only a header is written, and it claims a path far longer than the file.
    const std::string huge = dir.write("9.txnlog", std::string(reinterpret_cast<const char*>(&header), sizeof header));
    EXPECT_TRUE(pager.replay_txn_log_file(huge, Store2_pager::verify_txn_log));
    // The next transaction id continues above the logs found at start.
    Store2_pager later(dir.path());
    // The folder holds 7.txnlog and 9.txnlog, whose contents give no transaction above 1, so the
    // expected 10 is one above the larger file number.
    EXPECT_EQ(later.begin_txn(), 10);
}

// A commit that was cut off after its log and some page writes: the log
// (pre-image of page 8, page 12 new) is replayed when the database opens.
class LeftoverLog : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::string path = dir.file("map.db");
    std::string log_path = dir.file("5.txnlog");
    std::vector<std::uint8_t> pre_image;

    // Commits pages 8 to 11 with version 1 patterns, then keeps page 8's bytes on disk as the
    // pre-image that the log entries carry.
    void SetUp() override {
        Store2_pager pager(dir.path());
        const std::uint32_t db = pager.create_db(path, ps);
        Store2_pager::Txn_scope txn(pager);
        for (int i = 0; i < 4; ++i) {  // pages 8..11
            Page_write_ptr page(pager, pager.allocate_page(1, 0, db, 0), 0);
            fill_pattern(page.bytes(), ps, page_id_index(page.page_id()), 1);
        }
        ASSERT_TRUE(txn.commit());
        pre_image = store_test::read_bytes(path, 8 * ps, ps);
    }

    // The parts a log can hold, in the order given.
    enum class Part { pre_image_8, new_page_12, damaged_image_9, torn_entry_9, garbage, zeros };

    // Starts the log empty and appends each part at its end, in order. The damaged image differs
    // from the pre-image by one bit at byte 2000. The torn entry's header claims a full page
    // image, but only 100 bytes of it follow.
    void write_log(const std::vector<Part>& parts) {
        File_ptr log = open_log(log_path, "wb+");
        std::vector<std::uint8_t> damaged = pre_image;
        damaged[2000] ^= 1;
        const Txn_log_entry_fmt torn = entry_header(5, 9, path.size(), ps);
        for (const Part part : parts) {
            std::fseek(log.get(), 0, SEEK_END);
            switch (part) {
            case Part::pre_image_8:
                txn_log_write_entry(log.get(), entry_header(5, 8, path.size(), ps), path, pre_image.data());
                break;
            case Part::new_page_12:
                txn_log_write_entry(log.get(), entry_header(5, 12, path.size(), 0), path, nullptr);
                break;
            case Part::damaged_image_9:
                txn_log_write_entry(log.get(), entry_header(5, 9, path.size(), ps), path, damaged.data());
                break;
            case Part::torn_entry_9:  // header, path and the first bytes of the image
                std::fwrite(&torn, 1, sizeof torn, log.get());
                std::fwrite(path.data(), 1, path.size(), log.get());
                std::fwrite(pre_image.data(), 1, 100, log.get());
                break;
            case Part::garbage:
                std::fwrite(std::string(88, 'Z').data(), 1, 88, log.get());
                break;
            case Part::zeros:
                std::fwrite(std::string(4096, '\0').data(), 1, 4096, log.get());
                break;
            }
        }
    }

    // What the cut-off commit had written: page 8 changed, page 12 half there.
    void write_partial_commit() {
        // Page 8 gets a valid version 2 page and page 12 only its first half, which makes the file
        // longer than 12 pages.
        std::vector<std::uint8_t> page(ps, 0);
        Store2_page::from(page.data())->init_header(1, 0, ps);
        fill_pattern(page.data(), ps, 8, 2);
        Store2_page::from(page.data())->set_checksum();
        store_test::write_bytes(path, 8 * ps, page.data(), ps);
        store_test::write_bytes(path, 12 * ps, page.data(), ps / 2);
    }
};

// Damage with no intact entry after it is the torn tail of a log whose commit
// never reached the database: skipped. Damage before an intact entry stops
// replay: the database stays closed, the log stays, no page is written.
TEST_F(LeftoverLog, IsReplayedWithItsDamagedTailSkippedAndRefusedWithDamageInTheMiddle) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool replayed;
    };
    const Case cases[] = {
        {"complete", {Part::pre_image_8, Part::new_page_12}, true},
        {"torn last entry", {Part::pre_image_8, Part::new_page_12, Part::torn_entry_9}, true},
        {"damaged last image", {Part::pre_image_8, Part::new_page_12, Part::damaged_image_9}, true},
        {"zeros after the last entry", {Part::pre_image_8, Part::new_page_12, Part::zeros}, true},
        {"garbage then a torn entry", {Part::pre_image_8, Part::new_page_12, Part::garbage, Part::torn_entry_9},
         true},
        {"damaged image before an intact entry", {Part::pre_image_8, Part::damaged_image_9, Part::new_page_12},
         false},
        {"garbage before an intact entry", {Part::pre_image_8, Part::garbage, Part::new_page_12}, false},
        {"torn entry before an intact entry", {Part::torn_entry_9, Part::pre_image_8, Part::new_page_12}, false},
    };
    // Each case rewrites both the log and the partial commit, because a replayed case changes the
    // database and a refused case keeps its log until the end of the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_log(c.parts);
        write_partial_commit();
        const std::vector<std::uint8_t> page_8_before = store_test::read_bytes(path, 8 * ps, ps);
        Store2_pager pager(dir.path());
        // Replay restores page 8 to version 1 from its pre-image, cuts the file back to 12 pages
        // because page 12 was new, deletes the log and moves transaction numbers past 5.
        if (c.replayed) {
            const std::uint32_t db = pager.open_db(path, false);
            EXPECT_FALSE(std::filesystem::exists(log_path));
            EXPECT_EQ(store_test::file_size(path), 12u * ps);
            Page_read_ptr page(pager, make_page_id(db, 8));
            EXPECT_TRUE(has_pattern(page.bytes(), ps, 8, 1));
            EXPECT_EQ(pager.db_slot(db).page_count, 12u);
            EXPECT_GT(pager.begin_txn(), 5);
            pager.close_db(db);
            continue;
        }
        // The error must name the database, and its message must name the log file.
        try {
            pager.open_db(path, true);
            ADD_FAILURE() << "opened";
        } catch (const E_store_db_error& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_NE(e.message().find("5.txnlog"), std::string::npos) << e.message();
        }
        EXPECT_TRUE(std::filesystem::exists(log_path));
        EXPECT_FALSE(pager.is_path_opened(path));
        // A refused replay writes nothing, so page 8 still holds the partial commit's version 2.
        EXPECT_EQ(store_test::read_bytes(path, 8 * ps, ps), page_8_before);
        std::filesystem::remove(log_path);
    }
}

// The log names map.db, so creating and opening another database in the same folder neither
// replays it nor deletes it.
TEST_F(LeftoverLog, OfAnotherDatabaseIsLeftAlone) {
    write_log({Part::pre_image_8, Part::new_page_12});
    Store2_pager pager(dir.path());
    const std::string other = dir.file("other.db");
    pager.create_db(other, ps);
    pager.close_db(0);
    pager.open_db(other, true);
    EXPECT_TRUE(std::filesystem::exists(log_path));
}

}  // namespace
