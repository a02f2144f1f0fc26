#pragma once
// The map databases of one map_render run, open read-only in the engine
// environment (page store, dataset tables and spatial index), for as long as
// the object lives. The environment holds one set at a time.

#include <memory>
#include <string>
#include <vector>

#include "navcore_global_dataset.h"
#include "navcore_store_pager.h"

namespace map_render {

struct Map_error {
    std::string message;  // names the file
};

struct Default_view {
    double lon = 0;  // degrees
    double lat = 0;
    double scale = 0;  // N of 1:N; 0 when the map gives none
};

class Map_set {
public:
    // Throws Map_error naming the first map that is missing or is not a map
    // database.
    explicit Map_set(const std::vector<std::string>& paths);
    ~Map_set();
    Map_set(const Map_set&) = delete;
    Map_set& operator=(const Map_set&) = delete;
    Map_set(Map_set&&) = delete;
    Map_set& operator=(Map_set&&) = delete;

    // The first map's "dataset:default-position" ("LON LAT 1:N"); false
    // when it has none.
    bool default_view(Default_view& view) const;
    // Some map block page of some map meets the world rectangle.
    bool covers(const navcore::Rect& world) const;

    navcore::Store2_pager& pager() { return pager_; }
    navcore::Global_dataset& dataset() { return *dataset_; }

private:
    navcore::Store2_pager pager_;
    std::unique_ptr<navcore::Global_dataset> dataset_;
    std::vector<std::uint32_t> dbs_;
};

}  // namespace map_render
