/*
 * Tests engine start-up and its diagnostics. navcore_init starts one idle-task thread and logs its
 * version lines only on the first call, and the named engine locks are built once.
 * log_thread_times_from walks a proc-style folder and logs per-process and per-thread CPU times.
 * thread_count reads /proc/self/task, and wait_for_line polls the captured log because the idle
 * thread starts on its own schedule. stat_line writes task stat lines in the layout the walk
 * parses, so a temporary folder can take the place of /proc.
 */
#include "navcore_env.h"
#include "navcore_init.h"
#include "navcore_log_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using testing_support::Captured_log;

namespace {

int thread_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    // Entries whose names start with '.' are skipped, so "." and ".." are not counted; a folder
    // that cannot be opened gives 0.
    while (dirent* e = d ? readdir(d) : nullptr)
        n += e->d_name[0] != '.';
    if (d)
        closedir(d);
    return n;
}

bool wait_for_line(Captured_log& log, const std::string& text) {
    // Polls every 5 ms for up to 10 s; the last count decides the answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.count(text) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return log.count(text) > 0;
}

// A stat line of a task: pid (name) state, then fields 4..18; utime is
// field 14, stime 15 and priority 18.
std::string stat_line(int tid, const std::string& name, long utime, long stime, int priority) {
    // The ten fields after the state are fields 4 to 13, and the two zeros after stime are fields
    // 16 and 17. A name such as "render (x)", with spaces and parentheses, checks that the parse
    // does not split inside the name.
    return std::to_string(tid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 " + std::to_string(priority) + " 0 1 0\n";
}

}  // namespace

TEST(NavcoreInit, SecondCallAddsNoThreadAndNoLine) {
    Captured_log log;
    // The checks below expect the first switch to show as guidance_debug and the second as
    // render_stats.
    navcore::navcore_set_developer_switches({true, false});
    // A first thread lets a sanitizer start its own helper thread before the count.
    std::thread([] {}).join();
    const int threads_before = thread_count();
    navcore::navcore_init();
    EXPECT_TRUE(navcore::navcore_initialized());
    ASSERT_TRUE(wait_for_line(log, "idle tasks thread started ("));
    // Exactly one thread more than before: the idle-task thread.
    EXPECT_EQ(thread_count(), threads_before + 1);
    EXPECT_EQ(log.count("navcore version ?.? build ? (?)"), 1);
    EXPECT_EQ(log.count("navcore_init(): platform id 0, version "), 1);
    EXPECT_TRUE(navcore::get_navcore_env().guidance_debug);
    EXPECT_FALSE(navcore::get_navcore_env().render_stats);

    const std::size_t lines = log.lines().size();
    navcore::navcore_init();
    // The second call adds no thread and repeats neither the version line nor the thread-start
    // line.
    EXPECT_EQ(thread_count(), threads_before + 1);
    EXPECT_EQ(log.count("navcore version"), 1);
    EXPECT_EQ(log.count("idle tasks thread started"), 1);
    EXPECT_LE(log.lines().size(), lines + 100);  // only the idle thread's own pass may add lines
}

TEST(NavcoreInit, NamedLocksAreBuiltOnceWithTheirNames) {
    navcore::Navcore_locks& locks = navcore::navcore_locks();
    EXPECT_EQ(&locks, &navcore::navcore_locks());
    const std::pair<const navcore::CNamedMutex*, const char*> expected[] = {
        {&locks.store, "store"},
        {&locks.render_manager, "render_manager"},
        {&locks.log, "log"},
        {&locks.current_transient_id, "current_transient_id"},
        {&locks.opnew_oom, "opnew_oom"},
        {&locks.va_oom, "va_oom"},
        {&locks.nsm, "nsm"},
        {&locks.pp, "pp"},
        {&locks.map_update_manager, "map_update_manager"},
        {&locks.router, "router"},
        {&locks.font_manager, "font_manager"},
        {&locks.db_open_close, "db_open_close"}};
    for (const auto& [mutex, name] : expected)
        EXPECT_EQ(mutex->name(), name);
    // db_open_close and then router are taken, then router again by the same thread, and none of
    // these waits. The locks are released in reverse order at scope end.
    navcore::Timed_mutex_lock outer(locks.db_open_close, NAVCORE_SOURCE_POS);
    navcore::Timed_mutex_lock inner(locks.router, NAVCORE_SOURCE_POS);
    navcore::Timed_mutex_lock again(locks.router, NAVCORE_SOURCE_POS);  // re-entry by the holder
}

