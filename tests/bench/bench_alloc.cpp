// Small allocations from 1, 2, 4 and 8 threads: the engine allocator (the
// process-wide operator new of this build, or its size-class path in a
// pass-through build) against glibc malloc and jemalloc, each thread running
// the three in turn on the same sizes. jemalloc is opened with dlopen so that
// it never replaces the process's malloc.

#include "navcore_alloc_mgmt.h"

#include "bench_peer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int batch = 64;
constexpr int rounds = 256;

// jemalloc keeps its thread-local state in static TLS, which dlopen can only
// place when the process started with room to spare: the program restarts
// itself once, before main, with glibc's tunable for that room.
struct Room_for_jemalloc {
    Room_for_jemalloc() {
        if (std::getenv("BENCH_NAVSYS_RESTARTED"))
            return;
        setenv("BENCH_NAVSYS_RESTARTED", "1", 1);
        const char* before = std::getenv("GLIBC_TUNABLES");
        const std::string room = "glibc.rtld.optional_static_tls=16384";
        setenv("GLIBC_TUNABLES", before ? (std::string(before) + ":" + room).c_str() : room.c_str(), 1);
        std::ifstream file("/proc/self/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<char*> args;
        for (std::size_t at = 0; at < line.size(); at = line.find('\0', at) + 1)
            args.push_back(const_cast<char*>(line.c_str() + at));
        args.push_back(nullptr);
        execv("/proc/self/exe", args.data());  // on failure jemalloc's benchmark reports it
    }
};
const Room_for_jemalloc restart_with_room;

struct Jemalloc {
    Jemalloc() {
        handle = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            error = "libjemalloc.so.2 cannot be opened (tools/install_deps.sh installs it): " + std::string(dlerror());
        if (handle) {
            malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(handle, "malloc"));
            free = reinterpret_cast<void (*)(void*)>(dlsym(handle, "free"));
        }
    }
    void* handle = nullptr;
    std::string error;
    void* (*malloc)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

const Jemalloc& jemalloc() {
    static const Jemalloc j;
    return j;
}

// Allocates a batch of mixed small blocks (8..120 bytes), touches them and
// frees them in a different order, `rounds` times.
template <class Alloc, class Free>
void churn(Alloc alloc, Free free) {
    void* blocks[batch];
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < batch; ++i) {
            const std::size_t size = 8 + (i * 23) % 113;
            blocks[i] = alloc(size);
            std::memset(blocks[i], i, 8);
        }
        for (int i = 0; i < batch; ++i)
            free(blocks[(i * 29) % batch]);
        benchmark::ClobberMemory();
    }
}

void BM_SmallBlocks(benchmark::State& state) {
    const Jemalloc& je = jemalloc();
    if (!je.malloc) {
        state.SkipWithError(je.error.c_str());
        return;
    }
    Peer_timer timer({"engine", "glibc", "jemalloc"});
    for (auto _ : state) {
        timer.run(0, [] { churn(navcore::navcore_new_impl, navcore::navcore_delete_impl); });
        timer.run(1, [] { churn(std::malloc, std::free); });
        timer.run(2, [&] { churn(je.malloc, je.free); });
    }
    timer.report(state, double(state.iterations()) * rounds * batch);
}

}  // namespace

BENCHMARK(BM_SmallBlocks)->ThreadRange(1, 8)->UseRealTime();
