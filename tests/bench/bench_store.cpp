// Page store: pinning a page whose buffer is at hand, taking a queued buffer
// back from the cache manager, and reading pages from the file (checksum
// included), against a plain pread + CRC-32 loop over the same file. Items are
// pages; Google Benchmark reports them per second. Commits (four changed pages
// each, made durable on the disk under the benchmark's folder in /tmp) are
// items of their own.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include <filesystem>
#include <string>

#include "bench_peer.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace {

constexpr std::uint32_t page_count = 256;
constexpr std::uint32_t page_size = 4096;
constexpr std::uint32_t first_page = 8;

std::string make_dir() {
    char name[] = "/tmp/bench_store_XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

struct Store_fixture {
    std::string dir = make_dir();
    Store2_pager pager{dir};
    std::uint32_t db = 0;

    Store_fixture() {
        db = pager.create_db(path(), page_size);
        Store2_pager::Txn_scope txn(pager);
        for (std::uint32_t i = 0; i < page_count; ++i) {
            Page_write_ptr page(pager, pager.allocate_page(Store2_page::tag_vector, 0, db, 0), 0);
            page.bytes()[100] = std::uint8_t(i);
        }
        txn.commit();
    }
    ~Store_fixture() {
        pager.close_db(db);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Store_fixture(const Store_fixture&) = delete;
    Store_fixture& operator=(const Store_fixture&) = delete;
    Store_fixture(Store_fixture&&) = delete;
    Store_fixture& operator=(Store_fixture&&) = delete;

    std::string path() const { return dir + "/bench.db"; }
    Page_id page(std::uint32_t i) const { return make_page_id(db, first_page + i % page_count); }
};

void BM_PinHeldPage(benchmark::State& state) {
    Store_fixture store;
    Page_read_ptr holder(store.pager, store.page(0));  // keeps the buffer in place
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.pager.get_page_ptr(store.page(0), false, true, 0));
        store.pager.release_page_ptr(store.page(0), false, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinHeldPage);

void BM_PinQueuedPage(benchmark::State& state) {
    Store_fixture store;
    std::uint32_t i = 0;
    for (auto _ : state) {
        const Page_id page = store.page(i++ % 16);
        benchmark::DoNotOptimize(store.pager.get_page_ptr(page, false, true, 0));
        store.pager.release_page_ptr(page, false, 0);  // back to the cache manager's queue
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinQueuedPage);

// The peer reads page n at n * page_size and checks its CRC-32 (bytes 4 on)
// against the first four, as the pager does.
bool pread_and_check(int fd, std::uint32_t i, unsigned char* page) {
    const off_t offset = off_t(first_page + i % page_count) * page_size;
    if (pread(fd, page, page_size, offset) != page_size)
        return false;
    std::uint32_t stored = 0;
    std::memcpy(&stored, page, 4);
    return crc32(0, page + 4, page_size - 4) == stored;
}

void BM_ReadUncachedPages(benchmark::State& state) {
    Store_fixture store;
    const int fd = open(store.path().c_str(), O_RDONLY);
    alignas(16) unsigned char buffer[page_size];
    constexpr std::uint32_t pages_per_round = 64;
    Peer_timer timer({"engine", "pread_crc"});
    std::uint32_t i = 0;
    bool checked = true;
    for (auto _ : state) {
        timer.run(0, [&] {
            for (std::uint32_t n = 0; n < pages_per_round; ++n) {
                Page_read_ptr page(store.pager, store.page(i + n));  // freed at release: read again next time
                benchmark::DoNotOptimize(page.bytes());
            }
        });
        timer.run(1, [&] {
            for (std::uint32_t n = 0; n < pages_per_round; ++n)
                checked &= pread_and_check(fd, i + n, buffer);
        });
        i += pages_per_round;
    }
    close(fd);
    if (!checked)
        state.SkipWithError("the peer read a page whose checksum does not match");
    state.SetItemsProcessed(state.iterations() * pages_per_round);
    timer.report(state, double(state.iterations()) * pages_per_round);
}
BENCHMARK(BM_ReadUncachedPages);

void BM_CommitFourPages(benchmark::State& state) {
    Store_fixture store;
    std::uint8_t version = 0;
    for (auto _ : state) {
        Store2_pager::Txn_scope txn(store.pager);
        ++version;
        for (std::uint32_t i = 0; i < 4; ++i) {
            Page_write_ptr page(store.pager, store.page(i * 9), txn.txn());
            page.bytes()[200] = version;
        }
        if (!txn.commit())
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommitFourPages)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
