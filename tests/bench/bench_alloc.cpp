// Small allocations from several threads: the engine allocator (the
// process-wide operator new of this build, or its size-class path in a
// pass-through build) against the system allocator (malloc/free).

#include "navcore_alloc_mgmt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int batch = 64;

// Each iteration allocates a batch of mixed small blocks (8..120 bytes),
// touches them and frees them in a different order.
template <class Alloc, class Free>
void churn(benchmark::State& state, Alloc alloc, Free free) {
    void* blocks[batch];
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            const std::size_t size = 8 + (i * 23) % 113;
            blocks[i] = alloc(size);
            std::memset(blocks[i], i, 8);
        }
        for (int i = 0; i < batch; ++i) {
            const int k = (i * 29) % batch;
            free(blocks[k], 8 + (k * 23) % 113);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_EngineAllocatorSmallBlocks(benchmark::State& state) {
    churn(
        state, [](std::size_t size) { return navcore::navcore_new_impl(size); },
        [](void* p, std::size_t) { navcore::navcore_delete_impl(p); });
}

void BM_SystemAllocatorSmallBlocks(benchmark::State& state) {
    churn(
        state, [](std::size_t size) { return std::malloc(size); }, [](void* p, std::size_t) { std::free(p); });
}

}  // namespace

BENCHMARK(BM_EngineAllocatorSmallBlocks)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SystemAllocatorSmallBlocks)->Threads(1)->Threads(4)->UseRealTime();
