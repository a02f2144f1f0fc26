/*
 * Brings the engine runtime up once per process and keeps a low-priority idle thread that checks
 * the platform memory settings and logs per-thread CPU times on each round. navcore_init runs its
 * setup in a fixed order: environment, log, new handler, shared locks, exit hook, idle thread,
 * platform version line, and finally the developer switches copied into the environment. Thread
 * times come from walking a proc tree: each numeric process directory, then each numeric task
 * under it, with the task's stat line parsed into user and kernel time.
 */
#include "navcore_init.h"

#include "navcore_alloc_mgmt.h"
#include "navcore_atomic.h"
#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_strings.h"
#include "wince/wince_kernel.h"
#include "wince/wince_thread.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#ifndef NAVCORE_VERSION
#define NAVCORE_VERSION "?"
#endif
#ifndef NAVCORE_REVISION
#define NAVCORE_REVISION "?"
#endif
#ifndef NAVCORE_BUILD_NUMBER
#define NAVCORE_BUILD_NUMBER "?"
#endif
#ifndef NAVCORE_BUILD_NOTE
#define NAVCORE_BUILD_NOTE "?"
#endif

namespace navcore {

namespace {

// The idle thread sleeps this long between rounds, so a raised stop flag is seen only after the
// current sleep ends.
constexpr std::uint32_t idle_period_ms = 10000;
constexpr std::uint32_t idle_stack_size = 65536;
constexpr int idle_priority_level = 1;  // one step below time critical

// Set only as the last step of navcore_init; once it is set, later calls return at once.
bool g_initialized = false;
Navcore_developer_switches g_switches;
// Raised at process exit through stop_idle_tasks; the idle loop checks it once per round.
std::atomic<bool> g_idle_stop{false};

void stop_idle_tasks() { g_idle_stop = true; }

// Each round runs both checks and logs any std::exception instead of letting it end the thread,
// then sleeps; other exception types are not caught here.
std::uint32_t idle_tasks_main(void*) {
    wince::set_thread_priority(wince::current_thread(), idle_priority_level);
    se_log_info("idle tasks thread started (%x)", wince::current_thread_id());
    while (!g_idle_stop) {
        try {
            check_platform_memory_settings();
            log_thread_times();
        } catch (const std::exception& e) {
            se_log_err("idle tasks thread: exception %s", e.what());
        }
        wince::sleep_ms(idle_period_ms);
    }
    return 0;
}

// "6.1.0-18-amd64" -> 6, 1, 0.
void kernel_version(const char* release, int& major, int& minor, int& build) {
    major = minor = build = 0;
    // Numbers missing from the release string stay 0, e.g. "5.10" gives 5, 10, 0; sscanf stops at
    // the first character that does not fit the pattern.
    std::sscanf(release, "%d.%d.%d", &major, &minor, &build);
}

void log_platform_version() {
    utsname name{};
    // If uname fails, no platform line is logged.
    if (uname(&name) != 0)
        return;
    int major, minor, build;
    kernel_version(name.release, major, minor, build);
    se_log_info("navcore_init(): platform id %d, version %d.%d.%d (%s)", 0, major, minor, build,
                name.version);
}

// ---- /proc walk ------------------------------------------------------------------

struct Thread_times {
    std::uint32_t owner;
    std::uint32_t id;
    int priority;
    std::uint64_t user_100ns;
    std::uint64_t kernel_100ns;
};

// Only names made of digits through to the end pass, so "self", "." and ".." are skipped; the ids
// come back sorted ascending, which keeps each process's threads together and in pid order in the
// report.
std::vector<std::uint32_t> numeric_entries(const std::string& dir) {
    std::vector<std::uint32_t> ids;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return ids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0')
            ids.push_back(std::uint32_t(id));
    }
    closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Fields of a task's stat line after the parenthesised name: state is field 3,
// utime 14, stime 15 (clock ticks), priority 18.
bool read_task(const std::string& path, Thread_times& t) {
    const std::string line = first_line(path);
    // The task name in parentheses may itself contain spaces or ')', so the split starts after the
    // last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    std::vector<std::string> f;
    while (fields >> field)
        f.push_back(field);
    // Sixteen fields are needed so that f[15], the priority, exists.
    if (f.size() < 16)
        return false;
    // Computed once, and at least 1 so the divisions cannot be by zero. With 100 ticks per second,
    // a utime of 250 gives 250 * 10000000 / 100 = 25,000,000 units of 100 ns, i.e. 2.5 s.
    static const std::uint64_t ticks = std::uint64_t(std::max(1L, sysconf(_SC_CLK_TCK)));
    t.user_100ns = std::strtoull(f[11].c_str(), nullptr, 10) * 10000000ull / ticks;
    t.kernel_100ns = std::strtoull(f[12].c_str(), nullptr, 10) * 10000000ull / ticks;
    t.priority = std::atoi(f[15].c_str());
    return true;
}

}  // namespace

Navcore_locks& navcore_locks() {
    // Allocated once and never deleted, so the locks stay usable by code that runs during process
    // exit.
    static Navcore_locks* const locks = new Navcore_locks;
    return *locks;
}

// g_switches is read only inside navcore_init, so switches set after it has run have no effect.
void navcore_set_developer_switches(const Navcore_developer_switches& switches) { g_switches = switches; }

bool navcore_initialized() { return g_initialized; }

std::string navcore_version_text() {
    return printf_to_string("%s.%s build %s (%s)", NAVCORE_VERSION, NAVCORE_REVISION, NAVCORE_BUILD_NUMBER,
                            NAVCORE_BUILD_NOTE);
}

void navcore_init() {
    if (g_initialized)
        return;
    get_navcore_env();
    se_log_init();
    navcore_install_new_handler();
    navcore_locks();
    std::atexit(stop_idle_tasks);
    // The handle is closed right away; the thread keeps running and stops only through the flag
    // raised at exit.
    if (wince::Handle thread = wince::create_thread(idle_stack_size, idle_tasks_main, nullptr, false, nullptr))
        wince::close_handle(thread);
    log_platform_version();
    {
        Env_update update(true);
        update->guidance_debug = g_switches.guidance_debug;
        update->render_stats = g_switches.render_stats;
    }
    se_log_info("navcore version %s", navcore_version_text().c_str());
    g_initialized = true;
}

std::string thread_time_line(std::uint32_t thread_id, int priority, std::uint64_t user_100ns,
                             std::uint64_t kernel_100ns) {
    // Times arrive in 100 ns units and are divided by 10,000,000 to give seconds, e.g. user
    // 25,000,000 and kernel 5,000,000 print as total 3.00s (user 2.50s, kernel 0.50s).
    return printf_to_string("log_thread_times():  thread 0x%08x: prio %3d, total %6.2lfs (user %6.2lfs, "
                            "kernel %6.2lfs)",
                            thread_id, priority, double(user_100ns + kernel_100ns) / 10000000.0,
                            double(user_100ns) / 10000000.0, double(kernel_100ns) / 10000000.0);
}

void log_thread_times() { log_thread_times_from("/proc"); }

void log_thread_times_from(const std::string& proc_root) {
    // Shared by all calls, so a missing proc root is reported once per process, not every round.
    static std::atomic<bool> reported{false};
    if (!se_log_enabled())
        return;
    DIR* root = opendir(proc_root.c_str());
    if (!root) {
        // Without a process table there is nothing to walk, now or later.
        if (!reported.exchange(true))
            se_log_err("Toolhelp_dyn::Toolhelp_dyn(): unable to get function pointers (%d)", errno);
        return;
    }
    // The root is opened only to tell a missing tree apart; the walk itself lists it again through
    // numeric_entries.
    closedir(root);
    std::map<std::uint32_t, std::string> names;
    std::vector<Thread_times> threads;
    for (std::uint32_t pid : numeric_entries(proc_root)) {
        const std::string process = proc_root + "/" + std::to_string(pid);
        // The process name is the first line of comm; it is empty if that file cannot be read.
        names[pid] = first_line(process + "/comm");
        for (std::uint32_t tid : numeric_entries(process + "/task")) {
            Thread_times t{pid, tid, 0, 0, 0};
            // Tasks whose stat file cannot be read or parsed, such as ones that ended during the
            // walk, are left out.
            if (read_task(process + "/task/" + std::to_string(tid) + "/stat", t))
                threads.push_back(t);
        }
    }
    // No real pid is expected to match this, so the first thread always prints its process header.
    std::uint32_t last_owner = 0xFFFFFFFFu;
    for (const Thread_times& t : threads) {
        if (t.owner != last_owner) {
            se_log_info("log_thread_times(): process %s / 0x%08x:", names[t.owner].c_str(), t.owner);
            last_owner = t.owner;
        }
        se_log_info("%s", thread_time_line(t.id, t.priority, t.user_100ns, t.kernel_100ns).c_str());
    }
    se_log_info("log_thread_times(): done");
}

void navcore_perf_test(float x, float& float_result, std::int32_t& int_result, std::int64_t& int64_result) {
    // The casts through unsigned make overflowing products wrap instead of being undefined, and
    // each loop writes to a reference parameter so its result is visible to the caller.
    constexpr std::int32_t passes = 1000000;
    {
        Scoped_perf_timer timer("navcore_perf_test(): int mul by var", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            int_result = std::int32_t(std::uint32_t(int_result) * std::uint32_t(i));
    }
    {
        Scoped_perf_timer timer("navcore_perf_test(): int64 mul by var", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            int64_result = std::int64_t(std::uint64_t(int64_result) * std::uint64_t(std::int64_t(i)));
    }
    {
        Scoped_perf_timer timer("navcore_perf_test(): FP mul by 256", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            float_result = x * 256.0f;
    }
    {
        Scoped_perf_timer timer("navcore_perf_test(): FP mul by int var", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            float_result = x * float(i);
    }
    {
        Scoped_perf_timer timer("navcore_perf_test(): FP mul by 256, then truncation", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            int_result = std::int32_t(x * 256.0f);
    }
    {
        Scoped_perf_timer timer("navcore_perf_test(): FP mul by int var, then truncation", 0);
        for (std::int32_t i = 0; i < passes; ++i)
            int_result = std::int32_t(x * float(i));
    }
}

}  // namespace navcore
