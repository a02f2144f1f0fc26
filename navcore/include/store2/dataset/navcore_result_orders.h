#pragma once
// The orders of search results. Each test is true when a comes before b.
//   region order    component count larger first, admin level larger first,
//                   distance smaller first (sort stably)
//   category order  category rank of the path's layer smaller first, the rank
//                   looked up once and kept in the record (sort stably)
//   distance order  whole metres, smaller first
//   name order      UTF-8 bytes as unsigned values, a prefix first

#include <cstdint>
#include <map>
#include <string>

#include "navcore_dataset_tables.h"
#include "navcore_path_queries.h"

namespace navcore {

struct Nearby_object_record {
    Obj_id parent_id = null_obj_id;
    Obj_id path_id = null_obj_id;
    double distance = 0;
    std::uint32_t link_kind = 0;
    mutable std::int32_t category_rank = 0;  // 0: not looked up yet; filled by the comparison
};

// Dataset-wide layer id -> category rank and admin level.
struct Api_layer_info {
    const Dataset_tables* tables = nullptr;
    std::map<Obj_id, std::int32_t> category_ranks;
    std::map<Obj_id, std::int32_t> admin_levels;
};

bool region_record_less(const Region_record& a, const Region_record& b);
// 5 for a layer the map does not list.
std::int32_t layer_category_rank(const Api_layer_info& table, Obj_id path_id);
bool nearby_object_less(const Api_layer_info& table, const Nearby_object_record& a, const Nearby_object_record& b);

struct AddressItemDistanceLess {
    template <class Item>
    bool operator()(const Item& a, const Item& b) const {
        return a.distance < b.distance;
    }
};

struct AddressItemNameLess {
    template <class Item>
    bool operator()(const Item& a, const Item& b) const {
        return std::string(a.name) < std::string(b.name);
    }
};

}  // namespace navcore
