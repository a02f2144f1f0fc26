/*
 * Merges the name tables of several databases (layers, languages, name classes and hierarchy tags)
 * into one global table per kind. A local id, made of type, database slot and local index, maps to
 * a global id with slot 0 and the index of the merged name; names are matched without regard to
 * case. Writers take the shared_mutex exclusively and readers share it. The free functions go
 * through the tables in the environment, and when there are none they accept only ids already in
 * slot 0. The rest of the code selects layers by wildcard patterns given in JSON.
 */
#include "navcore_dataset_tables.h"

#include <json/json.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "navcore_env.h"
#include "navcore_keyword.h"
#include "navcore_tools.h"

namespace navcore {

// The caller holds the exclusive lock. A name's global index is its position in names, so once
// given it never changes. Registering the same local id again replaces its mapping.
Obj_id Dataset_tables::add_entry(Named_table& table, std::uint32_t type, std::uint32_t db, std::uint32_t local_index,
                                 const std::string& name) {
    // Names that differ only in case are one entry; the first spelling stays.
    const std::string key = make_lower_string(name);
    auto found = table.index_of.find(key);
    if (found == table.index_of.end()) {
        found = table.index_of.emplace(key, std::uint32_t(table.names.size())).first;
        table.names.push_back(name);
    }
    const Obj_id global = obj_id(type, 0, found->second);
    translation_[obj_id(type, db, local_index)] = global;
    return global;
}

// A new name gets the next index, so a record is appended exactly when that index equals
// layers_.size(). Only add_layer adds to layer_names_, which keeps the two in step. Each
// database's local layer id is kept in the record.
Obj_id Dataset_tables::add_layer(std::uint32_t db, std::uint32_t local_index, const std::string& name,
                                 std::uint32_t kind) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const Obj_id global = add_entry(layer_names_, o_layer, db, local_index, name);
    if (obj_id_integral(global) == layers_.size())
        layers_.push_back({kind, name, {}});
    layers_[obj_id_integral(global)].local_ids[db] = make_layer_id(std::int32_t(local_index), db);
    return global;
}

Obj_id Dataset_tables::add_lang(std::uint32_t db, std::uint32_t local_index, const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return add_entry(langs_, o_lang, db, local_index, name);
}

Obj_id Dataset_tables::add_nameclass(std::uint32_t db, std::uint32_t local_index, const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return add_entry(nameclasses_, o_nameclass, db, local_index, name);
}

Obj_id Dataset_tables::add_hier_tag(std::uint32_t db, std::uint32_t local_index, const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return add_entry(hier_tags_, o_hier_tag, db, local_index, name);
}

// The null id and ids already in slot 0 pass through unchanged; an unknown local id gives
// null_obj_id.
Obj_id Dataset_tables::translate(Obj_id local) const {
    if (local == null_obj_id || obj_id_db_slot(local) == 0)
        return local;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = translation_.find(local);
    return found == translation_.end() ? null_obj_id : found->second;
}

// The two lookups split by type: hierarchy tags go only through global_hier_tag_id, everything
// else only through global_obj_id.
Obj_id Dataset_tables::global_obj_id(Obj_id local) const {
    return obj_id_type(local) == o_hier_tag ? null_obj_id : translate(local);
}

Obj_id Dataset_tables::global_hier_tag_id(Obj_id local) const {
    return obj_id_type(local) == o_hier_tag ? translate(local) : null_obj_id;
}

std::uint32_t Dataset_tables::layer_count() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return std::uint32_t(layers_.size());
}

std::uint32_t Dataset_tables::hier_tag_count() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return std::uint32_t(hier_tags_.names.size());
}

// Returns a copy made under the lock; an index past the end gives a default record.
Layer_record Dataset_tables::layer_record(std::uint32_t index) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return index < layers_.size() ? layers_[index] : Layer_record();
}

std::string Dataset_tables::layer_name(Obj_id layer_id) const {
    navcore_assert(valid_obj_p(*this, layer_id, o_layer), "valid_obj_p(obj_id)", __FILE__, __LINE__);
    return layer_record(obj_id_integral(global_obj_id(layer_id))).name;
}

// global_layer must carry a global index. A database with no local id for that layer gives
// null_obj_id.
Obj_id Dataset_tables::layer_local_id(Obj_id global_layer, std::uint32_t db) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const std::uint32_t index = obj_id_integral(global_layer);
    if (index >= layers_.size())
        return null_obj_id;
    const auto found = layers_[index].local_ids.find(db);
    return found == layers_[index].local_ids.end() ? null_obj_id : found->second;
}

// The count and each record are read under separate short locks, so test runs with no lock held.
// Layers added meanwhile lie past the count and are not seen.
Layer_id_set Dataset_tables::select_layers(
    const std::function<bool(const std::string&, const Layer_record&)>& test) const {
    Layer_id_set selected;
    const std::uint32_t count = layer_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Layer_record record = layer_record(i);
        if (test(record.name, record))
            selected.insert(obj_id(o_layer, 0, i));
    }
    return selected;
}

// Without tables, slot 0 ids pass and any local id becomes null_obj_id.
Obj_id global_obj_id(Obj_id local) {
    const Dataset_tables* tables = get_navcore_env().dataset_tables;
    if (tables == nullptr)
        return obj_id_db_slot(local) == 0 ? local : null_obj_id;
    return tables->global_obj_id(local);
}

Obj_id global_hier_tag_id(Obj_id local) {
    const Dataset_tables* tables = get_navcore_env().dataset_tables;
    if (tables == nullptr)
        return obj_id_db_slot(local) == 0 ? local : null_obj_id;
    return tables->global_hier_tag_id(local);
}

// Only layer and hierarchy tag types can be valid, and the id must translate to a global index
// below the current count.
bool valid_obj_p(const Dataset_tables& tables, Obj_id id, Obj_type type) {
    if (type == o_layer) {
        const Obj_id global = tables.global_obj_id(id);
        return obj_id_type(global) == o_layer && obj_id_integral(global) < tables.layer_count();
    }
    if (type == o_hier_tag) {
        const Obj_id global = tables.global_hier_tag_id(id);
        return obj_id_type(global) == o_hier_tag && obj_id_integral(global) < tables.hier_tag_count();
    }
    return false;
}

// Null and an empty array match every name, and a value that is not an array matches none.
// Patterns that are not strings, or are empty, are skipped.
bool layer_matches_patterns(const Json::Value& patterns, const std::string& name) {
    if (patterns.isNull() || (patterns.isArray() && patterns.empty()))
        return true;
    if (!patterns.isArray())
        return false;
    for (const Json::Value& pattern : patterns) {
        if (pattern.isString() && !pattern.asString().empty() &&
            wildcard_match(name.c_str(), pattern.asCString()))
            return true;
    }
    return false;
}

Layer_id_set select_layers_matching(const Dataset_tables& tables, const Json::Value& patterns) {
    return tables.select_layers(
        [&patterns](const std::string& name, const Layer_record&) { return layer_matches_patterns(patterns, name); });
}

// std::set_difference needs both sets ordered by obj_id_less.
Layer_id_set set_difference(const Layer_id_set& a, const Layer_id_set& b) {
    Layer_id_set out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()), obj_id_less);
    return out;
}

}  // namespace navcore
