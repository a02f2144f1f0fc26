/*
 * Lists the items of one hierarchical object as a map from lowercased item text to item id. Only
 * items in the requested language, or with no language, are kept. step() then walks that map and
 * tests each item's number part against the query's keywords. The constructor must fill the map
 * before it sets position_, and each step resolves an id back to its item by a linear scan.
 */
#include "navcore_hier_obj_item_cursor.h"

#include "navcore_dataset_tables.h"
#include "navcore_env.h"
#include "navcore_keyword.h"
#include "navcore_map_obj_cache.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// True when any of the item's paths lies on a layer whose record kind is not 2. False when no
// dataset tables are set, when every layer id is null, or when the item has no paths.
bool has_non_road_path(const Map_hier_obj_item& item) {
    const Dataset_tables* tables = get_navcore_env().dataset_tables;
    for (const Obj_id path : item.path_ids) {
        const Obj_id layer = global_obj_id(path_layer_id(path));
        if (tables != nullptr && layer != null_obj_id && tables->layer_record(obj_id_integral(layer)).kind != 2)
            return true;
    }
    return false;
}

}  // namespace

bool Hier_obj_item_cursor::Natural_less::operator()(const std::string& a, const std::string& b) const {
    return natural_compare(a.c_str(), b.c_str()) < 0;
}

Hier_obj_item_cursor::Hier_obj_item_cursor(Obj_id hier_obj_id, std::shared_ptr<const Keyword_index::Query> query,
                                           Obj_id lang_id)
    : hier_obj_id_(hier_obj_id), query_(std::move(query)), hier_obj_(get_map_hier_obj(hier_obj_id)) {
    fill_items(lang_id);
    position_ = items_.begin();
}

void Hier_obj_item_cursor::fill_items(Obj_id lang_id) {
    Scoped_perf_timer timer("Hier_obj_item_cursor::fill_items()", 0);
    for (const Map_hier_obj_item& item : hier_obj_->items) {
        if (item.lang_id != lang_id && item.lang_id != null_obj_id)
            continue;
        const auto inserted = items_.emplace(make_lower_string(item.text), item.id);
        // When two items share a lowercased text, the first id stays, unless a later duplicate
        // passes has_non_road_path, in which case the later id replaces it.
        if (!inserted.second && has_non_road_path(item))
            inserted.first->second = item.id;
    }
}

const Map_hier_obj_item* Hier_obj_item_cursor::item_of(Obj_id item_id) const {
    // Item ids count the record's interpolated entries, which the decoded list leaves out.
    for (const Map_hier_obj_item& item : hier_obj_->items)
        if (item.id == item_id)
            return &item;
    return nullptr;
}

bool Hier_obj_item_cursor::step() {
    while (position_ != items_.end()) {
        const Obj_id id = position_->second;
        // Advancing before the test means a true result leaves position_ on the next candidate;
        // ids with no matching item are skipped.
        ++position_;
        const Map_hier_obj_item* item = item_of(id);
        if (item == nullptr)
            continue;
        Keyword_match_context context;
        if (keywords_in_text(query_->keywords, number_part(item->text), context)) {
            current_id_ = id;
            context_ = std::move(context);
            return true;
        }
    }
    return false;
}

}  // namespace navcore
