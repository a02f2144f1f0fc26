// Two threads query the map dataset, read decoded blocks and paths while a
// third keeps trimming the engine's caches. Every answer must stay the one a
// brute-force scan gives; run under ThreadSanitizer it checks the locking of
// the block cache, the object caches and the spatial index.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "maps_random_dataset.h"
#include "navcore_cache_manager.h"
#include "navcore_compact_paths.h"
#include "navcore_map_block_cache.h"
#include "navcore_map_obj_cache.h"
#include "navcore_path_queries.h"
#include "temp_dir.h"

namespace {

using navcore::Obj_id;
using navcore::Rect;

// Collects every path id the query reports, in arrival order, so a reader can sort the ids and
// compare them with the brute-force list.
struct Id_sink : navcore::Path_sink {
    bool add_path(Obj_id id) override {
        ids.push_back(id);
        return true;
    }
    std::vector<Obj_id> ids;
};

// Walks the block's linked list of path records. It starts at the offset in block.paths and
// follows each record's next offset until it reaches 0, so a block whose paths offset is 0 counts
// as empty.
std::size_t block_path_count(const navcore::Map_path_block& block) {
    std::size_t n = 0;
    for (navcore::Region_offset p = block.paths; p != 0; p = block.record<navcore::Map_block_path>(p)->next)
        ++n;
    return n;
}

class MapsConcurrency : public ::testing::Test {
protected:
    // One generator feeds both databases, so the dataset is the same on every run. The environment
    // update then points the engine at this fixture's path and block caches, which are the ones
    // the readers' engine calls touch.
    void SetUp() override {
        std::mt19937 random(2024);
        ASSERT_TRUE(dataset_.add_db("a.db", 600, random));
        ASSERT_TRUE(dataset_.add_db("b.db", 400, random));
        navcore::Env_update update(true);
        update->map_path_cache = &paths_;
        update->map_block_cache = &blocks_;
    }
    void TearDown() override {
        // Trims the caches once more, then clears the environment pointers so no later engine call
        // reaches the members of a destroyed fixture.
        navcore::shrink_caches(std::uint64_t(1) << 40, true);
        navcore::Env_update update(true);
        update->map_path_cache = nullptr;
        update->map_block_cache = nullptr;
    }

    // One reader's rounds; counts the answers that differ from the brute-force ones.
    int read_rounds(std::uint32_t seed, int rounds) {
        // Each reader has its own seed, so the two threads query different windows and pages.
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::int32_t> coord(0, maps_test::Random_dataset::world_side);
        std::uniform_int_distribution<std::int32_t> size(10000, 400000);
        // Requires at least one page: with none, size() - 1 wraps around to the largest size_t.
        std::uniform_int_distribution<std::size_t> page_pick(0, dataset_.pages().size() - 1);
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::int32_t x = coord(random), y = coord(random);
            // Each side is 10000 to 400000 units long, and since x and y may equal world_side, a
            // window can reach past the world.
            const Rect window{x, y, x + size(random), y + size(random)};
            navcore::Sp_index::Rect_overlap query(window.left, window.top, window.right, window.bottom);
            Id_sink sink;
            dataset_.gds().run_path_query(query, dataset_.dbs(), dataset_.all_layers(), sink, true);
            // Only the set of ids is compared, not the order of arrival, so paths_in must return
            // its ids in the same ascending order.
            std::sort(sink.ids.begin(), sink.ids.end());
            // Adding the bool counts a mismatch as 1.
            wrong += sink.ids != dataset_.paths_in(window);
            // Decodes up to four of the found paths through the object cache while the trimmer
            // runs, and counts any whose box misses the window.
            for (std::size_t i = 0; i < sink.ids.size() && i < 4; ++i)
                wrong += !navcore::get_map_path(sink.ids[i])->bbox.intersects(window);

            const auto& page = dataset_.pages()[page_pick(random)];
            navcore::Map_block_handle block(navcore::navcore_map_block_cache(), page.page);
            // Counting through a copy of the handle exercises handle copying while the caches are
            // being trimmed.
            navcore::Map_block_handle second = block;
            wrong += block_path_count(*second) != page.paths;
        }
        return wrong;
    }

    // dir_ is declared before dataset_, so the directory exists when the dataset is built in it
    // and is destroyed only after the dataset.
    testing_support::TempDir dir_;
    maps_test::Random_dataset dataset_{dir_.path(), 16};
    navcore::Map_obj_cache<navcore::Map_path> paths_;
    navcore::Map_block_cache blocks_;
};

TEST_F(MapsConcurrency, TwoReadersGetBruteForceAnswersWhileAThirdThreadTrimsTheCaches) {
    // The trimmer keeps running until this count reaches zero, that is, until both readers have
    // finished their rounds.
    std::atomic<int> readers_left{2};
    std::atomic<int> wrong{0};
    std::atomic<int> trims{0};
    auto reader = [&](std::uint32_t seed) {
        wrong += read_rounds(seed, 60);
        --readers_left;
    };
    std::thread first(reader, 1);
    std::thread second(reader, 2);
    std::thread trimmer([&] {
        while (readers_left > 0) {
            navcore::shrink_caches(std::uint64_t(1) << 40, true);
            ++trims;
            // Yields between trims so the readers get time to run.
            std::this_thread::yield();
        }
    });
    first.join();
    second.join();
    // The trimmer is joined last, since its loop ends only after both readers have counted down.
    trimmer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(trims, 0);
    // A nonzero decode count shows that the readers actually decoded blocks through the fixture's
    // cache.
    EXPECT_GT(blocks_.decode_count(), 0u);
}

}  // namespace
