/*
 * Runs spatial path queries and collects their results. query_paths steps a merged path query
 * until it ends or an abort flag is raised. The two sinks record each path they receive: one with
 * an admin level taken from its layer, the other only for named streets, with their distance.
 * current_street_candidates runs the street sink over road layers around a point.
 */
#include "navcore_path_queries.h"

#include <algorithm>
#include <climits>

#include "navcore_geodesy.h"
#include "navcore_log.h"
#include "navcore_map_obj_cache.h"
#include "navcore_name_select.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_tools.h"

namespace navcore {

void query_paths(Global_dataset& gds, Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs,
                 const Layer_id_set& layers, Page_parser& parser, bool touch, bool record,
                 const volatile std::uint32_t* abort) {
    Scoped_perf_timer timer("query_paths()", 0);
    // With record set, parsed_pages is cleared and then filled with every page parsed.
    if (record)
        gds.parsed_pages().clear();
    int steps = 0;
    {
        Sp_index::Path_query path_query(gds, query, dbs, layers, touch);
        // abort is polled before each step; a null pointer means the loop never aborts.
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
    // admin_level is set only when the path's layer, mapped to its global id, has an entry;
    // otherwise the record keeps its default.
    const auto found = admin_levels_.find(tables_.global_obj_id(path_layer_id(path_id)));
    if (found != admin_levels_.end())
        record.admin_level = found->second;
    records_.push_back(record);
    return true;
}

bool Current_street_sink::add_path(Obj_id path_id) {
    const Map_path& path = *get_map_path(path_id);
    const Obj_id parent = path.parent_id();
    // Paths are skipped, while the query goes on, when they have no parent, no name entry in
    // lang_id, or an empty brief name.
    if (parent == null_obj_id || !hier_obj_name_entry(parent, name_, lang_id_) ||
        format_object_name(gds_, name_, name_brief).empty())
        return true;
    records_.push_back({path_id, path.distance_meters(lon_, lat_)});
    return true;
}

namespace {

std::int32_t clamp_to_int32(std::int64_t v) {
    return std::int32_t(std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, v)));
}

}  // namespace

std::vector<Current_street_record> current_street_candidates(Global_dataset& gds,
                                                             const std::unordered_set<std::uint32_t>& dbs,
                                                             double lon, double lat, Obj_id lang_id,
                                                             double radius_m) {
    const World_point center = Map_global_csys::lon_lat_to_world(lon, lat);
    // Half side of the search square in world units. Example: 100 m at 0.5 m per unit gives n =
    // 200.
    const std::int64_t n = std::int64_t(radius_m / Map_global_csys::units_to_meters_at(1, center));
    const Rect box = Rect::from_corners(clamp_to_int32(center.x - n), clamp_to_int32(center.y - n),
                                        clamp_to_int32(center.x + n), clamp_to_int32(center.y + n));
    Sp_index::Rect_overlap query(box.left, box.top, box.right, box.bottom);
    const Layer_id_set roads = gds.select_layers(
        [](const std::string& name, const Layer_record&) { return wildcard_match(name.c_str(), "road*"); });
    Current_street_sink sink(gds, lang_id, lon, lat);
    gds.run_path_query(query, dbs, roads, sink, true);
    std::vector<Current_street_record>& found = sink.records();
    // stable_sort keeps query order among equal distances.
    std::stable_sort(found.begin(), found.end(), [](const Current_street_record& a, const Current_street_record& b) {
        return a.distance < b.distance;
    });
    return std::move(found);
}

bool geo_bbox_intersects(const Geo_bbox& a, const Geo_bbox& b) {
    // Boxes whose edges only touch count as intersecting.
    return a.max_y >= b.min_y && a.min_y <= b.max_y && a.max_x >= b.min_x && a.min_x <= b.max_x;
}

}  // namespace navcore
