/*
 * Orders result records: regions by more components, then higher admin level, then smaller
 * distance; nearby objects by ascending layer category rank.
 */
#include "navcore_result_orders.h"

namespace navcore {

bool region_record_less(const Region_record& a, const Region_record& b) {
    if (a.component_count != b.component_count)
        return a.component_count > b.component_count;
    if (a.admin_level != b.admin_level)
        return a.admin_level > b.admin_level;
    return a.distance < b.distance;
}

std::int32_t layer_category_rank(const Api_layer_info& table, Obj_id path_id) {
    const Obj_id layer =
        table.tables != nullptr ? table.tables->global_obj_id(path_layer_id(path_id)) : path_layer_id(path_id);
    const auto found = table.category_ranks.find(layer);
    // Layers with no rank get 5.
    return found == table.category_ranks.end() ? 5 : found->second;
}

bool nearby_object_less(const Api_layer_info& table, const Nearby_object_record& a, const Nearby_object_record& b) {
    // A rank of 0 means not computed yet; the computed rank is cached in the record.
    if (a.category_rank == 0)
        a.category_rank = layer_category_rank(table, a.path_id);
    if (b.category_rank == 0)
        b.category_rank = layer_category_rank(table, b.path_id);
    return a.category_rank < b.category_rank;
}

}  // namespace navcore
