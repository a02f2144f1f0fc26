// Packed maps: path records decoded per second from map block pages of a real
// store file (every field taken by the visitor), one record read by its id,
// and BOCU-1 name text decoded and encoded in MB/s. The counter
// "allocs/record" is the number of operator new calls per decoded record on
// the decoding thread: decoding an ordinary record allocates nothing.
// Run: bench_navsys --benchmark_filter=Maps

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "map_block_assembler.h"
#include "navcore_alloc_mgmt.h"
#include "navcore_bocu1.h"
#include "navcore_env.h"
#include "navcore_map_block.h"

using namespace navcore;

namespace {

// Number of map block pages written to the store file.
constexpr std::uint32_t block_count = 64;
const map_writer::Block_params params{0, 0, 1 << 20, 1 << 20, 4, 1000, 0};

// Record i takes names[i % 5], so the five names repeat across records.
const char* const names[] = {"Boulevard Albert 1er", "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0",
                             "Avenue de la Costa", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", "Rue Grimaldi"};

// An ordinary road: a name, a point attribute and a line of 12 points.
map_writer::Path_record ordinary_road(std::uint32_t i) {
    map_writer::Path_record record;
    record.type = 2;
    record.road = {0x12345, 3, 0, 7, 0, i};
    std::vector<Point> points;
    for (std::int32_t k = 0; k < 12; ++k)
        points.push_back({(1 << 19) + std::int32_t(i % 50) * 64 + k * 16, (1 << 19) + k * 32});
    // One name attribute and one point attribute, the point being the line's first point.
    record.attributes = {map_writer::inline_attribute(2, map_writer::name_value(0, 0, 1, 0, names[i % 5])),
                         map_writer::inline_attribute(5, map_writer::point_value(params, points[0]))};
    record.segments = {map_writer::segment_of(params, 2, points)};
    record.cell_box = 0;
    return record;
}

// Writes block_count full blocks into one database in a temporary directory, then installs the
// pager in the global engine environment. The destructor undoes these steps in reverse order.
struct Map_fixture {
    std::string dir;
    // Owned by the fixture: created in the constructor and deleted in the destructor.
    Store2_pager* pager;
    std::uint32_t db = 0;
    std::vector<Page_id> pages;
    // Counted on block 0 only. Every block gets the same record sequence with the same parameters,
    // so they all hold the same count.
    std::uint32_t records_per_page = 0;

    Map_fixture() {
        char name[] = "/tmp/bench_maps_XXXXXX";
        dir = mkdtemp(name) ? name : "/tmp";
        pager = new Store2_pager(dir);
        db = pager->create_db(dir + "/map.db", 4096);
        // All block writes go into one transaction, committed after the last block.
        Store2_pager::Txn_scope txn(*pager);
        for (std::uint32_t b = 0; b < block_count; ++b) {
            map_writer::Map_block_assembler block(4096, params);
            block.begin_item(1);
            // The loop has no bound of its own. It stops at the first record whose end, plus 48
            // bytes, would pass 4096: next offset 4000 plus a 60-byte record gives 4108, which
            // stops the loop.
            for (std::uint32_t i = 0;; ++i) {
                const map_writer::Bytes record = map_writer::encode_path_record(ordinary_road(i));
                if (block.next_offset() + record.size() + 48 > 4096)
                    break;
                block.add_record(record);
                if (b == 0)
                    ++records_per_page;
            }
            // Keeps the first page id that storing the block returns.
            pages.push_back(map_writer::store_map_block(*pager, db, block).front());
        }
        txn.commit();
        Env_update update(true);
        // Readers created in decode_page find the pages through this pager in the global
        // environment.
        get_navcore_env().pager = pager;
    }
    ~Map_fixture() {
        {
            Env_update update(true);
            get_navcore_env().pager = nullptr;
        }
        pager->close_db(db);
        delete pager;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Copies and moves are deleted because the destructor deletes the pager and removes the
    // directory, which a second object would repeat.
    Map_fixture(const Map_fixture&) = delete;
    Map_fixture& operator=(const Map_fixture&) = delete;
    Map_fixture(Map_fixture&&) = delete;
    Map_fixture& operator=(Map_fixture&&) = delete;
};

// Takes every value, as the block cache's builder does.
struct Taking_visitor : Path_visitor {
    std::uint64_t sum = 0;
    // Summing values into sum keeps the optimizer from dropping the decode.
    bool path_road(std::int32_t v1, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                   std::uint64_t source) {
        sum += std::uint64_t(v1) + source;
        return true;
    }
    bool path_attr(Obj_id, std::uint32_t, int& mode, const Page_pos&) {
        // attr_decode asks the reader to decode the attribute, which leads to the name and point
        // callbacks.
        mode = attr_decode;
        return true;
    }
    bool path_attr_name(Obj_id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, const std::string& text) {
        sum += text.size();
        return true;
    }
    bool path_attr_point(Obj_id, const Point& p) {
        sum += std::uint64_t(p.x);
        return true;
    }
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
        sum += std::uint64_t(x ^ y);
        return true;
    }
};

// Counts records until read_path fails or the reader moves past its first buffer, so one page's
// records are counted.
std::uint64_t decode_page(Page_id page, Taking_visitor& visitor) {
    Map_path_page_stream stream(page, 0, 0, false, false);
    Packed_map_reader reader(stream);
    std::uint64_t records = 0;
    while (reader.read_path(visitor, 1) && !reader.past_first_buffer())
        ++records;
    return records;
}

void BM_MapsDecodePathRecords(benchmark::State& state) {
    Map_fixture map;
    std::vector<Page_read_ptr> held;  // the block cache holds its page while it decodes
    for (Page_id page : map.pages)
        held.emplace_back(*map.pager, page);
    Taking_visitor visitor;
    decode_page(map.pages[0], visitor);  // the thread's text buffer grows once
    std::uint64_t records = 0;
    // Taken after the warm-up decode, so growth of the text buffer is left out of allocs/record.
    const std::uint64_t news_before = navcore_thread_new_count();
    for (auto _ : state) {
        for (Page_id page : map.pages)
            records += decode_page(page, visitor);
    }
    const std::uint64_t news = navcore_thread_new_count() - news_before;
    benchmark::DoNotOptimize(visitor.sum);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    // -1 marks the count as unavailable when the engine does not own global new.
    state.counters["allocs/record"] = navcore_owns_global_new() ? double(news) / double(records) : -1;
    state.counters["records/page"] = map.records_per_page;
}
BENCHMARK(BM_MapsDecodePathRecords);

void BM_MapsReadOnePathById(benchmark::State& state) {
    Map_fixture map;
    // Page 3 stays held for the whole benchmark.
    Page_read_ptr held(*map.pager, map.pages[3]);
    const Obj_id id = make_path_id(map.pages[3], 0, 1);
    Taking_visitor visitor;
    std::uint64_t reads = 0;
    const std::uint64_t news_before = navcore_thread_new_count();
    for (auto _ : state) {
        // A stream and a reader are built on each iteration, so the read by id includes their
        // setup.
        Map_path_page_stream stream(id, false, false);
        Packed_map_reader reader(stream);
        // The item index is taken back out of the id built above.
        benchmark::DoNotOptimize(reader.read_path(visitor, obj_id_item_index(id)));
        ++reads;
    }
    state.counters["allocs/record"] =
        navcore_owns_global_new() ? double(navcore_thread_new_count() - news_before) / double(reads) : -1;
    state.SetItemsProcessed(std::int64_t(reads));
}
BENCHMARK(BM_MapsReadOnePathById);

// 1,000 texts of the form "<name> <i>", encoded to BOCU-1 before any timing starts.
std::vector<std::string> bocu1_names() {
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        navcore_Bocu1FromUnicode(std::string(names[i % 5]) + " " + std::to_string(i), text);
        out.push_back(text);
    }
    return out;
}

void BM_MapsBocu1Decode(benchmark::State& state) {
    const std::vector<std::string> texts = bocu1_names();
    std::size_t bytes = 0;
    for (const std::string& t : texts)
        bytes += t.size();
    std::string out;
    // The buffer is reserved once and reused for every text, so the timed decodes do not grow it.
    out.reserve(256);
    const std::uint64_t news_before = navcore_thread_new_count();
    for (auto _ : state) {
        for (const std::string& t : texts) {
            navcore_Bocu1ToUtf8(t, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Throughput counts the BOCU-1 input bytes, not the UTF-8 output.
    state.SetBytesProcessed(std::int64_t(bytes * state.iterations()));
    // Allocations per decoded text, or -1 when the engine does not own global new.
    state.counters["allocs/text"] = navcore_owns_global_new()
                                        ? double(navcore_thread_new_count() - news_before) /
                                              double(texts.size() * state.iterations())
                                        : -1;
}
BENCHMARK(BM_MapsBocu1Decode);

void BM_MapsBocu1Encode(benchmark::State& state) {
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        // Here the bytes counted are the UTF-8 input to the encoder.
        texts.push_back(std::string(names[i % 5]) + " " + std::to_string(i));
        bytes += texts.back().size();
    }
    std::string out;
    for (auto _ : state) {
        for (const std::string& t : texts) {
            navcore_Bocu1FromUnicode(t, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes * state.iterations()));
}
BENCHMARK(BM_MapsBocu1Encode);

}  // namespace
