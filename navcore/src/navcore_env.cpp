/*
 * Keeps one reference Navcore_env and gives each thread its own copy, which Env_ref::get refreshes
 * whenever the copy's timestamp is older than the global reference timestamp. Edits go through
 * Env_update. It takes ref_lock, brings the thread's copy up to date and sets the reference
 * timestamp to 0, so other threads keep their copies meanwhile. The caller edits the copy from
 * get(). Commit copies it into the reference with the next timestamp; if nothing was committed,
 * the destructor restores the old timestamp before releasing the lock. Platform information is
 * read once per process and copied into each env.
 */
#include "navcore_env.h"

#include <pthread.h>

#include "navcore_atomic.h"
#include "navcore_log.h"
#include "navcore_mutex.h"

namespace navcore {

namespace {

// Constant-initialised, so the first Env_ref::get of any static initialiser
// already sees 1.
Atomic_int reference_timestamp_{1};

// The fast path reads this plain pointer; the key below only frees the copy
// when its thread ends. Key destructors do not run for the first thread,
// whose copy stays valid through the static destructors at exit.
thread_local Navcore_env* thread_env = nullptr;
// Counts per-thread copies made and not yet freed by their key destructor.
Atomic_int live_thread_copies_{0};

// The reference copy and its lock are never destroyed: engine threads are not
// joined at exit and may still refresh their copies then.
Navcore_env& reference_env() {
    static Navcore_env* const reference = new Navcore_env;
    return *reference;
}

// Runs as the key destructor when a thread that made a copy exits. Clearing thread_env first means
// any later get on that thread builds a fresh copy instead of using the freed one.
void free_thread_env(void* env) {
    thread_env = nullptr;
    delete static_cast<Navcore_env*>(env);
    live_thread_copies_.sub(1);
}

pthread_key_t thread_env_key() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        NAVCORE_ASSERT(pthread_key_create(&k, free_thread_env) == 0);
        return k;
    }();
    return key;
}

Navcore_env* make_thread_env() {
    auto* env = new Navcore_env;
    live_thread_copies_.add(1);
    // Registering the copy under the key is what makes free_thread_env run for it at thread exit.
    pthread_setspecific(thread_env_key(), env);
    thread_env = env;
    return env;
}

void refresh(Navcore_env& env, std::int32_t seen_timestamp) {
    Navcore_env& reference = reference_env();
    se_log_info("Env_ref::get(): copying ref 0x%llx (timestamp %d) to env 0x%llx (timestamp %d)",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&reference)),
                seen_timestamp,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&env)),
                env.timestamp);
    Timed_mutex_lock lock(Env_ref::ref_lock(), NAVCORE_SOURCE_POS);
    env = reference;
    // The stamp is read under the lock, so it matches the contents just copied; it may be newer
    // than seen_timestamp if a commit landed in between.
    env.timestamp = reference_timestamp_.get();
    se_log_info("Env_ref::get(): copy completed");
}

const Platform_info& process_platform_info() {
    static const Platform_info info = get_platform_info(0);
    return info;
}

}  // namespace

Navcore_env::Navcore_env() : platform_info(process_platform_info()) {}

void Navcore_env::update_platform_settings() {
    se_log_info("Navcore_env::update_platform_settings(): plaform_type_string %s",
                platform_info.platform_type.c_str());
    // Type 1 is 'pocketpc' and type 3 is any unrecognised name (see platform_type_number); type 2
    // keeps the defaults. The log shows KB by shifting right 10 bits, so 16777216 bytes print as
    // 16384KB.
    if (platform_info.type == 1) {
        se_log_info("Navcore_env::update_platform_settings(): detected PPC2003(SE)");
        min_free_memory = 16777216;
        store_free_bytes_hard_min = 1048576;
        font_cache_bytes = 524288;
    } else if (platform_info.type == 3) {
        min_free_memory = 2097152;
        store_free_bytes_hard_min = 1048576;
        font_cache_bytes = 524288;
    }
    se_log_info("Navcore_env::update_platform_settings(): min_free_memory %dKB, "
                "store_free_bytes_hard_min %dKB",
                static_cast<int>(min_free_memory >> 10),
                static_cast<int>(store_free_bytes_hard_min >> 10));
}

Navcore_env& Env_ref::get() {
    Navcore_env* env = thread_env;
    if (!env)
        env = make_thread_env();
    const std::int32_t reference = reference_timestamp_.get();
    // Zero means an Env_update is in progress, so the thread keeps its current copy without
    // touching ref_lock. Example: with reference 3, a copy stamped 2 is refreshed and one stamped
    // 3 is returned as is.
    if (reference == 0 || env->timestamp >= reference)
        return *env;
    refresh(*env, reference);
    return *env;
}

CNamedMutex& Env_ref::ref_lock() {
    static CNamedMutex* const lock = new CNamedMutex("Env_ref::ref_lock");
    return *lock;
}

std::int32_t Env_ref::reference_timestamp() { return reference_timestamp_.get(); }

std::int32_t Env_ref::live_thread_copies() { return live_thread_copies_.get(); }

Env_update::Env_update(bool commit_on_exit)
    : env_(&Env_ref::get()), saved_timestamp_(0), commit_on_exit_(commit_on_exit) {
    Env_ref::ref_lock().enter();
    // Calling get again under the lock brings env_ up to date with any commit made before the lock
    // was taken, so edits start from the latest reference.
    Env_ref::get();
    saved_timestamp_ = reference_timestamp_.get();
    // Zero stops other threads from refreshing until commit or the destructor sets a real stamp
    // again.
    reference_timestamp_.set(0);
}

void Env_update::commit() {
    Navcore_env& reference = reference_env();
    reference = *env_;
    // Example: saved stamp 4 becomes 5 for the reference and the global stamp, so every copy
    // stamped 4 or less, this thread's own included, is refreshed on its next get.
    reference.timestamp = saved_timestamp_ + 1;
    reference_timestamp_.set(saved_timestamp_ + 1);
}

Env_update::~Env_update() {
    if (commit_on_exit_)
        commit();
    // Still zero means commit was not called; restoring the old stamp lets readers carry on
    // without refreshing.
    if (reference_timestamp_.get() == 0)
        reference_timestamp_.set(saved_timestamp_);
    Env_ref::ref_lock().leave();
}

}  // namespace navcore
