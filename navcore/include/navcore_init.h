#pragma once
// Engine start-up: navcore_init prepares the engine half of the process once
// (environment, log, out-of-memory handling, the named engine locks, the
// idle-tasks thread, version lines, two developer switches copied into the
// environment). The idle-tasks thread then runs for the life of the process
// and every 10 s writes the CPU times of every thread on the machine to the
// log (from /proc).
//
// State: the initialised flag (set last by navcore_init; not guarded: the
// program entry calls it once on its first thread); the named locks, built
// by the first navcore_locks call and kept for the life of the process; the
// idle-tasks stop flag, set at process exit.

#include "navcore_mutex.h"

#include <cstdint>
#include <string>

namespace navcore {

// The twelve named engine locks, in their order of construction.
struct Navcore_locks {
    CNamedMutex store{"store"};
    CNamedMutex render_manager{"render_manager"};
    CNamedMutex log{"log"};
    CNamedMutex current_transient_id{"current_transient_id"};
    CNamedMutex opnew_oom{"opnew_oom"};
    CNamedMutex va_oom{"va_oom"};
    CNamedMutex nsm{"nsm"};
    CNamedMutex pp{"pp"};
    CNamedMutex map_update_manager{"map_update_manager"};
    CNamedMutex router{"router"};
    CNamedMutex font_manager{"font_manager"};
    CNamedMutex db_open_close{"db_open_close"};
};

// Built on the first call; lives until the process ends (threads may take a
// lock during the exit).
Navcore_locks& navcore_locks();

// The developer switches that navcore_init copies into the environment. The
// application sets them from "developer.props" before it starts the engine.
struct Navcore_developer_switches {
    bool guidance_debug = false;  // "Enable guidance debug mode"
    bool render_stats = false;    // "Display map render stats"
};
void navcore_set_developer_switches(const Navcore_developer_switches& switches);

// Does the start-up once; later calls return at once.
void navcore_init();
bool navcore_initialized();

// "%s.%s build %s (%s)": version, source revision, build number, build note;
// fields the build leaves unset read "?".
std::string navcore_version_text();

// Writes priority and CPU times of every thread of every process under
// proc_root ("/proc") to the log; nothing while logging is off or when
// proc_root cannot be read (that is logged once per process).
void log_thread_times();
void log_thread_times_from(const std::string& proc_root);

// "log_thread_times():  thread 0x%08x: prio %3d, total %6.2lfs (user %6.2lfs,
// kernel %6.2lfs)" with times in 100-ns units.
std::string thread_time_line(std::uint32_t thread_id, int priority, std::uint64_t user_100ns,
                             std::uint64_t kernel_100ns);

// Timing self-test of integer and floating-point arithmetic.
void navcore_perf_test(float x, float& float_result, std::int32_t& int_result, std::int64_t& int64_result);

}  // namespace navcore
