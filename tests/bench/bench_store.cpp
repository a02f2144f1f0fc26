// Page store: pinning a page whose buffer is at hand, taking a queued buffer
// back from the cache manager, and reading pages from the file (checksum
// included). Items are pages; Google Benchmark reports them per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "navcore_store_pager.h"

using namespace navcore;

namespace {

constexpr std::uint32_t page_count = 256;

std::string make_dir() {
    char name[] = "/tmp/bench_store_XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

struct Store_fixture {
    std::string dir = make_dir();
    Store2_pager pager{dir};
    std::uint32_t db = 0;

    Store_fixture() {
        db = pager.create_db(dir + "/bench.db", 4096);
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

    Page_id page(std::uint32_t i) const { return make_page_id(db, 8 + i % page_count); }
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

void BM_ReadUncachedPages(benchmark::State& state) {
    Store_fixture store;
    std::uint32_t i = 0;
    for (auto _ : state) {
        Page_read_ptr page(store.pager, store.page(i++));  // freed at release: read again next time
        benchmark::DoNotOptimize(page.bytes());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadUncachedPages);

}  // namespace