TEST(NavcoreInit, ThreadTimeLineRightAlignsSecondsWithTwoDecimals) {
    // Times are in 100 ns units: 2,500,000 is 0.25 s of user time and 15,000,000 is 1.50 s of
    // kernel time, 1.75 s in total; the priority is right-aligned in three places.
    EXPECT_EQ(navcore::thread_time_line(0x1234, 2, 2500000, 15000000),
              "log_thread_times():  thread 0x00001234: prio   2, total   1.75s (user   0.25s, kernel   1.50s)");
}

TEST(NavcoreInit, ThreadWalkGivesEachOwnerAProcessLineBeforeItsThreads) {
    testing_support::TempDir proc;
    proc.write("41/comm", "navigator\n");
    proc.write("41/task/41/stat", stat_line(41, "navigator", 100, 50, 20));
    proc.write("41/task/47/stat", stat_line(47, "render (x)", 25, 150, 5));
    proc.write("41/task/48/stat", "garbage without fields\n");
    proc.write("9/comm", "gpsd\n");
    proc.write("9/task/9/stat", stat_line(9, "gpsd", 0, 0, 20));
    proc.write("self/comm", "not a process id\n");
    Captured_log log;
    // gpsd (9) is logged before navigator (41): numeric order, though "41" sorts first as text.
    // Task 48's unparsable line and the non-numeric "self" entry leave no line.
    navcore::log_thread_times_from(proc.path());
    // Stat times are clock ticks, so each is turned into 100 ns units as ticks × 10,000,000 /
    // ticks per second.
    const long ticks = sysconf(_SC_CLK_TCK);
    const std::vector<std::string> expected = {
        "log_thread_times(): process gpsd / 0x00000009:",
        navcore::thread_time_line(9, 20, 0, 0),
        "log_thread_times(): process navigator / 0x00000029:",
        navcore::thread_time_line(41, 20, 100 * 10000000ull / ticks, 50 * 10000000ull / ticks),
        navcore::thread_time_line(47, 5, 25 * 10000000ull / ticks, 150 * 10000000ull / ticks),
        "log_thread_times(): done"};
    EXPECT_EQ(log.lines(), expected);
}

TEST(NavcoreInit, ThreadWalkDoesNothingWithTheLogOffAndReportsAMissingTableOnce) {
    Captured_log log;
    // Two walks of a missing folder log the missing-table line only once.
    navcore::log_thread_times_from("/nonexistent-proc");
    navcore::log_thread_times_from("/nonexistent-proc");
    EXPECT_EQ(log.count("Toolhelp_dyn::Toolhelp_dyn(): unable to get function pointers"), 1);
    // With logging off the walk logs nothing, not even its closing "done" line.
    se_log_enable(false);
    navcore::log_thread_times();
    se_log_enable(true);
    EXPECT_EQ(log.count("log_thread_times(): done"), 0);
}

TEST(NavcoreInit, PerfTestTimesEachOfItsSixLoops) {
    Captured_log log;
    float f = 0;
    std::int32_t i = 1;
    std::int64_t l = 1;
    // Six loops, six timing lines; f ends at 1.5 × 999999 and i holds its truncation, as the
    // checks expect.
    navcore::navcore_perf_test(1.5f, f, i, l);
    EXPECT_EQ(f, 1.5f * 999999.0f);
    EXPECT_EQ(i, std::int32_t(1.5f * 999999.0f));
    EXPECT_EQ(log.count("navcore_perf_test(): "), 6);
    EXPECT_EQ(log.count("navcore_perf_test(): FP mul by int var, then truncation: elapsed "), 1);
}
