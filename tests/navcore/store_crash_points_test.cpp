// Power loss at every file operation of a scripted run of transactions.
//
// The script changes two databases step by step (page updates, allocations,
// metadata rewrites, tree inserts with splits, one transaction over both
// databases). A recorded run gives the committed state after each step and
// the operations each step issues. Then, for every operation in turn, the
// script runs again from the start with the power failing at that operation;
// for several seeds the folder becomes a disk that lost its power there, the
// databases are opened (which replays any log) and must hold exactly the
// last committed state or, for a power failure inside a commit, the one
// before. The replay itself then loses its power at an operation the seed
// picks, and a third opening must end in one of the two states as well.
//
// NAVCORE_CRASH_SEEDS sets the seeds per crash point (default 2, as CI runs
// it; seed 0 is the disk on which everything issued arrived).

#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "navcore_bt_ext.h"
#include "navcore_gist_index.h"
#include "navcore_gist_store_pages.h"
#include "navcore_store_pager.h"
#include "store_power_loss_files.h"
#include "store_test_support.h"
#include "temp_dir.h"

using namespace navcore;
using store_test::Power_loss_files;
using store_test::fill_pattern;

namespace {

const char* const db_names[] = {"a.db", "b.db"};

// The bytes of both databases.
using State = std::vector<std::vector<std::uint8_t>>;

State read_state(const std::string& folder) {
    State state;
    for (const char* name : db_names) {
        const std::string path = folder + "/" + name;
        state.push_back(store_test::read_bytes(path, 0, std::size_t(store_test::file_size(path))));
    }
    return state;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Databases {
    Store2_pager& pager;
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t page_size;
};

bool update_pages(const Databases& dbs, std::uint32_t version, std::initializer_list<Page_id> pages) {
    Store2_pager::Txn_scope txn(dbs.pager);
    for (const Page_id page : pages) {
        Page_write_ptr bytes(dbs.pager, page, txn.txn());
        fill_pattern(bytes.bytes(), dbs.page_size, page_id_index(page), version);
    }
    return txn.commit();
}

bool allocate_and_update(const Databases& dbs) {
    Store2_pager::Txn_scope txn(dbs.pager);
    for (int i = 0; i < 2; ++i) {
        Page_write_ptr page(dbs.pager, dbs.pager.allocate_page(Store2_page::tag_vector, 0, dbs.a, txn.txn()),
                            txn.txn());
        fill_pattern(page.bytes(), dbs.page_size, page_id_index(page.page_id()), 2);
    }
    Page_write_ptr page(dbs.pager, make_page_id(dbs.a, 10), txn.txn());
    fill_pattern(page.bytes(), dbs.page_size, 10, 2);
    return txn.commit();
}

bool rewrite_metadata(const Databases& dbs, std::size_t text_bytes) {
    Json::Value metadata(Json::objectValue);
    metadata["version"] = 1;
    metadata["notes"] = std::string(text_bytes, 'n');
    return dbs.pager.write_metadata(dbs.a, metadata);
}

// Keys first..last of a 64-bit B-tree at page 4 of a (made when create).
bool insert_tree_keys(const Databases& dbs, bool create, std::int64_t first, std::int64_t last) {
    Gist_store_pages pages(dbs.pager);
    gist_index_t tree(pages);
    tree.set_db(dbs.a);
    Store2_pager::Txn_scope txn(dbs.pager);
    if ((create ? tree.create("", 4, &bt_int64_ext) : tree.open("", 4, &bt_int64_ext)) != RCOK)
        return false;
    for (std::int64_t key = first; key <= last; ++key) {
        const std::int64_t data = key * 3;
        if (tree.insert(&key, 8, &data, 8) != RCOK)
            return false;
    }
    return txn.commit();
}

bool change_both(const Databases& dbs) {
    Store2_pager::Txn_scope txn(dbs.pager);
    {
        Page_write_ptr page(dbs.pager, make_page_id(dbs.a, 8), txn.txn());
        fill_pattern(page.bytes(), dbs.page_size, 8, 6);
    }
    {
        Page_write_ptr page(dbs.pager, make_page_id(dbs.b, 9), txn.txn());
        fill_pattern(page.bytes(), dbs.page_size, 9, 6);
    }
    Page_write_ptr page(dbs.pager, dbs.pager.allocate_page(Store2_page::tag_vector, 0, dbs.b, txn.txn()),
                        txn.txn());
    fill_pattern(page.bytes(), dbs.page_size, page_id_index(page.page_id()), 6);
    return txn.commit();
}

struct Step {
    const char* name;
    std::function<bool(const Databases&)> run;
};

std::vector<Step> script_steps(std::uint32_t page_size) {
    std::vector<Step> steps = {
        {"update three pages",
         [](const Databases& d) {
             return update_pages(d, 1, {make_page_id(d.a, 8), make_page_id(d.a, 9), make_page_id(d.a, 12)});
         }},
        {"allocate two pages and update one", allocate_and_update},
        {"rewrite the metadata onto three pages",
         [](const Databases& d) { return rewrite_metadata(d, d.page_size * 5 / 2); }},
    };
    // Tree nodes need pages of at least 8192 bytes.
    if (page_size >= 8192) {
        steps.push_back({"make a tree of 200 keys", [](const Databases& d) { return insert_tree_keys(d, true, 1, 200); }});
        steps.push_back({"insert 400 keys with splits",
                         [](const Databases& d) { return insert_tree_keys(d, false, 201, 600); }});
    }
    steps.push_back({"change both databases in one transaction", change_both});
    steps.push_back({"shrink the metadata to one page", [](const Databases& d) { return rewrite_metadata(d, 10); }});
    return steps;
}

// Makes a.db (pages 8..12) and b.db (pages 8 and 9), all version 0.
void create_databases(const std::string& folder, std::uint32_t page_size, Store_files& files) {
    Store2_pager pager(folder, files);
    for (const std::uint32_t pages : {5u, 2u}) {
        const std::uint32_t db = pager.create_db(folder + "/" + db_names[pages == 5 ? 0 : 1], page_size);
        Store2_pager::Txn_scope txn(pager);
        for (std::uint32_t i = 0; i < pages; ++i) {
            Page_write_ptr page(pager, pager.allocate_page(Store2_page::tag_vector, 0, db, txn.txn()), txn.txn());
            fill_pattern(page.bytes(), page_size, page_id_index(page.page_id()), 0);
        }
        ASSERT_TRUE(txn.commit());
    }
}

// Opens both databases (replaying what logs there are) and closes them;
// the text of what it raised, or empty.
std::string open_databases(const std::string& folder, Store_files& files) {
    try {
        Store2_pager pager(folder, files);
        for (const char* name : db_names)
            pager.open_db(folder + "/" + name, true);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// Runs the script from the start; after_step(k) sees each committed step.
// Returns the number of steps that committed before one failed.
std::size_t run_script(const std::string& folder, std::uint32_t page_size, Store_files& files,
                       const std::function<void(std::size_t)>& after_step) {
    Store2_pager pager(folder, files);
    std::size_t committed = 0;
    try {
        const std::uint32_t a = pager.open_db(folder + "/" + db_names[0], true);
        const std::uint32_t b = pager.open_db(folder + "/" + db_names[1], true);
        const Databases dbs{pager, a, b, page_size};
        for (const Step& step : script_steps(page_size)) {
            if (!step.run(dbs))
                break;
            after_step(++committed);
        }
    } catch (const std::exception&) {
    }
    return committed;
}

// Why the databases in the folder are in none of the allowed states (empty
// when they are in one): a page that fails its checks, else the first
// difference from each state.
std::string state_fault(const std::string& folder, std::uint32_t page_size, const std::vector<const State*>& allowed) {
    const State found = read_state(folder);
    for (std::size_t db = 0; db < found.size(); ++db)
        for (std::size_t at = page_size; at + page_size <= found[db].size(); at += page_size) {
            const std::string fault = page_fault(found[db].data() + at, page_size);
            if (!fault.empty())
                return std::string(db_names[db]) + " page " + std::to_string(at / page_size) + ": " + fault;
        }
    std::string why;
    for (const State* state : allowed) {
        if (found == *state)
            return std::string();
        for (std::size_t db = 0; db < found.size(); ++db) {
            const std::vector<std::uint8_t>& want = (*state)[db];
            if (found[db] == want)
                continue;
            std::size_t at = 0;
            while (at < found[db].size() && at < want.size() && found[db][at] == want[at])
                ++at;
            why += std::string(why.empty() ? "" : "; ") + db_names[db] + " differs at page " +
                   std::to_string(at / page_size) + " (size " + std::to_string(found[db].size()) + ", wanted " +
                   std::to_string(want.size()) + ")";
            break;
        }
    }
    return why;
}

std::uint32_t seeds_per_crash_point() {
    const char* text = std::getenv("NAVCORE_CRASH_SEEDS");
    const long seeds = text ? std::strtol(text, nullptr, 10) : 2;
    return seeds > 0 ? std::uint32_t(seeds) : 2;
}

class StoreCrashPoints : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        Power_loss_files files(dir_.path());
        create_databases(dir_.path(), page_size_, files);
        ASSERT_FALSE(HasFatalFailure());
        states_.push_back(read_state(dir_.path()));
        // Made databases survive a power loss right after they were made.
        files.write_power_loss_image(1);
        ASSERT_EQ(open_databases(dir_.path(), os_store_files()), "");
        ASSERT_EQ(state_fault(dir_.path(), page_size_, {&states_[0]}), "") << "power lost after making the databases";
    }

    void restore_start() const {
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directory(dir_.path());
        for (std::size_t db = 0; db < states_[0].size(); ++db)
            write_file(dir_.file(db_names[db]), states_[0][db]);
    }

    // One power-loss image of the run, opened; then the opening's own power
    // loss and a third opening. Failures name the crash point and seed.
    void check_recovery(const Power_loss_files& crashed, std::uint32_t seed, const std::vector<const State*>& allowed,
                        const std::string& where) {
        const std::string at = where + ", seed " + std::to_string(seed);
        crashed.write_power_loss_image(seed);
        Power_loss_files replay(dir_.path());
        ASSERT_EQ(open_databases(dir_.path(), replay), "") << at;
        ASSERT_EQ(state_fault(dir_.path(), page_size_, allowed), "") << at;
        if (replay.operations() == 0)
            return;
        crashed.write_power_loss_image(seed);
        Power_loss_files second(dir_.path());
        const std::uint64_t second_crash = std::mt19937(seed)() % replay.operations();
        second.fail_power_at(second_crash);
        open_databases(dir_.path(), second);
        second.write_power_loss_image(seed + 1);
        const std::string again = at + ", replay losing its power at " + replay.describe(second_crash);
        ASSERT_EQ(open_databases(dir_.path(), os_store_files()), "") << again;
        ASSERT_EQ(state_fault(dir_.path(), page_size_, allowed), "") << again;
    }

    testing_support::TempDir dir_;
    std::uint32_t page_size_ = GetParam();
    std::vector<State> states_;  // committed state after each step, [0] before the first
};

TEST_P(StoreCrashPoints, PowerLossAtEveryOperationLeavesTheLastOrPreviousCommit) {
    // The recorded run: states and where each step's operations end.
    Power_loss_files recorder(dir_.path());
    std::vector<std::uint64_t> step_end;
    const std::vector<Step> steps = script_steps(page_size_);
    ASSERT_EQ(run_script(dir_.path(), page_size_, recorder,
                         [&](std::size_t) {
                             states_.push_back(read_state(dir_.path()));
                             step_end.push_back(recorder.operations());
                         }),
              steps.size());
    const std::uint64_t total = recorder.operations();
    const std::uint32_t seeds = seeds_per_crash_point();

    for (std::uint64_t crash = 0; crash <= total; ++crash) {
        restore_start();
        Power_loss_files files(dir_.path());
        files.fail_power_at(crash);
        run_script(dir_.path(), page_size_, files, [](std::size_t) {});
        std::vector<const State*> allowed{&states_.back()};
        std::string where = "power lost after the last step";
        if (crash < total) {
            ASSERT_TRUE(files.power_failed()) << "operation " << crash;
            ASSERT_EQ(files.describe(crash), recorder.describe(crash)) << "the run is not repeatable";
            std::size_t step = 0;
            while (step_end[step] <= crash)
                ++step;
            allowed = {&states_[step], &states_[step + 1]};
            where = "power lost at operation " + std::to_string(crash) + " (" + files.describe(crash) +
                    ") of step '" + steps[step].name + "'";
        }
        for (std::uint32_t seed = 0; seed < seeds; ++seed) {
            check_recovery(files, seed, allowed, where);
            if (HasFatalFailure())
                return;
        }
    }
    std::printf("page size %u: %zu steps, %llu crash points x %u seeds\n", page_size_, steps.size(),
                static_cast<unsigned long long>(total + 1), seeds);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, StoreCrashPoints, ::testing::Values(4096u, 65536u));

}  // namespace
