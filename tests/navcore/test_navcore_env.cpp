/*
 * Tests the engine environment: Env_update scopes publish a changed record under a reference
 * timestamp, and get_navcore_env gives each thread its own copy, refreshed when that timestamp has
 * moved. The cases count copies through the log, and check that readers neither wait for a write
 * scope nor see one half-written. They also check that an uncommitted scope is dropped, that
 * thread copies are freed, and the default and platform-dependent values. Published values carry
 * over from one test to the next, so each test sets what it reads, and the torn-record test puts
 * the DPI and mapping back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "navcore_env.h"
#include "navcore_mutex.h"
#include "runtime_log_capture.h"

using namespace navcore;
using runtime_test::Log_capture;

namespace {

// Runs f on a new thread and returns its result.
template <class F>
auto on_new_thread(F f) {
    // The new thread starts with no copy, so it reads whatever is published at that moment.
    return std::async(std::launch::async, f).get();
}

// Passing true commits the scope, so the value is published when update goes out of scope.
void publish_min_free_memory(std::uint32_t value) {
    Env_update update(true);
    update->min_free_memory = value;
}

}  // namespace

TEST(EngineEnvironment, NewThreadCopiesTheReferenceOnceThenTakesNoLockUntilTheNextCommit) {
    for (std::uint32_t v : {11u, 12u, 13u})
        publish_min_free_memory(v);
    get_navcore_env();  // the writer's own refresh, before lines are counted
    // Lines are counted from here on, so only the reader thread's copies show up.
    auto& log = Log_capture::start();
    const std::int32_t reference = Env_ref::reference_timestamp();
    std::atomic<bool> first_reads_done{false};
    std::atomic<bool> committed{false};
    std::thread reader([&] {
        // A hundred reads must make a single copy, logged once when it starts and once when it
        // completes.
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(get_navcore_env().min_free_memory, 13u);
        EXPECT_EQ(get_navcore_env().timestamp, reference);
        EXPECT_EQ(log.lines_with("Env_ref::get(): copying").size(), 1u);
        EXPECT_EQ(log.lines_with("Env_ref::get(): copy completed").size(), 1u);
        first_reads_done = true;
        while (!committed)
            std::this_thread::yield();
        EXPECT_EQ(get_navcore_env().min_free_memory, 14u);
        // One commit moves the reference timestamp by exactly one.
        EXPECT_EQ(get_navcore_env().timestamp, reference + 1);
        EXPECT_EQ(log.lines_with("Env_ref::get(): copy completed").size(), 2u);
    });
    // The commit waits until the reader's first checks are done, so the reader's second copy comes
    // after the commit.
    while (!first_reads_done)
        std::this_thread::yield();
    publish_min_free_memory(14);
    committed = true;
    reader.join();
}

TEST(EngineEnvironment, ReaderKeepsItsCopyWithoutWaitingWhileAScopeIsOpen) {
    publish_min_free_memory(21);
    std::promise<void> reader_ready;
    std::promise<void> scope_open;
    std::promise<std::uint32_t> seen;
    std::thread reader([&] {
        get_navcore_env();  // an up-to-date copy before the scope opens
        reader_ready.set_value();
        scope_open.get_future().wait();
        seen.set_value(get_navcore_env().min_free_memory);
    });
    reader_ready.get_future().wait();
    {
        Env_update update(true);
        update->min_free_memory = 22;
        // The reference timestamp reads 0 while a write scope is open.
        EXPECT_EQ(Env_ref::reference_timestamp(), 0);
        scope_open.set_value();
        auto result = seen.get_future();
        // If the reader blocked on the open scope, the future would still not be ready after ten
        // seconds.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the reader waited for the write scope";
        // The reader keeps its old copy, 21, until the scope publishes.
        EXPECT_EQ(result.get(), 21u);
    }
    reader.join();
    EXPECT_EQ(on_new_thread([] { return get_navcore_env().min_free_memory; }), 22u);
}

TEST(EngineEnvironment, ScopeWithoutCommitLeavesTheReferenceAsItWas) {
    publish_min_free_memory(31);
    const std::int32_t before = Env_ref::reference_timestamp();
    {
        // Passing false drops the changes when the scope ends.
        Env_update update(false);
        update->min_free_memory = 32;
        update->guidance_running = true;
    }
    EXPECT_EQ(Env_ref::reference_timestamp(), before);
    EXPECT_EQ(on_new_thread([] { return get_navcore_env().min_free_memory; }), 31u);
    EXPECT_EQ(on_new_thread([] { return get_navcore_env().guidance_running; }), false);
}

TEST(EngineEnvironment, CommittingTwiceInOneScopePublishesTheSameTimestamp) {
    const std::int32_t before = Env_ref::reference_timestamp();
    {
        Env_update update(true);
        update->font_cache_bytes = 4096;
        // commit publishes at once. The end of the scope then publishes the later change under the
        // same timestamp, before + 1 rather than before + 2.
        update.commit();
        EXPECT_EQ(Env_ref::reference_timestamp(), before + 1);
        update->font_cache_bytes = 8192;
    }
    EXPECT_EQ(Env_ref::reference_timestamp(), before + 1);
    EXPECT_EQ(on_new_thread([] { return get_navcore_env().font_cache_bytes; }), 8192u);
    EXPECT_EQ(get_navcore_env().timestamp, before + 1) << "the writer refreshes too";
}

TEST(EngineEnvironment, ThreadCopiesAreFreedWhenTheirThreadsEnd) {
    // The main thread's copy is made before counting, so only the sixteen new threads can change
    // the count.
    get_navcore_env();
    const std::int32_t before = Env_ref::live_thread_copies();
    // Each thread writes to the copy that get_navcore_env returns for it, which publishes nothing.
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([] { get_navcore_env().render_stats = true; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Env_ref::live_thread_copies(), before);
}

TEST(EngineEnvironment, ReadersNeverSeeAHalfPublishedRecord) {
    // Every published record has screen_dpi == map_scaling_dpi and
    // screen_dpi % 7 entries in vendor_mapping.
    {
        Env_update start(true);
        start->screen_dpi = start->map_scaling_dpi = 0;
        start->vendor_mapping.clear();
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            // A copy made while a scope is open starts from the defaults, so
            // each reader takes its first copy before the writer starts.
            get_navcore_env();
            ready.fetch_add(1);
            while (!done) {
                const Navcore_env& env = get_navcore_env();
                if (env.screen_dpi != env.map_scaling_dpi ||
                    env.vendor_mapping.size() != static_cast<std::size_t>(env.screen_dpi % 7))
                    torn.fetch_add(1);
            }
        });
    while (ready.load() < 4)
        std::this_thread::yield();
    // Each commit changes all three fields together. Example: for i = 10 both DPI fields become 10
    // and the mapping holds 10 % 7 = 3 entries.
    for (int i = 1; i <= 300; ++i) {
        Env_update update(true);
        update->screen_dpi = i;
        update->map_scaling_dpi = i;
        update->vendor_mapping.clear();
        for (int k = 0; k < i % 7; ++k)
            update->vendor_mapping["user" + std::to_string(k)] = "vendor";
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // Puts the DPI and mapping back to their defaults for tests that run later in the process.
    Env_update restore(true);
    restore->screen_dpi = restore->map_scaling_dpi = navcore_default_dpi();
    restore->vendor_mapping.clear();
}

TEST(EngineEnvironment, NewRecordHasTheDefaults) {
    const Navcore_env env;
    EXPECT_EQ(env.gds, nullptr);
    EXPECT_EQ(env.render_manager, nullptr);
    EXPECT_EQ(env.screen_dpi, 192);
    EXPECT_EQ(env.map_scaling_dpi, 192);
    EXPECT_EQ(env.store_free_bytes_hard_min, 1048576u);
    EXPECT_EQ(env.min_free_memory, 2097152u);
    EXPECT_EQ(env.font_cache_bytes, 1048576u);
    EXPECT_FALSE(env.guidance_running);
    EXPECT_TRUE(env.rules_enabled);
    EXPECT_FALSE(env.guidance_debug);
    EXPECT_FALSE(env.render_stats);
    EXPECT_EQ(env.timestamp, 0);
    EXPECT_EQ(env.platform_info.platform_type, get_platform_type());
    EXPECT_EQ(env.platform_info.value, 0);
    EXPECT_EQ(env.platform_info.type, platform_type_number(get_platform_type()));
    EXPECT_EQ(Env_ref::ref_lock().name(), "Env_ref::ref_lock");
}

TEST(EngineEnvironment, PlatformSettingsFollowThePlatformType) {
    const struct {
        std::int32_t type;
        std::uint32_t min_free, hard_min, font_cache;
        const char* last_line;
    } cases[] = {
        {1, 16777216, 1048576, 524288, "min_free_memory 16384KB, store_free_bytes_hard_min 1024KB"},
        {2, 2097152, 1048576, 1048576, "min_free_memory 2048KB, store_free_bytes_hard_min 1024KB"},
        {3, 2097152, 1048576, 524288, "min_free_memory 2048KB, store_free_bytes_hard_min 1024KB"},
    };
    // The expected values match the KB figures in each last log line: 16777216 bytes is 16384KB,
    // 2097152 is 2048KB and 1048576 is 1024KB.
    for (const auto& c : cases) {
        auto& log = Log_capture::start();
        Navcore_env env;
        env.platform_info.platform_type = "PocketPC";
        env.platform_info.type = c.type;
        env.update_platform_settings();
        EXPECT_EQ(env.min_free_memory, c.min_free) << c.type;
        EXPECT_EQ(env.store_free_bytes_hard_min, c.hard_min) << c.type;
        EXPECT_EQ(env.font_cache_bytes, c.font_cache) << c.type;
        EXPECT_EQ(log.lines_with("plaform_type_string PocketPC").size(), 1u);
        // Only type 1 logs the PPC2003(SE) line.
        EXPECT_EQ(log.lines_with("detected PPC2003(SE)").size(), c.type == 1 ? 1u : 0u);
        EXPECT_EQ(log.lines_with(c.last_line).size(), 1u) << c.type;
    }
}
