/*
 * Opens the map databases of a run in the engine's shared environment and answers questions about
 * them. The constructor publishes the pager and an empty dataset before opening any map, then
 * registers each map's spatial index under the dataset mutex. The destructor frees the dataset,
 * then clears the environment. default_view reads the first map's metadata; covers probes each
 * map's R-tree for one overlapping entry.
 */
#include "map_set.h"

#include <cstdio>
#include <filesystem>

#include <json/json.h>

#include "navcore_env.h"
#include "navcore_gist_cursor.h"
#include "navcore_mutex.h"
#include "navcore_rt_ext.h"
#include "navcore_sp_index.h"

namespace map_render {

namespace {

std::string folder_of(const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    // The pager's folder is that of the first map, or the current folder when no path is given.
    return paths.empty() ? std::string(".") : fs::absolute(fs::path(paths.front())).parent_path().string();
}

// Null arguments clear the pager, dataset and tables from the environment.
void publish(navcore::Store2_pager* pager, navcore::Global_dataset* dataset) {
    navcore::Env_update update(true);
    update->pager = pager;
    update->gds = dataset;
    update->dataset_tables = dataset ? &dataset->tables() : nullptr;
}

}  // namespace

Map_set::Map_set(const std::vector<std::string>& paths)
    : pager_(folder_of(paths)), dataset_(new navcore::Global_dataset) {
    publish(&pager_, dataset_.get());
    for (const std::string& path : paths) {
        if (!std::filesystem::is_regular_file(path))
            throw Map_error{path + ": no such map database"};
        try {
            const std::uint32_t db = pager_.open_db(path, false);
            navcore::Timed_mutex_lock lock(dataset_->mutex(), NAVCORE_SOURCE_POS);
            dataset_->get_sp_index(db);
            dataset_->register_db(db);
            dbs_.push_back(db);
        } catch (const std::exception& e) {
            throw Map_error{path + ": not a map database (" + e.what() + ")"};
        }
    }
}

Map_set::~Map_set() {
    dataset_.reset();
    publish(nullptr, nullptr);
}

bool Map_set::default_view(Default_view& view) const {
    // Needs at least one map.
    const navcore::shared_ptr<Json::Value> metadata = pager_.metadata(dbs_.front());
    if (!metadata || !(*metadata)["props"].isObject())
        return false;
    const Json::Value& position = (*metadata)["props"]["dataset:default-position"];
    int scale = 0;
    // "7.42 43.73 1:20000" gives lon 7.42, lat 43.73 and scale 20000; without the "1:N" part
    // sscanf returns 2 and the scale stays 0.
    if (!position.isString() ||
        std::sscanf(position.asCString(), "%lf %lf 1:%d", &view.lon, &view.lat, &scale) < 2)
        return false;
    view.scale = scale;
    return true;
}

bool Map_set::covers(const navcore::Rect& world) const {
    using namespace navcore;
    // rt_rect takes left, right, top, bottom in that order.
    const rt_query_t query(rt_query_t::overlap, rt_rect{double(world.left), double(world.right), double(world.top),
                                                        double(world.bottom)});
    Timed_mutex_lock lock(dataset_->mutex(), NAVCORE_SOURCE_POS);
    for (const std::uint32_t db : dbs_) {
        gist_index_t& rtree = dataset_->get_sp_index(db)->rtree();
        gist_cursor_t cursor;
        const std::uint8_t* key = nullptr;
        const std::uint8_t* data = nullptr;
        int klen = 0, dlen = 0;
        bool eof = true;
        if (rtree.fetch_init(cursor, &query, 0, 0) == RCOK)
            rtree.fetch_buf(cursor, key, klen, data, dlen, eof);
        rtree.release_pages(cursor);
        // A first fetch that is not at the end means some entry of this map overlaps, and later
        // maps are not queried.
        if (!eof)
            return true;
    }
    return false;
}

}  // namespace map_render
