#include "navcore_global_dataset.h"

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_path_queries.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

Global_dataset::Global_dataset() : mutex_("Sp_index::mutex") {}

void Global_dataset::register_db(std::uint32_t) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    bbox_cache_.needs_filling = true;
}

void Global_dataset::unregister_db(std::uint32_t db) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    bbox_cache_.needs_filling = true;
    indexes_.erase(db);
}

std::shared_ptr<Sp_index> Global_dataset::get_sp_index(std::uint32_t db) {
    const std::uint32_t slot = NAVCORE_CHECK_PTR(get_navcore_env().pager)->resolve_db(db);
    std::shared_ptr<Sp_index>& index = indexes_[slot];
    if (!index)
        index = std::make_shared<Sp_index>(slot);
    return index;
}

bool Global_dataset::check_bbox_cache() {
    if (!bbox_cache_.needs_filling)
        return false;
    Scoped_perf_timer timer("check_bbox_cache(): populate bbox cache", 0);
    bbox_cache_.entries.clear();
    bbox_cache_.entries.reserve(1024);
    bbox_cache_.cached_layers = tables_.select_layers([](const std::string& name, const Layer_record&) {
        return wildcard_match(name.c_str(), "admin:country") || wildcard_match(name.c_str(), "admin:region");
    });
    Sp_index::Rect_overlap everywhere(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    Layer_id_set allowed = bbox_cache_.cached_layers;
    Path_bbox_collector collector(bbox_cache_.entries);
    Parse_paths<Path_bbox_collector> parser(*this, allowed, collector);
    query_paths(*this, everywhere, get_navcore_env().pager->opened_dbs(), bbox_cache_.cached_layers, parser, true,
                false, nullptr);
    se_log_info("check_bbox_cache(): %d items", int(bbox_cache_.entries.size()));
    bbox_cache_.needs_filling = false;
    return true;
}

void Global_dataset::run_path_query(Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs,
                                    Layer_id_set layers, Path_sink& sink, bool use_cache) {
    Timed_mutex_lock lock(mutex_, "navcore_map_dataset:1908");
    if (use_cache) {
        check_bbox_cache();
        Rect box;
        query.bbox(box);
        for (const Bbox_cache_entry& entry : bbox_cache_.entries) {
            if (!entry.box.intersects(box) || dbs.count(obj_id_db_slot(entry.id)) == 0 ||
                layers.count(tables_.global_obj_id(path_layer_id(entry.id))) == 0)
                continue;
            if (!sink.add_path(entry.id))
                return;
        }
    }
    const Layer_id_set remaining = set_difference(layers, bbox_cache_.cached_layers);
    Rect box;
    query.bbox(box);
    Path_rect_filter filter(sink, box);
    // The parser holds the remaining layers too: a page with both cached and
    // other layers must not report its cached paths a second time.
    Layer_id_set allowed = remaining;
    Parse_paths<Path_rect_filter> parser(*this, allowed, filter);
    query_paths(*this, query, dbs, remaining, parser, true, false, nullptr);
}

}  // namespace navcore
