// Name query latency on a map of 200,000 street names (written once by the
// map builder's writer into a temporary folder): the time to the first page
// of 10 results and to the whole answer, for a one-word prefix, a full word
// and a street with its city. The goal for the first page is under 20 ms.
// Run: bench_navsys --benchmark_filter=Name_query

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dataset_search_maps.h"
#include "navcore_hier_manager.h"

using map_builder::Hier_level;

namespace {

constexpr int street_count = 200000;
constexpr int streets_per_city = 400;

const char* const first_words[] = {"Oak",   "Maple", "Cedar", "Birch", "Elm",    "Pine",  "Willow", "Ash",
                                   "Rose",  "Lily",  "Stone", "River", "Hill",   "Lake",  "Mill",   "Park",
                                   "North", "South", "East",  "West",  "Harbor", "Field", "Forest", "Bridge"};
const char* const second_words[] = {"Street", "Road", "Lane", "Avenue", "Way", "Drive", "Court", "Place"};

// A distinct name per street: two words and a made-up third one.
std::string street_name(int i) {
    std::string third;
    for (int n = i / 192; third.size() < 4; n /= 26)
        third += char('a' + n % 26);
    third[0] = char(third[0] - 'a' + 'A');
    return std::string(first_words[i % 24]) + " " + second_words[(i / 24) % 8] + " " + third;
}

struct Big_map {
    Big_map() {
        std::vector<search_test::Place> places = {{Hier_level::country, "Benchland", -1, {}}};
        for (int i = 0; i < street_count; ++i) {
            if (i % streets_per_city == 0)
                places.push_back({Hier_level::city, "Town " + street_name(i), 0, {}});
            places.push_back({Hier_level::street, street_name(i), int(places.size()) - 1 - i % streets_per_city, {}});
        }
        search_test::write_map(dir.file("big.ndb"), dir.path(), search_test::layer_table(), places);
        engine = std::make_unique<search_test::Search_engine>(std::vector<std::string>{dir.file("big.ndb")});
    }
    testing_support::TempDir dir;
    std::unique_ptr<search_test::Search_engine> engine;
};

Big_map& big_map() {
    static Big_map map;
    return map;
}

void run_query(benchmark::State& state, const char* text, int results_wanted) {
    big_map();
    navcore::Hier_manager_impl manager;
    std::int64_t results = 0;
    for (auto _ : state) {
        const auto query = manager.name_query(text, 500);
        const auto cursor = query->cursor();
        int n = 0;
        while ((results_wanted == 0 || n < results_wanted) && cursor->step())
            ++n;
        results = n;
    }
    state.counters["results"] = double(results);
}

void Name_query_first_page(benchmark::State& state, const char* text) { run_query(state, text, 10); }
void Name_query_full_answer(benchmark::State& state, const char* text) { run_query(state, text, 0); }

}  // namespace

BENCHMARK_CAPTURE(Name_query_first_page, prefix, "ma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Name_query_first_page, word, "maple")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Name_query_first_page, two_words, "maple lane")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Name_query_full_answer, word, "maple")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Name_query_full_answer, two_words, "maple lane")->Unit(benchmark::kMillisecond);
