// Spatial queries of the map dataset over real store files of 120,000 paths
// (two databases of 60,000 random roads, 128 to a map block page): window
// queries per second (with Boost.Geometry's rtree over the same path boxes
// as the peer, "boost_ratio"), nearest queries per second (the paths of the
// pages within 2 km, pages by increasing distance), and block cache hits per
// second (get and release of decoded blocks already in the cache).
// Run: bench_navsys --benchmark_filter=MapQueries

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../navcore/maps_random_dataset.h"
#include "bench_peer.h"
#include "navcore_map_block_cache.h"
#include "navcore_path_queries.h"
#include "temp_dir.h"

using namespace navcore;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// Two databases of this size make the 120,000 paths that the size check in the window benchmark
// expects.
constexpr std::uint32_t paths_per_db = 60000;
// Random corners are drawn up to world_side minus this side, so every window lies inside the
// world.
constexpr std::int32_t window_side = 40000;
// Only the first 100 rounds compare the engine's ids with Boost's, which keeps the vector
// comparisons out of the later rounds.
constexpr long checked_queries = 100;

using Boost_point = bg::model::point<std::int32_t, 2, bg::cs::cartesian>;
using Boost_box = bg::model::box<Boost_point>;
using Boost_value = std::pair<Boost_box, Obj_id>;
using Boost_tree = bgi::rtree<Boost_value, bgi::quadratic<16>>;

// left/top becomes the minimum corner and right/bottom the maximum, as Boost's box expects.
Boost_box boost_box(const Rect& r) { return {Boost_point(r.left, r.top), Boost_point(r.right, r.bottom)}; }

// Built once and shared by the three benchmarks: the store files, the Boost tree over the same
// boxes, and a block cache.
struct Query_fixture {
    testing_support::TempDir dir;
    std::unique_ptr<maps_test::Random_dataset> dataset;
    Boost_tree boost;
    Map_block_cache blocks;

    // Seed 99 gives the same dataset every run. Both databases draw from one generator, so b.db
    // continues a.db's sequence. If a database fails, construction stops with an empty tree and
    // too few paths, which the window benchmark detects.
    Query_fixture() {
        dataset.reset(new maps_test::Random_dataset(dir.path(), 128));
        std::mt19937 random(99);
        if (!dataset->add_db("a.db", paths_per_db, random) || !dataset->add_db("b.db", paths_per_db, random))
            return;
        std::vector<Boost_value> values;
        for (const auto& path : dataset->paths())
            values.push_back({boost_box(path.box), path.id});
        // The range constructor bulk-loads the tree in one pass rather than inserting paths one by
        // one.
        boost = Boost_tree(values.begin(), values.end());
    }
};

Query_fixture& fixture() {
    // The first call builds the fixture. Later calls reuse it, so only the first benchmark to run
    // pays for writing the files.
    static Query_fixture* f = new Query_fixture;  // the store files stay until the process ends
    return *f;
}

struct Id_sink : Path_sink {
    // Returning true lets the query go on after each path, so every match is collected.
    bool add_path(Obj_id id) override {
        ids.push_back(id);
        return true;
    }
    std::vector<Obj_id> ids;
};

// The ids are sorted so the result can be compared with Boost's, which comes in the tree's own
// order.
std::vector<Obj_id> engine_window(Query_fixture& f, const Rect& window) {
    Sp_index::Rect_overlap query(window.left, window.top, window.right, window.bottom);
    Id_sink sink;
    f.dataset->gds().run_path_query(query, f.dataset->dbs(), f.dataset->all_layers(), sink, true);
    std::sort(sink.ids.begin(), sink.ids.end());
    return sink.ids;
}

std::vector<Obj_id> boost_window(Query_fixture& f, const Rect& window) {
    std::vector<Boost_value> found;
    // intersects also matches boxes that only touch the window's edge.
    f.boost.query(bgi::intersects(boost_box(window)), std::back_inserter(found));
    std::vector<Obj_id> ids;
    for (const Boost_value& v : found)
        ids.push_back(v.second);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void BM_MapQueriesWindow(benchmark::State& state) {
    Query_fixture& f = fixture();
    if (f.dataset->paths().size() < 2 * paths_per_db) {
        state.SkipWithError("the store files could not be written");
        return;
    }
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> at(0, maps_test::Random_dataset::world_side - window_side);
    Peer_timer timer({"engine", "boost"});
    long found = 0;
    long round = 0;
    for (auto _ : state) {
        const std::int32_t x = at(random), y = at(random);
        const Rect window{x, y, x + window_side, y + window_side};
        std::vector<Obj_id> engine, peer;
        timer.run(0, [&] { engine = engine_window(f, window); });
        timer.run(1, [&] { peer = boost_window(f, window); });
        found += long(engine.size());
        // round counts every iteration, so the check stops after 100 rounds even when all of them
        // agree.
        if (round++ < checked_queries && engine != peer)
            state.SkipWithError("the engine and Boost.Geometry disagree on a window");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["paths"] = double(f.dataset->paths().size());
    // Average paths found per window.
    state.counters["results"] = double(found) / double(state.iterations());
    timer.report(state, double(state.iterations()));
}
BENCHMARK(BM_MapQueriesWindow);

// Every path on the pages within 2 km of a point, pages by increasing distance.
void BM_MapQueriesNearest(benchmark::State& state) {
    Query_fixture& f = fixture();
    std::mt19937 random(4);
    // Points may fall right on the world's edge, unlike window corners.
    std::uniform_int_distribution<std::int32_t> at(0, maps_test::Random_dataset::world_side);
    long found = 0;
    for (auto _ : state) {
        // The radius 2000.0 is the 2 km of the benchmark's description.
        Sp_index::Point_nearest query(at(random), at(random), 2000.0);
        Id_sink sink;
        f.dataset->gds().run_path_query(query, f.dataset->dbs(), f.dataset->all_layers(), sink, true);
        found += long(sink.ids.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["results"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_MapQueriesNearest);

// Hits on 64 blocks decoded before the timing starts.
void BM_MapQueriesBlockCacheHit(benchmark::State& state) {
    Query_fixture& f = fixture();
    std::vector<Page_id> pages;
    for (std::size_t i = 0; i < 64 && i < f.dataset->pages().size(); ++i) {
        pages.push_back(f.dataset->pages()[i].page);
        // The handle lives only for this loop body: it makes the cache decode the block and then
        // releases it, so the block stays decoded but unheld.
        Map_block_handle warm(f.blocks, pages.back());
    }
    // The decode count is taken after warming, so the counter shows decodes during the timed loop
    // alone, which are misses.
    const std::uint64_t decodes = f.blocks.decode_count();
    std::size_t next = 0;
    for (auto _ : state) {
        // & 63 cycles through the 64 pages: next = 64 gives index 0 again.
        const Page_id page = pages[next++ & 63];
        benchmark::DoNotOptimize(f.blocks.get_block_ptr(page));
        // Every get is paired with a release, so no block stays held between iterations.
        f.blocks.release_block_ptr(page);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["decodes"] = double(f.blocks.decode_count() - decodes);
}
BENCHMARK(BM_MapQueriesBlockCacheHit);

}  // namespace
