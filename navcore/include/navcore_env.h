#pragma once
// The engine environment: the engine's shared objects and engine-wide
// settings in one record, Navcore_env, of which every thread reads its own
// copy.
//
// State: one reference copy with a reference timestamp (1 at start, 0 while
// a write scope is open, +1 per commit) and one copy per thread, made on the
// thread's first Env_ref::get and freed when the thread ends (the first
// thread's copy lives until the process ends).
// Invariants: a thread touches only its own copy; the reference copy is read
// and written only under Env_ref::ref_lock; a copy whose timestamp is not
// older than the reference timestamp is up to date.
// Locks: Env_ref::ref_lock guards the reference copy and serialises write
// scopes (held for the whole scope; re-entrant for its owner). Readers take
// it only to refresh an outdated copy.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "navcore_shared_ptr.h"
#include "navcore_stopwatch.h"
#include "navcore_tools.h"

namespace navcore {

class CNamedMutex;
class Global_dataset;
class Store2_pager;
class Router;
class Route_manager;
class Route_nav;
class Render_manager;
template <class T>
class Map_obj_cache;
struct Map_path;
struct Map_hier_obj;
struct Map_hier_name;
class Dataset_tables;
class Map_block_cache;
class Resource_manager;

struct Navcore_env {
    Navcore_env();

    Global_dataset* gds = nullptr;          // the open map dataset
    Store2_pager* pager = nullptr;          // the page store
    void* settings = nullptr;               // the main map's settings object, given to render managers
    void* map_update_manager = nullptr;     // traffic-data updates of the map
    Router* router = nullptr;
    Route_manager* route_manager = nullptr;
    Route_nav* route_nav = nullptr;
    void* fix_tracker = nullptr;            // guidance's position on the route
    Render_manager* render_manager = nullptr;  // the screen's render manager
    Dataset_tables* dataset_tables = nullptr;    // layers, languages, name classes, tags of the open maps
    Map_obj_cache<Map_path>* map_path_cache = nullptr;
    Map_obj_cache<Map_hier_name>* hier_name_cache = nullptr;
    Map_obj_cache<Map_hier_obj>* hier_obj_cache = nullptr;
    Map_block_cache* map_block_cache = nullptr;  // made by the first render pass
    std::map<std::string, Stopwatch> perf_counters;  // per render pass, by counter name
    std::int32_t screen_dpi = navcore_default_dpi();
    std::int32_t map_scaling_dpi = navcore_default_dpi();
    Platform_info platform_info;
    std::uint32_t store_free_bytes_hard_min = 1048576;
    bool guidance_running = false;          // guidance commands are refused without it
    bool rules_enabled = true;              // cleared when the Lisp rule base fails to boot
    std::uint32_t min_free_memory = 2097152;
    std::uint32_t font_cache_bytes = 1048576;
    shared_ptr<Resource_manager> resource_manager;  // named resource blobs (marker images)
    std::u16string utf16_scratch;           // the text encoders' work buffer
    bool guidance_debug = false;            // developer switch "Enable guidance debug mode"
    bool render_stats = false;              // developer switch "Display map render stats"
    std::unordered_map<std::string, std::string> vendor_mapping;  // from the geocoder configuration
    std::int32_t timestamp = 0;             // reference timestamp this copy was refreshed from

    // Memory floors by platform type (1 and 3 raise them; 2 keeps them).
    void update_platform_settings();
};

class Env_ref {
public:
    // The calling thread's copy, refreshed first when the reference is newer.
    // Takes no lock while the reference is unchanged or a scope is open.
    static Navcore_env& get();
    static CNamedMutex& ref_lock();
    // The reference timestamp (0 while a write scope is open).
    static std::int32_t reference_timestamp();
    // Thread copies alive now (each is freed when its thread ends).
    static std::int32_t live_thread_copies();
};

inline Navcore_env& get_navcore_env() { return Env_ref::get(); }

// Write scope. The constructor brings the writer's copy up to date and holds
// Env_ref::ref_lock until destruction; the writer changes members of env()
// and commit() publishes the whole copy as the new reference. Without a
// commit the reference and its timestamp stay as they were.
class Env_update {
public:
    explicit Env_update(bool commit_on_exit);
    ~Env_update();
    Env_update(const Env_update&) = delete;
    Env_update& operator=(const Env_update&) = delete;
    Env_update(Env_update&&) = delete;
    Env_update& operator=(Env_update&&) = delete;

    Navcore_env& env() const { return *env_; }
    Navcore_env* operator->() const { return env_; }
    void commit();

private:
    Navcore_env* env_;
    std::int32_t saved_timestamp_;
    bool commit_on_exit_;
};

}  // namespace navcore
