/*
 * Keeps map objects keyed by id, building each on first request by decoding its record from page
 * streams. Items are held by heap pointer, so an object's address stays fixed while it is in the
 * map. An item replaced by put is moved to retired_ rather than freed, so pointers handed out
 * earlier stay valid. The cache is instantiated for paths, hierarchy objects and hierarchy names.
 * The free getters check the id's type and use the matching cache from the environment.
 */
#include "navcore_map_obj_cache.h"

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_packed_map_reader.h"
#include "navcore_page_stream.h"
#include "navcore_stopwatch.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Maps each cached kind to the function that builds it from an id.
template <class T>
T build_from_id(Obj_id id);

template <>
Map_path build_from_id<Map_path>(Obj_id id) {
    return load_map_path(id);
}

template <>
Map_hier_obj build_from_id<Map_hier_obj>(Obj_id id) {
    return load_map_hier_obj(id);
}

template <>
Map_hier_name build_from_id<Map_hier_name>(Obj_id id) {
    return Map_hier_name(id);
}

const char* kind_name(const Map_path*) { return "Map_path"; }
const char* kind_name(const Map_hier_obj*) { return "Map_hier_obj"; }
const char* kind_name(const Map_hier_name*) { return "Map_hier_name"; }

}  // namespace

// A hit only refreshes last_use. A miss builds the object under the mutex, so requests for other
// ids wait for it too.
template <class T>
const T* Map_obj_cache<T>::get(Obj_id id) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    const auto found = items_.find(id);
    if (found != items_.end()) {
        found->second->last_use = get_tick_count();
        return &found->second->object;
    }
    // Built fully before it is entered: a throw leaves no half-built item.
    std::unique_ptr<Item> item(new Item{get_tick_count(), build_from_id<T>(id)});
    const T* object = &item->object;
    items_.emplace(id, std::move(item));
    // Logs at every multiple of 256 items: 256, 512, and so on.
    if ((items_.size() & 0xFF) == 0)
        se_log_info("%s_cache::get(): new item; total %d items occupying %d KB", kind_name(object), int(items_.size()),
                    int(size_bytes() >> 10));
    return object;
}

// Stores a copy keyed by object.id. Any earlier item for that id is retired, not destroyed.
template <class T>
const T* Map_obj_cache<T>::put(const T& object) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    std::unique_ptr<Item> item(new Item{get_tick_count(), object});
    const T* copy = &item->object;
    std::unique_ptr<Item>& slot = items_[object.id];
    if (slot)
        retired_.push_back(std::move(slot));
    slot = std::move(item);
    return copy;
}

// Adds a 4-byte charge per entry to each object's own estimate.
template <class T>
std::uint32_t Map_obj_cache<T>::size_bytes() {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    std::uint32_t total = 0;
    for (const auto& entry : items_)
        total += 4 + entry.second->object.size_bytes();
    return total;
}

template <class T>
std::size_t Map_obj_cache<T>::item_count() {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    return items_.size();
}

template class Map_obj_cache<Map_path>;
template class Map_obj_cache<Map_hier_obj>;
template class Map_obj_cache<Map_hier_name>;

// Streams from the offset stored in the id. The id's item index is passed as the layer index.
Map_path load_map_path(Obj_id path_id) {
    Map_path path(path_id);
    Map_path_page_stream stream(obj_id_page_id(path_id), int(obj_id_offset(path_id)), 0, false, false);
    Packed_map_reader reader(stream);
    read_map_path(reader, path, obj_id_item_index(path_id));
    return path;
}

Map_hier_obj load_map_hier_obj(Obj_id hier_obj_id) {
    Map_hier_obj object(hier_obj_id);
    Map_hier_page_stream stream(obj_id_page_id(hier_obj_id), int(obj_id_offset(hier_obj_id)), 0, false, false);
    Packed_map_reader reader(stream, 0, 0, 0, 0, 32);
    read_hier_obj(reader, object);
    return object;
}

// Asserts that the id is a path id and that the environment has a path cache.
const Map_path* get_map_path(Obj_id path_id) {
    navcore_assert(obj_id_type(path_id) == o_path, "obj_type(path_id) == o_path", __FILE__, __LINE__);
    return NAVCORE_CHECK_PTR(get_navcore_env().map_path_cache)->get(path_id);
}

const Map_hier_obj* get_map_hier_obj(Obj_id hier_obj_id) {
    navcore_assert(obj_id_type(hier_obj_id) == o_hier_obj, "obj_type(hier_obj_id) == o_hier_obj", __FILE__,
                   __LINE__);
    return NAVCORE_CHECK_PTR(get_navcore_env().hier_obj_cache)->get(hier_obj_id);
}

const Map_hier_name* get_map_hier_name(Obj_id hier_name_id) {
    navcore_assert(obj_id_type(hier_name_id) == o_hier_name, "obj_type(hier_name_id) == o_hier_name", __FILE__,
                   __LINE__);
    return NAVCORE_CHECK_PTR(get_navcore_env().hier_name_cache)->get(hier_name_id);
}

}  // namespace navcore
