#pragma once
// The dataset-wide tables of the open map databases: layers, languages, name
// classes and hierarchy tags. Each database numbers its own entries (local
// ids, db slot not 0); the dataset gives every distinct name one record whose
// index is its dataset-wide id (db slot 0), and translates local ids to it.
//
// Layer id sets are ordered sets of Obj_id (the unsigned order of the 64
// bits, obj_id_less). Records are kept in stable storage and the tables are
// guarded by a reader-writer lock, so a database registered on one thread
// never moves a record another thread reads; readers get copies.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "navcore_obj_id.h"

namespace Json {
class Value;
}

namespace navcore {

using Layer_id_set = std::set<Obj_id>;

struct Layer_record {
    std::uint32_t kind = 0;  // 2: a road layer of the routing graph
    std::string name;
    std::map<std::uint32_t, Obj_id> local_ids;  // db slot -> the layer's local id there
};

class Dataset_tables {
public:
    // Enter a database's entry under its local index; a name met before (in
    // any database) keeps its record. Returns the dataset-wide id.
    Obj_id add_layer(std::uint32_t db, std::uint32_t local_index, const std::string& name, std::uint32_t kind);
    Obj_id add_lang(std::uint32_t db, std::uint32_t local_index, const std::string& name);
    Obj_id add_nameclass(std::uint32_t db, std::uint32_t local_index, const std::string& name);
    Obj_id add_hier_tag(std::uint32_t db, std::uint32_t local_index, const std::string& name);

    // Local id of a layer, language or name class to its dataset-wide id; db
    // slot 0 passes unchanged; null and unknown ids give the null id.
    Obj_id global_obj_id(Obj_id local) const;
    Obj_id global_hier_tag_id(Obj_id local) const;

    std::uint32_t layer_count() const;
    std::uint32_t hier_tag_count() const;
    Layer_record layer_record(std::uint32_t index) const;
    std::string layer_name(Obj_id layer_id) const;
    // The layer's local id in db, or 0 when db does not have it.
    Obj_id layer_local_id(Obj_id global_layer, std::uint32_t db) const;
    // Dataset-wide ids of the layers whose (name, record) pass the test.
    Layer_id_set select_layers(const std::function<bool(const std::string&, const Layer_record&)>& test) const;

private:
    struct Named_table {
        std::deque<std::string> names;
        std::unordered_map<std::string, std::uint32_t> index_of;
    };
    Obj_id add_entry(Named_table& table, std::uint32_t type, std::uint32_t db, std::uint32_t local_index,
                     const std::string& name);
    Obj_id translate(Obj_id local) const;

    mutable std::shared_mutex mutex_;
    std::deque<Layer_record> layers_;
    Named_table layer_names_;
    Named_table langs_;
    Named_table nameclasses_;
    Named_table hier_tags_;
    std::unordered_map<Obj_id, Obj_id> translation_;
};

// The tables of the engine environment (null while no dataset is set up);
// the decoders make ids dataset-wide through them.
Obj_id global_obj_id(Obj_id local);
Obj_id global_hier_tag_id(Obj_id local);

// A layer (o_layer) or hierarchy tag (o_hier_tag) id whose dataset-wide form
// has that type and names an existing record.
bool valid_obj_p(const Dataset_tables& tables, Obj_id id, Obj_type type);
// Null or an empty array: true. Otherwise true when a non-empty string
// element matches the name (wildcard_match: case-insensitive, '*', '?').
bool layer_matches_patterns(const Json::Value& patterns, const std::string& name);
Layer_id_set select_layers_matching(const Dataset_tables& tables, const Json::Value& patterns);
// The ids of a that are not in b.
Layer_id_set set_difference(const Layer_id_set& a, const Layer_id_set& b);
inline std::uint32_t page_id_db_slot(Page_id page) { return page >> 24; }
// The db-local layer of a path: its db slot and the layer index in its item index.
inline Obj_id path_layer_id(Obj_id path_id) {
    return obj_id(o_layer, obj_id_db_slot(path_id), obj_id_item_index(path_id));
}

}  // namespace navcore
