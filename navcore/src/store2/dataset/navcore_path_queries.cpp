#include "navcore_path_queries.h"

#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

void query_paths(Global_dataset& gds, Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs,
                 const Layer_id_set& layers, Page_parser& parser, bool touch, bool record,
                 const volatile std::uint32_t* abort) {
    Scoped_perf_timer timer("query_paths()", 0);
    if (record)
        gds.parsed_pages().clear();
    int steps = 0;
    {
        Sp_index::Path_query path_query(gds, query, dbs, layers, touch);
        while (abort == nullptr || *abort == 0) {
            if (!path_query.next(parser, record ? &gds.parsed_pages() : nullptr))
                break;
            ++steps;
        }
    }
    se_log_info("query_paths(): %d items", steps);
}

bool Enclosing_regions_sink::add_path(Obj_id path_id) {
    Region_record record;
    record.path_id = path_id;
    const auto found = admin_levels_.find(tables_.global_obj_id(path_layer_id(path_id)));
    if (found != admin_levels_.end())
        record.admin_level = found->second;
    records_.push_back(record);
    return true;
}

bool geo_bbox_intersects(const Geo_bbox& a, const Geo_bbox& b) {
    return a.max_y >= b.min_y && a.min_y <= b.max_y && a.max_x >= b.min_x && a.min_x <= b.max_x;
}

}  // namespace navcore
