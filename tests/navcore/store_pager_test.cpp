/*
 * Runs Store2_pager against real database files in a temporary directory. The tests cover
 * creating, reopening and closing databases and their slots, metadata chains, checksum failures on
 * pins, rejection of damaged files, transactions with commit, rollback and their .txnlog files,
 * and page locks that retry and then abort. The fixture fills data pages with a pattern keyed by
 * page index and version. It then checks the pager's pinned copy and the bytes on disk separately,
 * so a test can tell memory apart from the file. The lock tests park a second thread in its wait
 * on the wince test clock and release it by advancing that clock.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "runtime_log_capture.h"
#include "navcore_store_pager.h"
#include "store_test_support.h"
#include "wince/wince_kernel.h"
#include "temp_dir.h"

using namespace navcore;
using store_test::fill_pattern;
using store_test::has_pattern;

namespace {

// Starts body on a thread and returns once that thread's id is known, so the
// test can wait until the thread is parked on the test clock.
template <class Body>
std::thread start_thread(std::uint32_t& id, Body body) {
    std::promise<std::uint32_t> started;
    std::future<std::uint32_t> known = started.get_future();
    std::thread thread([started = std::move(started), body]() mutable {
        // The id is published before body runs, so the caller never waits on body. It is the id
        // that await_parked_thread later looks for.
        started.set_value(wince::current_thread_id());
        body();
    });
    id = known.get();
    return thread;
}

// create_db(path, ps) also gives a one-page header area, so page i lies at i * ps in the file.
constexpr std::uint32_t ps = 4096;

class StorePager : public ::testing::Test {
protected:
    // dir is declared before path and pager, which both use it. The pager is given this directory,
    // and the transaction tests look there for .txnlog files.
    testing_support::TempDir dir;
    std::string path = dir.file("map.db");
    Store2_pager pager{dir.path()};

    // Creates the database with `count` data pages (8, 9, ...) of version 1.
    std::uint32_t create_with_pages(std::uint32_t count) {
        // Allocated data pages start at index 8. Passing 0 as the transaction makes each pin join
        // the transaction this scope began on the thread.
        const std::uint32_t db = pager.create_db(path, ps);
        Store2_pager::Txn_scope txn(pager);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Page_id id = pager.allocate_page(Store2_page::tag_vector, 0, db, 0);
            Page_write_ptr page(pager, id, 0);
            fill_pattern(page.bytes(), ps, page_id_index(id), 1);
        }
        EXPECT_TRUE(txn.commit());
        return db;
    }

    // The write pin ends when this returns, but the write belongs to txn until txn commits or
    // rolls back. In the lock tests, other transactions run into its lock.
    void write_version(std::uint32_t db, std::uint32_t index, std::uint32_t version, Txn_id txn) {
        Page_write_ptr page(pager, make_page_id(db, index), txn);
        fill_pattern(page.bytes(), ps, index, version);
    }

    // Page 8 of a database created empty, at the given version.
    void write_page_version(std::uint32_t db, std::uint32_t version) {
        // In a database created empty, the first allocation is page 8.
        Store2_pager::Txn_scope txn(pager);
        const Page_id id = pager.allocate_page(Store2_page::tag_vector, 0, db, 0);
        Page_write_ptr page(pager, id, 0);
        fill_pattern(page.bytes(), ps, page_id_index(id), version);
        EXPECT_TRUE(txn.commit());
    }

    // Reads the pager's in-memory copy, which already holds writes that are not yet committed.
    bool pinned_has(std::uint32_t db, std::uint32_t index, std::uint32_t version) {
        Page_read_ptr page(pager, make_page_id(db, index));
        return has_pattern(page.bytes(), ps, index, version);
    }

    // Reads the file itself and also requires a clean page_fault, so a page only counts once both
    // its bytes and its checksum reached the disk. A short read fails the size check.
    bool file_has(std::uint32_t index, std::uint32_t version) {
        const auto bytes = store_test::read_bytes(path, std::uint64_t(index) * ps, ps);
        return bytes.size() == ps && has_pattern(bytes.data(), ps, index, version) &&
               page_fault(bytes.data(), ps).empty();
    }

    // Each transaction's log is a .txnlog file in the pager's directory, and this counts the ones
    // still present.
    std::size_t log_files() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().extension() == ".txnlog";
        return n;
    }
};

TEST_F(StorePager, CreatedDatabaseHasHeaderMetadataAndFixedPages) {
    const std::uint32_t db = pager.create_db(path, 8192);
    EXPECT_EQ(pager.current_db(), db);
    const auto header = store_test::read_bytes(path, 0, 8192);
    Db_header_fmt fmt{};
    std::memcpy(&fmt, header.data(), sizeof fmt);
    EXPECT_TRUE(verify_header(fmt));
    EXPECT_EQ(fmt.header_size, 8192u);
    EXPECT_EQ(fmt.page_size, 8192u);
    EXPECT_EQ(fmt.first_metadata_page, 1u);
    // Page 1 (metadata) starts right after the one-page header area.
    const auto page1 = store_test::read_bytes(path, 8192, 8192);
    ASSERT_EQ(page1.size(), 8192u);
    EXPECT_EQ(Store2_page::from(page1.data())->tag(), Store2_page::tag_metadata);
    EXPECT_EQ(Store2_page::from(page1.data())->flags(), 4u);
    EXPECT_TRUE(page_fault(page1.data(), 8192).empty());
    const Json::Value meta = *pager.metadata(db);
    EXPECT_EQ(meta["version"].asInt(), 1);
    EXPECT_EQ(meta["uuid"].asString(), store_uuid_format(pager.db_slot(db).header.uuid));

    // Data pages come from index 8 on. page_count counts from index 0, so after pages 8 to 12 it
    // is 13.
    EXPECT_EQ(pager.allocate_page(1, 0, db, 0), make_page_id(db, 8));
    EXPECT_EQ(pager.allocate_page(1, 0, db, 0), make_page_id(db, 9));
    EXPECT_EQ(pager.allocate_pages(3, 1, 0, db, 0), make_page_id(db, 10));
    EXPECT_EQ(pager.db_slot(db).page_count, 13u);
}

TEST_F(StorePager, AllocatingAFixedPageRaisesTheCountOnlyWhenLower) {
    const std::uint32_t db = pager.create_db(path, ps);
    const Txn_id txn = pager.begin_txn();
    // Slot 0 in the page id resolves to the current database, the one just created. Fixed page 2
    // raises page_count to 3.
    EXPECT_EQ(pager.allocate_page_at(2, 4, make_page_id(0, 2), txn), make_page_id(db, 2));
    EXPECT_EQ(pager.db_slot(db).page_count, 3u);
    pager.allocate_page(1, 0, db, txn);  // page 8
    // Page 4 lies below the count of 9 that page 8 set, so the count stays at 9.
    pager.allocate_page_at(2, 4, make_page_id(db, 4), txn);
    EXPECT_EQ(pager.db_slot(db).page_count, 9u);
    EXPECT_TRUE(pager.commit(txn));
}

TEST_F(StorePager, PagesAndMetadataSurviveReopening) {
    const std::uint32_t db = create_with_pages(3);
    Json::Value meta = *pager.metadata(db);
    meta["props"]["name"] = std::string(9000, 'x');  // needs a chain of three pages
    // At 4080 blob bytes per page, the 9000 characters plus the JSON around them need three pages.
    ASSERT_TRUE(pager.write_metadata(db, meta));
    pager.close_db(db);

    // A fresh pager reopens the file, so the checks read the disk rather than the first pager's
    // memory.
    Store2_pager again(dir.path());
    const std::uint32_t db2 = again.open_db(path, false);
    EXPECT_EQ((*again.metadata(db2))["props"]["name"].asString().size(), 9000u);
    for (std::uint32_t index = 8; index < 11; ++index) {
        Page_read_ptr page(again, make_page_id(db2, index));
        EXPECT_TRUE(has_pattern(page.bytes(), ps, index, 1)) << index;
    }
}

TEST_F(StorePager, MetadataFillingOnePageExactlyNeedsNoSecondPage) {
    const std::uint32_t db = pager.create_db(path, ps);
    // {"k":"..."} is 8 bytes of frame around the value.
    for (const std::uint32_t extra : {0u, 1u}) {
        Json::Value meta(Json::objectValue);
        // ps - 16 is the blob room of one page. With the 8-byte frame, the first value fills page
        // 1 exactly and the second overflows it by one byte.
        meta["k"] = std::string(ps - 16 - 8 + extra, 'a');
        ASSERT_TRUE(pager.write_metadata(db, meta));
        Page_read_ptr first(pager, make_page_id(db, 1));
        if (extra == 0) {
            EXPECT_EQ(first->blob_next(), 0u);
            EXPECT_EQ(first->blob_length_word(), ps - 16);
        } else {
            // The overflow goes to page 8, the first free page, and page 1's length word holds the
            // whole blob length of 4081.
            EXPECT_EQ(first->blob_next(), Store2_pager::page_id_to_ext(make_page_id(db, 8)));
            EXPECT_EQ(first->blob_length_word(), ps - 16 + 1);
        }
    }
}

// Path lookup ignores case, so the upper-case spelling finds the existing slot.
TEST_F(StorePager, OpeningTheSamePathInAnyCaseGivesTheSameSlot) {
    const std::uint32_t db = create_with_pages(0);
    const std::uint32_t other = pager.create_db(dir.file("other.db"), ps);
    ASSERT_NE(db, other);
    std::string upper = path;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(pager.open_db(upper, true), db);
    EXPECT_EQ(pager.current_db(), other);  // unchanged by the second open
    EXPECT_TRUE(pager.is_path_opened(upper));
}

// Closing retires the slot: it is no longer valid, and asking for its path asserts. Reopening the
// same file gets a higher index and still reads the committed page.
TEST_F(StorePager, AClosedSlotIsNeverUsedAgain) {
    const std::uint32_t db = create_with_pages(1);
    pager.close_db(db);
    EXPECT_FALSE(pager.is_opened(db));
    EXPECT_FALSE(pager.valid_slot(db));
    EXPECT_THROW(pager.db_path(db), E_assertion_failed);
    const std::uint32_t again = pager.open_db(path, true);
    EXPECT_GT(again, db);
    EXPECT_TRUE(pinned_has(again, 8, 1));
}

// Slot indices are never handed out twice: once a pager has used all of
// them, opening or creating one more database fails, and the databases still
// open keep working.
TEST_F(StorePager, OnceEverySlotWasUsedOpeningFailsAndOpenDatabasesKeepWorking) {
    const std::string kept_path = dir.file("kept.db");
    const std::uint32_t kept = pager.create_db(kept_path, ps);
    write_page_version(kept, 2);
    const std::uint32_t first = create_with_pages(1);
    pager.close_db(first);
    std::set<std::uint32_t> slots = {kept, first};
    // Reopening one path again and again uses up fresh indices, because each close retires its
    // index. The loop stops at max_db_slots - 1 distinct indices, where the next open fails below.
    while (slots.size() < max_db_slots - 1) {
        const std::uint32_t db = pager.open_db(path, false);
        ASSERT_TRUE(slots.insert(db).second) << "slot " << db << " handed out twice";
        pager.close_db(db);
    }
    const std::string fresh_path = dir.file("fresh.db");
    for (const bool create : {false, true}) {
        const std::string& failing = create ? fresh_path : path;
        try {
            // Both open and create must fail with the path and the reason, and the failed create
            // must leave no file behind.
            create ? pager.create_db(failing, ps) : pager.open_db(failing, false);
            ADD_FAILURE() << failing << " was given a slot";
        } catch (const E_store_db_error& e) {
            EXPECT_EQ(e.path(), failing);
            EXPECT_NE(e.message().find("no database slot is free"), std::string::npos) << e.message();
        }
        EXPECT_FALSE(pager.is_path_opened(failing));
    }
    EXPECT_FALSE(std::filesystem::exists(fresh_path));
    EXPECT_EQ(pager.opened_dbs(), std::unordered_set<std::uint32_t>{kept});
    // Opening an already open path returns its existing slot and needs no new index.
    EXPECT_EQ(pager.open_db(kept_path, true), kept);
    EXPECT_EQ(pager.page_size(kept), ps);
    EXPECT_TRUE(pinned_has(kept, 8, 2));
    {
        Store2_pager::Txn_scope txn(pager);
        write_version(kept, 8, 3, 0);
        EXPECT_TRUE(txn.commit());
    }
    EXPECT_TRUE(pinned_has(kept, 8, 3));
    pager.close_db(kept);
    // Once kept is closed, no index is left, so even its own file cannot be reopened.
    EXPECT_THROW(pager.open_db(kept_path, false), E_store_db_error);
}

TEST_F(StorePager, ReleasingMoreOftenThanPinnedFails) {
    const std::uint32_t db = create_with_pages(1);
    const Page_id id = make_page_id(db, 8);
    // A read pin taken directly through get_page_ptr. The first release matches it, and the second
    // has no pin left to drop.
    pager.get_page_ptr(id, false, true, 0);
    pager.release_page_ptr(id, false, 0);
    EXPECT_THROW(pager.release_page_ptr(id, false, 0), E_assertion_failed);
}

TEST_F(StorePager, ADamagedPageFailsEveryPinUntilItsBytesAreRepaired) {
    const std::uint32_t db = create_with_pages(2);
    // Closing first makes the damaged byte be read from the file rather than from a page held in
    // memory.
    pager.close_db(db);
    const auto good = store_test::read_bytes(path, 8 * ps, ps);
    // Flipping bit 6 of byte 100 in page 8 breaks the page's checksum.
    const std::uint8_t flipped = good[100] ^ 0x40;
    store_test::write_bytes(path, 8 * ps + 100, &flipped, 1);

    const std::uint32_t db2 = pager.open_db(path, true);
    // Every pin fails the same way, so the damaged page is never kept as if it had been read.
    for (int pin = 0; pin < 3; ++pin) {
        try {
            Page_read_ptr page(pager, make_page_id(db2, 8));
            ADD_FAILURE() << "pin " << pin << " succeeded";
        } catch (const E_store_db_error& e) {
            EXPECT_EQ(e.message(), "checksum error");
            EXPECT_EQ(e.path(), path);
        }
    }
    // A write pin must read the page first and fails the same way, without
    // leaving a lock or a pin behind.
    const Txn_id failed = pager.begin_txn();
    EXPECT_THROW(Page_write_ptr(pager, make_page_id(db2, 8), failed), E_store_db_error);
    // Restoring the byte lets the next pin read the page, which shows that nothing from the failed
    // reads was cached.
    store_test::write_bytes(path, 8 * ps + 100, &good[100], 1);
    EXPECT_TRUE(pinned_has(db2, 8, 1));
    // The failed write pin left no pin behind, so a write release asserts.
    EXPECT_THROW(pager.release_page_ptr(make_page_id(db2, 8), true, 0), E_assertion_failed);
    // Waits are kept short: if the failed pin had left a lock, this transaction would time out
    // after 5 tries of 1 ms instead of writing.
    pager.set_lock_wait(1, 5);
    const Txn_id other = pager.begin_txn();
    write_version(db2, 8, 2, other);
    EXPECT_TRUE(pager.commit(other));
    EXPECT_TRUE(file_has(8, 2));
}

TEST_F(StorePager, PagesOfTagZeroAreNeverVerified) {
    const std::uint32_t db = create_with_pages(1);
    pager.close_db(db);
    std::vector<std::uint8_t> page(ps, 0x5A);
    // The page has tag_none and an arbitrary checksum word, yet pinning it succeeds and returns
    // the file's bytes.
    Store2_page::from(page.data())->init_header(Store2_page::tag_none, 0, ps);
    store_u32(page.data(), 0xDEADBEEF);
    store_test::write_bytes(path, 8 * ps, page.data(), ps);
    const std::uint32_t db2 = pager.open_db(path, false);
    Page_read_ptr pinned(pager, make_page_id(db2, 8));
    EXPECT_EQ(pinned.bytes()[ps - 1], 0x5A);
}

struct Damage {
    const char* name;
    std::uint64_t truncate_to;  // 0: keep the length
    std::uint64_t offset;
    std::uint32_t value;
    const char* message_part;
};

// A damaged file gives a store error naming the file and what is wrong,
// and the failed opening leaves no slot behind.
TEST_F(StorePager, DamagedFilesAreRejectedWithAClearError) {
    // ps + 4, ps + 8 and ps + 12 are page 1's header word, next link and length word. A reference
    // keeps the database number above bit 26, so (1 << 26) | 900 points past the end, (1 << 26) |
    // 1 points back to page 1, and (2 << 26) | 8 points into another database. The last value
    // keeps tag 5 and flags 4 but codes the size 8192.
    const Damage cases[] = {
        {"short file", 100, 0, 0x12345678, "shorter than its fixed header"},
        {"magic", 0, 0, 0x11111111, "magic 11111111"},
        {"header size", 0, 4, 119, "header size 119"},
        {"version", 0, 12, 2, "version 2"},
        {"page size not a power of two", 0, 16, 6000, "page size 6000"},
        {"page size too large", 0, 16, 1u << 30, "page size 1073741824"},
        {"metadata chain beyond the file", 0, ps + 8, (1u << 26) | 900, "beyond the end of the file"},
        {"metadata chain cycle", 0, ps + 8, (1u << 26) | 1, "cycle"},
        {"metadata length", 0, ps + 12, 0x7FFFFFFF, "metadata page 1"},
        {"metadata in another database", 0, ps + 8, (2u << 26) | 8, "another database"},
        {"page size field", 0, ps + 4, (5u << 4) | (4u << 12) | 4, "page 1: page size field 8192"},
    };
    const std::string pristine_path = dir.file("pristine.db");
    {
        // A separate pager builds the pristine file and is destroyed when the block ends, before
        // the test's pager opens copies of that file.
        Store2_pager builder(dir.path());
        const std::uint32_t db = builder.create_db(pristine_path, ps);
        Json::Value meta = *builder.metadata(db);
        meta["pad"] = std::string(5000, 'p');  // two metadata pages: 1 and 8
        ASSERT_TRUE(builder.write_metadata(db, meta));
    }
    const std::string pristine = testing_support::read_file(pristine_path);
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the pristine bytes.
        const std::string damaged = dir.write("damaged.db", pristine);
        store_test::write_bytes(damaged, c.offset, &c.value, 4);
        if (c.truncate_to != 0)
            std::filesystem::resize_file(damaged, c.truncate_to);
        auto page1 = store_test::read_bytes(damaged, ps, ps);
        // If page 1 was read whole and its size field still says ps, its checksum is recomputed
        // and only the 4-byte checksum word is written back. The open then fails on the damaged
        // value. The short file and the size-field case keep their stale checksum.
        if (page1.size() == ps && Store2_page::from(page1.data())->size() == ps) {
            Store2_page::from(page1.data())->set_checksum();  // damage the values, not the checksum
            store_test::write_bytes(damaged, ps, page1.data(), 4);
        }
        // A failed open must leave the number of open databases unchanged.
        const std::size_t opened = pager.opened_dbs().size();
        try {
            pager.open_db(damaged, false);
            ADD_FAILURE() << "opened";
        } catch (const E_store_db_error& e) {
            EXPECT_EQ(e.path(), damaged);
            EXPECT_NE(e.message().find(c.message_part), std::string::npos) << e.message();
        }
        EXPECT_EQ(pager.opened_dbs().size(), opened);
        EXPECT_FALSE(pager.is_path_opened(damaged));
    }
    // A missing file raises E_unable_to_open_file rather than E_store_db_error.
    EXPECT_THROW(pager.open_db(dir.file("missing.db"), false), E_unable_to_open_file);
}

// Ids start at 1 and rise with each begin. The newest becomes the thread's current transaction,
// and another thread has none.
TEST_F(StorePager, TransactionIdsCountFromOneAndFollowTheThread) {
    EXPECT_EQ(pager.begin_txn(), 1);
    EXPECT_EQ(pager.current_txn(), 1);
    EXPECT_EQ(pager.begin_txn(), 2);
    EXPECT_EQ(pager.current_txn(), 2);
    std::thread([&] { EXPECT_EQ(pager.current_txn(), invalid_txn_id); }).join();
    // An empty commit still goes through its log, and leaves none behind.
    EXPECT_TRUE(pager.commit(0));
    // After the commit the thread has no current transaction, rather than falling back to id 1.
    EXPECT_EQ(pager.current_txn(), invalid_txn_id);
    EXPECT_EQ(log_files(), 0u);
}

TEST_F(StorePager, RollbackRestoresMemoryAndKeepsNewPagesAllocated) {
    const std::uint32_t db = create_with_pages(2);
    const Txn_id txn = pager.begin_txn();
    write_version(db, 8, 2, txn);
    Page_write_ptr held(pager, make_page_id(db, 9), txn);  // still pinned at the rollback
    fill_pattern(held.bytes(), ps, 9, 2);
    const Page_id fresh = pager.allocate_page(1, 0, db, txn);
    {
        Page_write_ptr page(pager, fresh, txn);
        fill_pattern(page.bytes(), ps, 10, 2);
    }
    // Rollback undoes the writes to pages 8 and 9 in memory, and the file keeps version 1. Page 10
    // stays allocated with its new bytes, so the next allocation gives 11.
    pager.rollback(txn);
    EXPECT_EQ(pager.current_txn(), invalid_txn_id);
    EXPECT_TRUE(has_pattern(held.bytes(), ps, 9, 1));
    EXPECT_TRUE(pinned_has(db, 8, 1));
    EXPECT_TRUE(file_has(8, 1));
    EXPECT_TRUE(file_has(9, 1));
    EXPECT_EQ(page_id_index(fresh), 10u);
    EXPECT_TRUE(pager.page_allocated(fresh));
    EXPECT_TRUE(pinned_has(db, 10, 2));  // keeps its bytes, unlocked
    EXPECT_EQ(pager.allocate_page(1, 0, db, pager.begin_txn()), make_page_id(db, 11));
}

TEST_F(StorePager, AFailedCommitRollsBackMemoryAndFile) {
    const std::uint32_t db = create_with_pages(2);
    pager.close_db(db);
    const std::uint32_t ro = pager.open_db(path, false);  // page writes will fail
    const Txn_id txn = pager.begin_txn();
    write_version(ro, 8, 2, txn);
    write_version(ro, 9, 2, txn);
    // Commit reports failure by returning false. Memory goes back to version 1, the file is
    // untouched and the log is removed.
    EXPECT_FALSE(pager.commit(txn));
    EXPECT_TRUE(pinned_has(ro, 8, 1));
    EXPECT_TRUE(pinned_has(ro, 9, 1));
    EXPECT_TRUE(file_has(8, 1));
    EXPECT_TRUE(file_has(9, 1));
    EXPECT_EQ(log_files(), 0u);
    // Nothing stays locked: another transaction may write the page.
    const Txn_id next = pager.begin_txn();
    // This write pin would fail or wait only if txn had left a lock behind.
    EXPECT_NO_THROW(Page_write_ptr(pager, make_page_id(ro, 8), next));
    pager.rollback(next);
}

TEST_F(StorePager, ATransactionScopeRollsBackUnlessCommitted) {
    const std::uint32_t db = create_with_pages(1);
    try {
        // The exception leaves the scope without a commit, so its transaction rolls back and
        // version 2 is lost.
        Store2_pager::Txn_scope scope(pager);
        write_version(db, 8, 2, 0);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(pinned_has(db, 8, 1));
    {
        Store2_pager::Txn_scope scope(pager);
        write_version(db, 8, 3, 0);
        EXPECT_TRUE(scope.commit());
    }
    EXPECT_TRUE(pinned_has(db, 8, 3));
    EXPECT_TRUE(file_has(8, 3));
}

TEST_F(StorePager, PinsThroughTheEngineEnvironmentUseItsPager) {
    const std::uint32_t db = create_with_pages(1);
    {
        // The pager is stored in the engine environment inside an Env_update block. Pins and
        // scopes built without a pager argument then use it.
        Env_update update(true);
        get_navcore_env().pager = &pager;
    }
    {
        Store2_pager::Txn_scope scope;
        Page_write_ptr page(make_page_id(db, 8), 0);
        fill_pattern(page.bytes(), ps, 8, 4);
        EXPECT_TRUE(scope.commit());
    }
    Page_read_ptr page(make_page_id(0, 8));  // slot 0: the current database
    EXPECT_TRUE(has_pattern(page.bytes(), ps, 8, 4));
    // The environment is cleared again because the fixture's pager is destroyed with the test.
    Env_update update(true);
    get_navcore_env().pager = nullptr;
}

// ---- locks --------------------------------------------------------------------

struct Lock_case {
    const char* name;
    bool holder_writes;    // the first pin: write (exclusive) or read (shared)
    bool same_txn;         // the second request comes from the holder's transaction
    bool request_writes;
    bool granted;
};

TEST_F(StorePager, AConflictingRequestAbortsAfterItsRetriesAndItsOwnTransactionsRequestsAreGranted) {
    // The last case shows that a transaction holding a read pin is still refused a write pin on
    // the same page.
    const Lock_case cases[] = {
        {"read after own write", true, true, false, true},
        {"write after own write", true, true, true, true},
        {"read after other's write", true, false, false, false},
        {"write after other's write", true, false, true, false},
        {"read after read", false, false, false, true},
        {"write after read, same thread", false, true, true, false},
    };
    const std::uint32_t db = create_with_pages(2);
    // set_lock_wait(1, 50) allows 50 waits of 1 ms. A refused request therefore logs 50 waiting
    // lines and one timeout line before E_txn_aborted.
    pager.set_lock_wait(1, 50);
    runtime_test::Log_capture& log = runtime_test::Log_capture::start();
    for (const Lock_case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const Txn_id holder = pager.begin_txn();
        const Page_id page = make_page_id(db, 8);
        // The holder's pin is taken directly and released at the end of each case.
        pager.get_page_ptr(page, c.holder_writes, true, holder);
        // Same-transaction cases reuse the holder's id, and the others begin a second transaction
        // on the same thread.
        const Txn_id requester = c.same_txn ? holder : pager.begin_txn();
        write_version(db, 9, 7, requester);  // to see the requester rolled back
        bool granted = true;
        try {
            pager.get_page_ptr(page, c.request_writes, true, requester);
            // A granted second pin is dropped here so that only the holder's pin remains.
            pager.release_page_ptr(page, false, 0);
        } catch (const E_txn_aborted& e) {
            granted = false;
            EXPECT_EQ(std::string(e.what()).rfind("txn-aborted-error: timeout (", 0), 0u) << e.what();
        }
        EXPECT_EQ(granted, c.granted);
        EXPECT_EQ(log.lines_with("try_lock failed, waiting for 1ms").size(), c.granted ? 0u : 50u);
        EXPECT_EQ(log.lines_with("timeout, rolling back").size(), c.granted ? 0u : 1u);
        // An aborted requester is rolled back, so its write to page 9 disappears, while a granted
        // one keeps version 7.
        EXPECT_EQ(pinned_has(db, 9, 7), c.granted);
        pager.release_page_ptr(page, false, 0);
        pager.rollback(holder);
        pager.rollback(requester);
    }
    se_log_enable(false);
}

// The lock waits run on the test clock: the reader is parked in its wait
// while the holder works and commits, then one step of the clock lets it retry.
TEST_F(StorePager, AWaitingRequestGetsThePageOnceTheHolderCommits) {
    const std::uint32_t db = create_with_pages(3);
    // Waits of 2 ms, up to 2500 of them, so the reader cannot time out during the test.
    pager.set_lock_wait(2, 2500);
    const Txn_id writer = pager.begin_txn();
    write_version(db, 8, 2, writer);
    // From here on, the threads' sleeps pass only when the test advances the clock.
    wince::start_test_clock();
    std::uint32_t reader_id = 0;
    std::atomic<bool> saw_new{false};
    std::thread reader = start_thread(reader_id, [&] {
        pager.set_current_db(db);
        Page_read_ptr page(pager, make_page_id(db, 8));
        saw_new = has_pattern(page.bytes(), ps, 8, 2);
    });
    // The reader has found page 8 locked and now sleeps in its wait.
    ASSERT_TRUE(wince::await_parked_thread(reader_id, 10000));
    // The holder goes on using the pager while the reader waits.
    EXPECT_TRUE(pinned_has(db, 9, 1));
    write_version(db, 10, 2, writer);
    // Committing releases the writer's lock, yet the reader cannot see version 2 until its sleep
    // ends.
    EXPECT_TRUE(pager.commit(writer));
    EXPECT_FALSE(saw_new) << "the reader had the page before its wait ended";
    // One 2 ms step ends the wait, and the retry finds the page free and reads version 2.
    wince::advance_test_clock(2);
    reader.join();
    wince::stop_test_clock();
    EXPECT_TRUE(saw_new);
}

TEST_F(StorePager, ATimedOutRequestDoesNotStopTheHolder) {
    const std::uint32_t db = create_with_pages(3);
    // 30 waits of 1 ms, after which the request aborts.
    pager.set_lock_wait(1, 30);
    const Txn_id writer = pager.begin_txn();
    write_version(db, 8, 2, writer);
    wince::start_test_clock();
    std::uint32_t other_id = 0;
    std::atomic<bool> aborted{false};
    std::thread other = start_thread(other_id, [&] {
        const Txn_id txn = pager.begin_txn();
        try {
            Page_write_ptr page(pager, make_page_id(db, 8), txn);
        } catch (const E_txn_aborted&) {
            aborted = true;
        }
    });
    // Each of the 30 waits: the holder reads on while the request sleeps.
    for (int wait = 0; wait < 30; ++wait) {
        ASSERT_TRUE(wince::await_parked_thread(other_id, 10000)) << wait;
        EXPECT_TRUE(pinned_has(db, 9, 1));
        wince::advance_test_clock(1);
    }
    other.join();
    wince::stop_test_clock();
    // The request timed out and its own transaction was rolled back. The writer's lock and write
    // are untouched, so its commit still puts version 2 in the file.
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(pager.commit(writer));
    EXPECT_TRUE(file_has(8, 2));
}

}  // namespace
