/*
 * Builds map databases and a search engine over them for the address-search tests. write_map turns
 * a list of places into drawn features, house buildings and hierarchy objects, and passes them to
 * the map builder's database writer. layer_table reads the repository's layer JSON and can rename
 * layers by plain text substitution first. Search_engine points the global navcore environment at
 * its own pager, dataset and caches, then opens and registers each map; its destructor sets those
 * pointers back to null. The environment therefore serves whichever engine was constructed last,
 * and destroying any engine clears it.
 */
#include "dataset_search_maps.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <fstream>
#include <stdexcept>
#include <sstream>

#include "map_database_writer.h"
#include "navcore_env.h"
#include "navcore_hier_manager.h"

namespace search_test {

using map_builder::Feature;
using map_builder::Hier_level;
using map_builder::Hier_object;
using map_builder::Segment;
using navcore::Obj_id;

namespace {

// One grid cell is 4096 coordinate units; places are laid out four cells apart along x.
constexpr std::int32_t cell = 1 << 12;

// The four corners of an axis-aligned square as an outer ring, starting at (x, y).
Segment square(std::int32_t x, std::int32_t y, std::int32_t side) {
    return {map_builder::seg_outer_ring, {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
}

// The layer of that name in any letter case.
std::uint32_t find_layer(const map_builder::Layer_table& table, const std::string& name) {
    // A linear scan that compares names with strcasecmp and returns the first match. An unknown
    // name throws, so a layer-table mismatch fails the test loudly.
    for (std::size_t i = 0; i < table.layers().size(); ++i)
        if (strcasecmp(table.layers()[i].name.c_str(), name.c_str()) == 0)
            return std::uint32_t(i);
    throw std::runtime_error("no layer " + name);
}

// Cities use the "admin:town" layer. Streets and any other level fall to the default case and use
// "road:residential".
std::uint32_t layer_of(const map_builder::Layer_table& table, Hier_level level) {
    switch (level) {
    case Hier_level::country: return find_layer(table, "admin:country");
    case Hier_level::region: return find_layer(table, "admin:region");
    case Hier_level::city: return find_layer(table, "admin:town");
    case Hier_level::district: return find_layer(table, "admin:district");
    default: return find_layer(table, "road:residential");
    }
}

}  // namespace

// Every quoted occurrence of a from-name is replaced, wherever it appears in the JSON. The quotes
// keep a name from matching part of a longer one. The search resumes one character past each hit,
// so a replacement equal to its source cannot loop.
map_builder::Layer_table layer_table(const std::vector<std::pair<std::string, std::string>>& renames) {
    std::ifstream in(MAP_BUILDER_LAYERS_PATH);
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    for (const auto& rename : renames) {
        const std::string from = "\"" + rename.first + "\"";
        for (std::size_t at = json.find(from); at != std::string::npos; at = json.find(from, at + 1))
            json.replace(at, from.size(), "\"" + rename.second + "\"");
    }
    return map_builder::Layer_table::parse(json, MAP_BUILDER_LAYERS_PATH);
}

// Place i is drawn at x = 4096*(4i+4), y = 16384; for example, i=0 gives x=16384 and i=1 gives
// x=32768. Areas get a square two cells wide and streets a one-cell diagonal line. Each house is a
// 32-unit square one cell above the place, spaced 64 units apart.
void write_map(const std::string& path, const std::string& log_dir, const map_builder::Layer_table& table,
               const std::vector<Place>& places) {
    std::vector<Feature> features;
    map_builder::Hierarchy hierarchy;
    const std::uint32_t house_layer = find_layer(table, "struct:house");
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& place = places[i];
        const std::int32_t x = cell * std::int32_t(4 * i + 4);
        const std::int32_t y = cell * 4;
        Feature drawn;
        drawn.layer = layer_of(table, place.level);
        drawn.source_id = i + 1;
        drawn.names.push_back({-1, place.name});
        if (place.level == Hier_level::street)
            drawn.segments.push_back({map_builder::seg_line, {{x, y}, {x + cell, y + cell}}});
        else
            drawn.segments.push_back(square(x, y, 2 * cell));
        Hier_object object;
        object.level = place.level;
        object.names.push_back({-1, place.name});
        // The parent index is passed through unchecked, which lets a test write a parent cycle.
        object.parent = place.parent;
        // Taken before the push, features.size() is the index the drawn feature will have.
        object.features.push_back(std::uint32_t(features.size()));
        object.bbox = drawn.bbox();
        object.point = {x, y};
        object.tag = table.hier_tag_of(place.level);
        // owner runs parallel to features: the place index for a drawn feature, and -1 for each
        // house.
        hierarchy.owner.push_back(int(i));
        features.push_back(std::move(drawn));
        for (std::size_t h = 0; h < place.houses.size(); ++h) {
            Feature house;
            house.layer = house_layer;
            // House source ids start at 100000 per place to stay apart from place ids, which are
            // i+1.
            house.source_id = 100000 * (i + 1) + h;
            house.segments.push_back(square(x + std::int32_t(h) * 64, y + cell, 32));
            house.house_number = place.houses[h];
            house.street = place.name;
            // Each item pairs a house number with its building's feature index, so the object is
            // pushed only after its houses are added.
            object.items.push_back({place.houses[h], std::uint32_t(features.size())});
            hierarchy.owner.push_back(-1);
            features.push_back(std::move(house));
        }
        hierarchy.objects.push_back(std::move(object));
    }
    const map_builder::Database_content content{table, features, hierarchy, "fixture", "2026-01-01", "2026-01-01"};
    map_builder::write_map_database(path, log_dir, content, nullptr);
}

// log_dir_ is declared before pager_, so the directory exists when the pager is constructed with
// its path.
Search_engine::Search_engine(const std::vector<std::string>& paths) : pager_(log_dir_.path()) {
    {
        navcore::Env_update update(true);
        update->pager = &pager_;
        update->gds = &gds_;
        update->dataset_tables = &gds_.tables();
        update->map_path_cache = &paths_;
        update->hier_obj_cache = &hier_objs_;
        update->hier_name_cache = &hier_names_;
    }
    // dbs_ keeps the registered ids in the order of paths.
    for (const std::string& path : paths)
        dbs_.push_back(gds_.register_db(pager_.open_db(path, false)));
}

// Runs before the members are destroyed, so the environment never points at a destroyed pager,
// dataset or cache.
Search_engine::~Search_engine() {
    navcore::Env_update update(true);
    update->pager = nullptr;
    update->gds = nullptr;
    update->dataset_tables = nullptr;
    update->map_path_cache = nullptr;
    update->hier_obj_cache = nullptr;
    update->hier_name_cache = nullptr;
}

// A name query also returns names that only start with the text, so exact text is filtered here.
// Hierarchy objects shared by several names are added once, in first-seen order.
std::vector<Obj_id> Search_engine::objects_named(const std::string& name) {
    navcore::Hier_manager_impl manager;
    const auto query = manager.name_query(name, 0);
    const auto cursor = query->cursor();
    std::vector<Obj_id> out;
    while (cursor->step()) {
        const navcore::Map_hier_name* found = navcore::get_map_hier_name(cursor->current_id());
        if (found->text != name)
            continue;
        for (const auto& entry : found->entries)
            if (std::find(out.begin(), out.end(), entry.second) == out.end())
                out.push_back(entry.second);
    }
    return out;
}

// Returns the first object whose ancestor text is an exact match. A miss is a non-fatal failure
// that returns null_obj_id, so the calling test keeps running.
Obj_id Search_engine::object_at(const std::string& name, const std::string& ancestors) {
    navcore::Hier_manager_impl manager;
    for (const Obj_id id : objects_named(name))
        if (manager.hier_path_text(id, navcore::null_obj_id) == ancestors)
            return id;
    ADD_FAILURE() << "no " << name << " in " << ancestors;
    return navcore::null_obj_id;
}

}  // namespace search_test
