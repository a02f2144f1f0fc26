// Search trees on 1,000,000 random points: bulk-load time, and nearest-
// neighbour (k = 10) and window queries per second, with the pages in memory
// and in a store database file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "navcore_gist_index.h"
#include "navcore_gist_pages.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace {

constexpr int point_count = 1000000;
constexpr double extent = 100000.0;

struct Point {
    double x, y;
    std::int32_t id;
};

// Points in sort-tile-recursive order: vertical strips, each sorted by y, so
// that consecutive points share leaves.
std::vector<Point> str_points()
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> at(0, extent);
    std::vector<Point> points(point_count);
    for (int i = 0; i < point_count; ++i)
        points[std::size_t(i)] = {at(random), at(random), i};
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    const std::size_t per_leaf = 290;
    const std::size_t strips = std::size_t(std::ceil(std::sqrt(double(point_count) / per_leaf)));
    const std::size_t per_strip = (points.size() + strips - 1) / strips;
    for (std::size_t s = 0; s < points.size(); s += per_strip)
        std::sort(points.begin() + long(s), points.begin() + long(std::min(points.size(), s + per_strip)),
                  [](const Point& a, const Point& b) { return a.y < b.y; });
    return points;
}

std::string make_temp_dir()
{
    char name[] = "/tmp/bench_gist_XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

struct Source {
    const std::vector<Point>* points;
    std::size_t next;
};

int stream_points(std::uint8_t* key, int& klen, std::uint8_t* data, int& dlen, std::uint32_t& child,
                  void* arg)
{
    auto& s = *static_cast<Source*>(arg);
    if (s.next == s.points->size())
        return RC_EOF;
    const Point& p = (*s.points)[s.next++];
    std::memcpy(key, &p.x, 8);
    std::memcpy(key + 8, &p.y, 8);
    std::memcpy(data, &p.id, 4);
    klen = 16;
    dlen = 4;
    child = 0;
    return RCOK;
}

const std::vector<Point>& points()
{
    static const std::vector<Point> all = str_points();
    return all;
}

int bulk_load(gist_index_t& index)
{
    Source source{&points(), 0};
    return index.bulk_load(stream_points, &source, 1.0f, nullptr);
}

// One tree in memory and one in a store file, built once; the file goes
// with the process.
struct Trees {
    Trees() : memory_index(memory), store_pages(pager), store_index(store_pages)
    {
        memory_index.open("", 2, &rt_point_ext);
        bulk_load(memory_index);
        const std::uint32_t db = pager.create_db(dir + "/points.db", 8192);
        store_index.set_db(db);
        Store2_pager::Txn_scope txn(pager);
        store_index.open("", 2, &rt_point_ext);
        bulk_load(store_index);
        txn.commit();
    }
    ~Trees() { std::filesystem::remove_all(dir); }

    Gist_memory_pages memory;
    gist_index_t memory_index;
    std::string dir = make_temp_dir();
    Store2_pager pager{dir};
    Gist_store_pages store_pages;
    gist_index_t store_index;
};

Trees& trees()
{
    static Trees t;
    return t;
}

long drain(gist_index_t& index, const gist_query_t& query, int k)
{
    gist_cursor_t cursor;
    index.fetch_init(cursor, &query, k, 0);
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
    int klen = 0;
    int dlen = 0;
    bool eof = false;
    long n = 0;
    while (index.fetch_buf(cursor, key, klen, data, dlen, eof) == RCOK && !eof)
        ++n;
    index.release_pages(cursor);
    return n;
}

gist_index_t& tree_of(const benchmark::State& state)
{
    return state.range(0) ? trees().store_index : trees().memory_index;
}

void BM_GistBulkLoad(benchmark::State& state)
{
    points();
    for (auto _ : state) {
        Gist_memory_pages pages;
        gist_index_t index(pages);
        index.open("", 2, &rt_point_ext);
        benchmark::DoNotOptimize(bulk_load(index));
    }
    state.SetItemsProcessed(state.iterations() * point_count);
}
BENCHMARK(BM_GistBulkLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same into a store database, with the commit that writes the file.
void BM_GistBulkLoadStore(benchmark::State& state)
{
    points();
    const std::string dir = make_temp_dir();
    int round = 0;
    for (auto _ : state) {
        Store2_pager pager(dir);
        Gist_store_pages pages(pager);
        gist_index_t index(pages);
        index.set_db(pager.create_db(dir + "/bulk" + std::to_string(round++) + ".db", 8192));
        Store2_pager::Txn_scope txn(pager);
        index.open("", 2, &rt_point_ext);
        benchmark::DoNotOptimize(bulk_load(index));
        benchmark::DoNotOptimize(txn.commit());
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * point_count);
}
BENCHMARK(BM_GistBulkLoadStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GistNearest10(benchmark::State& state)
{
    gist_index_t& index = tree_of(state);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> at(0, extent);
    long found = 0;
    for (auto _ : state)
        found += drain(index, rt_query_t(rt_query_t::nearest, rt_point{at(random), at(random)}), 10);
    state.SetItemsProcessed(state.iterations());
    state.counters["results"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_GistNearest10)->Arg(0)->Arg(1)->ArgName("store");

// Windows of 1000 x 1000 (about 100 points each).
void BM_GistWindow(benchmark::State& state)
{
    gist_index_t& index = tree_of(state);
    std::mt19937 random(2);
    std::uniform_real_distribution<double> at(0, extent - 1000);
    long found = 0;
    for (auto _ : state) {
        const double x = at(random);
        const double y = at(random);
        found += drain(index, rt_query_t(rt_query_t::overlap, rt_rect{x, x + 1000, y, y + 1000}), 0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["results"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_GistWindow)->Arg(0)->Arg(1)->ArgName("store");

}  // namespace
