// Crash safety of commits: a child process commits random transactions and
// is killed with SIGKILL at a random moment; another child opens the file
// (which replays a left-over log); the parent then checks every page of the
// file against a model of the committed states. The parent never uses the
// pager itself, so it stays single-threaded and forking stays safe.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "navcore_store_pager.h"
#include "store_test_support.h"
#include "temp_dir.h"

using namespace navcore;
using store_test::fill_pattern;
using store_test::has_pattern;

namespace {

constexpr std::uint32_t ps = 4096;
constexpr std::uint32_t initial_pages = 8;  // pages 8..15, version 0

// Database content as committed: page index -> version, and the page count.
struct Model {
    std::map<std::uint32_t, std::uint32_t> versions;
    std::uint32_t page_count = 0;
};

struct Change {
    std::vector<std::uint32_t> updated;
    std::uint32_t allocated = 0;
};

// Transaction k changes 1..4 existing pages and sometimes adds 1..2 pages,
// all to version k; it depends only on the seed, k and the page count.
Change change_of(std::uint32_t seed, std::uint32_t k, const Model& model) {
    std::mt19937 rng(seed * 7919u + k);
    Change change;
    const std::uint32_t updates = 1 + rng() % 4;
    for (std::uint32_t i = 0; i < updates; ++i)
        change.updated.push_back(8 + rng() % (model.page_count - 8));
    if (rng() % 3 == 0)
        change.allocated = 1 + rng() % 2;
    return change;
}

void apply(Model& model, std::uint32_t seed, std::uint32_t k) {
    const Change change = change_of(seed, k, model);
    for (const std::uint32_t index : change.updated)
        model.versions[index] = k;
    for (std::uint32_t i = 0; i < change.allocated; ++i)
        model.versions[model.page_count++] = k;
}

bool file_matches(const std::string& path, const Model& model, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != std::uint64_t(model.page_count) * ps) {
        why = "file size " + std::to_string(bytes.size());
        return false;
    }
    for (std::uint32_t index = 1; index < model.page_count; ++index) {
        const auto* page = reinterpret_cast<const std::uint8_t*>(bytes.data()) + std::size_t(index) * ps;
        const std::string fault = page_fault(page, ps);
        if (!fault.empty()) {
            why = "page " + std::to_string(index) + ": " + fault;
            return false;
        }
        const auto found = model.versions.find(index);
        if (found != model.versions.end() && !has_pattern(page, ps, index, found->second)) {
            why = "page " + std::to_string(index) + " is not version " + std::to_string(found->second);
            return false;
        }
    }
    return true;
}

// Runs body in a child process; returns its exit status (-1: killed).
template <class Body>
pid_t spawn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 3;
        try {
            code = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        _exit(code);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int write_transactions(const std::string& dir, const std::string& path, std::uint32_t seed, Model model,
                       std::uint32_t first_k, int report) {
    Store2_pager pager(dir);
    const std::uint32_t db = pager.open_db(path, true);
    const char ready = 'r';
    if (write(report, &ready, 1) != 1)
        return 4;
    for (std::uint32_t k = first_k;; ++k) {
        const Change change = change_of(seed, k, model);
        const Txn_id txn = pager.begin_txn();
        for (const std::uint32_t index : change.updated) {
            Page_write_ptr page(pager, make_page_id(db, index), txn);
            fill_pattern(page.bytes(), ps, index, k);
        }
        for (std::uint32_t i = 0; i < change.allocated; ++i) {
            Page_write_ptr page(pager, pager.allocate_page(Store2_page::tag_vector, 0, db, txn), txn);
            fill_pattern(page.bytes(), ps, page_id_index(page.page_id()), k);
        }
        if (!pager.commit(txn))
            return 5;
        apply(model, seed, k);
        if (write(report, &k, sizeof k) != sizeof k)
            return 4;
    }
}

// Kills `kills` writers; after each, recovery must leave the state of the
// last reported commit or of the one after it (committed, not yet reported).
void crash_run(std::uint32_t seed, int kills) {
    if (std::ifstream("/proc/self/task").good()) {
        std::size_t threads = 0;
        for (std::ifstream status("/proc/self/status"); status;) {
            std::string key;
            status >> key;
            if (key == "Threads:")
                status >> threads;
        }
        if (threads > 1)
            GTEST_SKIP() << "forks only from a single-threaded process: run this test alone (as ctest does)";
    }
    testing_support::TempDir dir;
    const std::string path = dir.file("crash.db");
    Model model;
    ASSERT_EQ(wait_exit(spawn([&] {
                  Store2_pager pager(dir.path());
                  const std::uint32_t db = pager.create_db(path, ps);
                  Store2_pager::Txn_scope txn(pager);
                  for (std::uint32_t i = 0; i < initial_pages; ++i) {
                      Page_write_ptr page(pager, pager.allocate_page(1, 0, db, 0), 0);
                      fill_pattern(page.bytes(), ps, page_id_index(page.page_id()), 0);
                  }
                  return txn.commit() ? 0 : 1;
              })),
              0);
    model.page_count = 8 + initial_pages;
    for (std::uint32_t i = 0; i < initial_pages; ++i)
        model.versions[8 + i] = 0;

    std::mt19937 rng(seed);
    std::uint32_t committed = 0;  // version of the state the file holds
    int newer_states = 0;
    for (int kill_no = 0; kill_no < kills; ++kill_no) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t writer = spawn([&] { return write_transactions(dir.path(), path, seed, model, committed + 1, report[1]); });
        close(report[1]);
        char ready = 0;
        ASSERT_EQ(read(report[0], &ready, 1), 1) << "the writer did not start";
        usleep(rng() % 30000);
        kill(writer, SIGKILL);
        wait_exit(writer);
        std::uint32_t reported = committed;
        for (std::uint32_t k = 0; read(report[0], &k, sizeof k) == sizeof k;)
            reported = k;
        close(report[0]);

        ASSERT_EQ(wait_exit(spawn([&] {
                      Store2_pager pager(dir.path());
                      pager.open_db(path, false);
                      return 0;
                  })),
                  0)
            << "reopening after kill " << kill_no;

        for (std::uint32_t k = committed + 1; k <= reported; ++k)
            apply(model, seed, k);
        Model next = model;
        apply(next, seed, reported + 1);
        std::string why_reported;
        std::string why_next;
        if (file_matches(path, model, why_reported)) {
            committed = reported;
        } else if (file_matches(path, next, why_next)) {
            model = next;
            committed = reported + 1;
            ++newer_states;
        } else {
            FAIL() << "kill " << kill_no << ": neither state " << reported << " (" << why_reported << ") nor "
                   << reported + 1 << " (" << why_next << ")";
        }
    }
    std::printf("%d kills, %u transactions committed, %d found committed but unreported\n", kills, committed,
                newer_states);
}

// One run of 50 kills per seed; each seed is its own CTest entry (and process).
class StoreCrash : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(StoreCrash, KilledCommitsLeaveTheLastOrPreviousState) { crash_run(GetParam(), 50); }

INSTANTIATE_TEST_SUITE_P(Seeds, StoreCrash, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
