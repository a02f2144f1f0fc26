#pragma once
// Decoded object caches: one per kind (paths, hierarchy objects, hierarchy
// names) in the engine environment. An object is decoded on its first get and
// kept for the life of the cache; the pointers handed out stay valid as long.
//
// Items live in their own allocations, so a pointer never moves. An item is
// published only once it is fully built: a build that throws leaves nothing
// in the map. put never destroys an item another thread may be reading: it
// publishes a new item and keeps the old one alive (retired) until the cache
// goes. All operations run under the cache's re-entrant mutex
// "Map_obj_cache<>::mutex", decoding included.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "navcore_map_objects.h"
#include "navcore_mutex.h"

namespace navcore {

template <class T>
class Map_obj_cache {
public:
    struct Item {
        std::uint32_t last_use;
        T object;
    };

    Map_obj_cache() : mutex_("Map_obj_cache<>::mutex") {}
    Map_obj_cache(const Map_obj_cache&) = delete;
    Map_obj_cache& operator=(const Map_obj_cache&) = delete;
    Map_obj_cache(Map_obj_cache&&) = delete;
    Map_obj_cache& operator=(Map_obj_cache&&) = delete;

    // The cached object of the id, built on a miss.
    const T* get(Obj_id id);
    // A copy of an object built elsewhere, published under its own id.
    const T* put(const T& object);
    // 4 per item plus each object's charge.
    std::uint32_t size_bytes();
    std::size_t item_count();

private:
    CNamedMutex mutex_;
    std::unordered_map<Obj_id, std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<Item>> retired_;
};

extern template class Map_obj_cache<Map_path>;
extern template class Map_obj_cache<Map_hier_obj>;
extern template class Map_obj_cache<Map_hier_name>;

// Build an object from its id: decode it from the store (a hierarchy name is
// made empty). Errors of the store leave as exceptions.
Map_path load_map_path(Obj_id path_id);
Map_hier_obj load_map_hier_obj(Obj_id hier_obj_id);

// Through the environment's caches; each asserts the id's type.
const Map_path* get_map_path(Obj_id path_id);
const Map_hier_obj* get_map_hier_obj(Obj_id hier_obj_id);
const Map_hier_name* get_map_hier_name(Obj_id hier_name_id);

}  // namespace navcore
