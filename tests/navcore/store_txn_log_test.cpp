#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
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

constexpr std::uint32_t ps = 4096;

// Writes entries one after the other, each at the next multiple of 8 (or of
// `alignment`), as a log file.
class Log_writer {
public:
    explicit Log_writer(const std::string& path, std::uint64_t alignment = 8) : alignment_(alignment) {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
        path_ = path;
    }
    void add(const Txn_log_entry_fmt& header, const std::string& db_path, const std::uint8_t* image,
             std::size_t cut_at = SIZE_MAX) {
        std::vector<std::uint8_t> bytes = txn_log_entry_bytes(header, db_path, image);
        bytes.resize(std::min(bytes.size(), cut_at));
        store_test::write_bytes(path_, end_, bytes.data(), bytes.size());
        end_ = (end_ + bytes.size() + alignment_ - 1) / alignment_ * alignment_;
    }

private:
    std::string path_;
    std::uint64_t alignment_;
    std::uint64_t end_ = 0;
};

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
            Log_writer log(log_path);
            log.add(entry_header(1, 8, path.size(), c.image_length), path, image.data());
            log.add(entry_header(1, 9, path.size(), 0), path, nullptr);
        }
        const std::string bytes = testing_support::read_file(log_path);
        EXPECT_EQ(bytes.substr(72, c.path_length), path);
        if (c.image_at != 0) {
            EXPECT_EQ(std::uint8_t(bytes[c.image_at]), 0x3C);
        }
        EXPECT_EQ(load_u32(&bytes[c.next_entry]), txn_log_magic) << c.path_length;
        EXPECT_EQ(load_u32(&bytes[c.next_entry + 52]), 9u);

        Store_files& files = os_store_files();
        const wince::File log = files.open(log_path, false, false);
        ASSERT_NE(log, wince::invalid_file);
        Txn_log_entry_fmt header{};
        std::string read_path;
        std::vector<std::uint8_t> read_image;
        std::uint64_t position = 0;
        ASSERT_TRUE(txn_log_read_entry(files, log, bytes.size(), position, header, read_path, read_image));
        EXPECT_EQ(read_path, path);
        EXPECT_EQ(read_image, image);
        EXPECT_EQ(position, c.image_at ? c.image_at + c.image_length : 72 + c.path_length);
        ASSERT_TRUE(txn_log_read_entry(files, log, bytes.size(), position, header, read_path, read_image));
        EXPECT_EQ(header.page_index, 9u);
        EXPECT_FALSE(txn_log_read_entry(files, log, bytes.size(), position, header, read_path, read_image));
        files.close(log);
    }
}

TEST(StoreTxnLog, ShortMissingAndUnknownLogsReplaySafely) {
    testing_support::TempDir dir;
    Store2_pager pager(dir.path());
    const std::string seven = dir.write("7.txnlog", "1234567");
    EXPECT_TRUE(pager.replay_txn_log_file(seven, Store2_pager::verify_txn_log));
    EXPECT_TRUE(pager.replay_txn_log_file(seven, Store2_pager::apply_txn_log));
    EXPECT_FALSE(pager.replay_txn_log_file(dir.file("8.txnlog"), Store2_pager::verify_txn_log));
    EXPECT_THROW(pager.replay_txn_log_file(seven, 2), E_assertion_failed);
    // Lengths that run past the end are an unreadable entry, skipped.
    Txn_log_entry_fmt header = entry_header(1, 8, 0xFFFFFF, 0);
    const std::string huge = dir.write("9.txnlog", std::string(reinterpret_cast<const char*>(&header), sizeof header));
    EXPECT_TRUE(pager.replay_txn_log_file(huge, Store2_pager::verify_txn_log));
    // The next transaction id continues above the logs found at start.
    Store2_pager later(dir.path());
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

    void write_log(bool damage_image, bool torn_tail) {
        Log_writer log(log_path, txn_log_entry_alignment);
        std::vector<std::uint8_t> image = pre_image;
        if (damage_image)
            image[2000] ^= 1;
        log.add(entry_header(5, 8, path.size(), ps), path, image.data());
        log.add(entry_header(5, 12, path.size(), 0), path, nullptr);
        if (torn_tail)
            log.add(entry_header(5, 9, path.size(), ps), path, image.data(), 72 + path.size() + 100);
    }

    // What the cut-off commit had written: page 8 changed, page 12 half there.
    void write_partial_commit() {
        std::vector<std::uint8_t> page(ps, 0);
        Store2_page::from(page.data())->init_header(1, 0, ps);
        fill_pattern(page.data(), ps, 8, 2);
        Store2_page::from(page.data())->set_checksum();
        store_test::write_bytes(path, 8 * ps, page.data(), ps);
        store_test::write_bytes(path, 12 * ps, page.data(), ps / 2);
    }
};

TEST_F(LeftoverLog, IsReplayedWhenItsDatabaseOpens) {
    for (const bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn tail" : "complete");
        write_log(false, torn);
        write_partial_commit();
        Store2_pager pager(dir.path());
        const std::uint32_t db = pager.open_db(path, false);
        EXPECT_FALSE(std::filesystem::exists(log_path));
        EXPECT_EQ(store_test::file_size(path), 12u * ps);
        Page_read_ptr page(pager, make_page_id(db, 8));
        EXPECT_TRUE(has_pattern(page.bytes(), ps, 8, 1));
        EXPECT_EQ(pager.db_slot(db).page_count, 12u);
        EXPECT_GT(pager.begin_txn(), 5);
    }
}

TEST_F(LeftoverLog, ThatCannotBeTrustedKeepsItsDatabaseClosed) {
    write_log(true, false);
    write_partial_commit();
    Store2_pager pager(dir.path());
    try {
        pager.open_db(path, true);
        ADD_FAILURE() << "opened";
    } catch (const E_store_db_error& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(e.message().find("5.txnlog"), std::string::npos) << e.message();
    }
    EXPECT_TRUE(std::filesystem::exists(log_path));
    EXPECT_FALSE(pager.is_path_opened(path));
}

TEST_F(LeftoverLog, CutOffBeforeItsCommitChangedAPageIsDropped) {
    write_log(true, false);
    Store2_pager pager(dir.path());
    const std::uint32_t db = pager.open_db(path, false);
    EXPECT_FALSE(std::filesystem::exists(log_path));
    Page_read_ptr page(pager, make_page_id(db, 8));
    EXPECT_TRUE(has_pattern(page.bytes(), ps, 8, 1));
}

TEST_F(LeftoverLog, OfAnotherDatabaseIsLeftAlone) {
    write_log(false, false);
    Store2_pager pager(dir.path());
    const std::string other = dir.file("other.db");
    pager.create_db(other, ps);
    pager.close_db(0);
    pager.open_db(other, true);
    EXPECT_TRUE(std::filesystem::exists(log_path));
}

}  // namespace
