// Search trees on 1,000,000 random points: bulk-load time, and nearest-
// neighbour (k = 10) and window queries per second, with the pages in memory
// and in a store database file, each against Boost.Geometry's packed R-tree
// (rstar<16>) on the same points and queries; a sample of the queries checks
// that both give the same answers.

#include <stdlib.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "bench_peer.h"

#include "navcore_gist_index.h"
#include "navcore_gist_node.h"
#include "navcore_gist_pages.h"
#include "navcore_gist_store_pages.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"

using namespace navcore;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

constexpr int point_count = 1000000;
constexpr double extent = 100000.0;

struct Point {
    double x, y;
    std::int32_t id;
};

// Leaf items a bulk load with fill factor 1 puts in one node: the node's data
// area less its header record, at the cost of a 16-byte point with 4 bytes of
// data (record and slot) each.
constexpr std::size_t per_leaf =
    std::size_t(gist_node_area - gist_header_record - gist_slot_size) / (gist_round4(4 + 16 + 4) + gist_slot_size);

// Points in sort-tile-recursive order: vertical strips of whole leaves, each
// sorted by y, so that consecutive points share leaves and no leaf spans two
// strips.
std::vector<Point> str_points()
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> at(0, extent);
    std::vector<Point> points(point_count);
    for (int i = 0; i < point_count; ++i)
        points[std::size_t(i)] = {at(random), at(random), i};
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    const std::size_t leaves = (points.size() + per_leaf - 1) / per_leaf;
    const std::size_t strips = std::size_t(std::ceil(std::sqrt(double(leaves))));
    const std::size_t per_strip = (leaves + strips - 1) / strips * per_leaf;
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

using Boost_point = bg::model::point<double, 2, bg::cs::cartesian>;
using Boost_box = bg::model::box<Boost_point>;
using Boost_value = std::pair<Boost_point, std::int32_t>;
using Boost_rtree = bgi::rtree<Boost_value, bgi::rstar<16>>;

// The range constructor packs the tree (its bulk load).
Boost_rtree boost_bulk_load()
{
    std::vector<Boost_value> values;
    values.reserve(points().size());
    for (const Point& p : points())
        values.emplace_back(Boost_point(p.x, p.y), p.id);
    return Boost_rtree(values);
}

const Boost_rtree& boost_tree()
{
    static const Boost_rtree tree = boost_bulk_load();
    return tree;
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

// The ids of the query's results, in the order the cursor gives them.
std::vector<std::int32_t> fetch_ids(gist_index_t& index, const gist_query_t& query, int k)
{
    gist_cursor_t cursor;
    index.fetch_init(cursor, &query, k, 0);
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
    int klen = 0;
    int dlen = 0;
    bool eof = false;
    std::vector<std::int32_t> ids;
    while (index.fetch_buf(cursor, key, klen, data, dlen, eof) == RCOK && !eof) {
        std::int32_t id = 0;
        std::memcpy(&id, data, 4);
        ids.push_back(id);
    }
    index.release_pages(cursor);
    return ids;
}

template <class Predicate>
std::vector<std::int32_t> boost_ids(const Predicate& predicate)
{
    std::vector<Boost_value> found;
    boost_tree().query(predicate, std::back_inserter(found));
    std::vector<std::int32_t> ids;
    for (const Boost_value& v : found)
        ids.push_back(v.second);
    return ids;
}

bool same_answers(std::vector<std::int32_t> a, std::vector<std::int32_t> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

constexpr long checked_queries = 200;

// Runs one query on both trees, timed apart; the first queries of a run are
// compared.
template <class Predicate>
void query_both(benchmark::State& state, Peer_timer& timer, long round, gist_index_t& index,
                const gist_query_t& query, int k, const Predicate& predicate, long& found)
{
    std::vector<std::int32_t> engine;
    std::vector<std::int32_t> peer;
    timer.run(0, [&] { engine = fetch_ids(index, query, k); });
    timer.run(1, [&] { peer = boost_ids(predicate); });
    found += long(engine.size());
    if (round < checked_queries && !same_answers(engine, peer))
        state.SkipWithError("the engine and Boost.Geometry disagree on a query");
}

gist_index_t& tree_of(const benchmark::State& state)
{
    return state.range(0) ? trees().store_index : trees().memory_index;
}

void BM_GistBulkLoad(benchmark::State& state)
{
    points();
    Peer_timer timer({"engine", "boost"});
    for (auto _ : state) {
        timer.run(0, [] {
            Gist_memory_pages pages;
            gist_index_t index(pages);
            index.open("", 2, &rt_point_ext);
            benchmark::DoNotOptimize(bulk_load(index));
        });
        timer.run(1, [] { benchmark::DoNotOptimize(boost_bulk_load().size()); });
    }
    state.SetItemsProcessed(state.iterations() * point_count);
    timer.report(state, double(state.iterations()) * point_count);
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
    boost_tree();
    std::mt19937 random(1);
    std::uniform_real_distribution<double> at(0, extent);
    Peer_timer timer({"engine", "boost"});
    long found = 0;
    long round = 0;
    for (auto _ : state) {
        const double x = at(random);
        const double y = at(random);
        query_both(state, timer, round++, index, rt_query_t(rt_query_t::nearest, rt_point{x, y}), 10,
                   bgi::nearest(Boost_point(x, y), 10), found);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["results"] = double(found) / double(state.iterations());
    timer.report(state, double(state.iterations()));
}
BENCHMARK(BM_GistNearest10)->Arg(0)->Arg(1)->ArgName("store");

// Windows of 1000 x 1000 (about 100 points each).
void BM_GistWindow(benchmark::State& state)
{
    gist_index_t& index = tree_of(state);
    boost_tree();
    std::mt19937 random(2);
    std::uniform_real_distribution<double> at(0, extent - 1000);
    Peer_timer timer({"engine", "boost"});
    long found = 0;
    long round = 0;
    for (auto _ : state) {
        const double x = at(random);
        const double y = at(random);
        query_both(state, timer, round++, index, rt_query_t(rt_query_t::overlap, rt_rect{x, x + 1000, y, y + 1000}), 0,
                   bgi::intersects(Boost_box(Boost_point(x, y), Boost_point(x + 1000, y + 1000))), found);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["results"] = double(found) / double(state.iterations());
    timer.report(state, double(state.iterations()));
}
BENCHMARK(BM_GistWindow)->Arg(0)->Arg(1)->ArgName("store");

}  // namespace
