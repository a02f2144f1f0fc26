#pragma once
// Map databases for the address search tests, written by the map builder's
// database writer from an address hierarchy given by hand, and the engine
// set up over them: a page store with the maps open, the dataset with each
// map registered, and the object caches.

#include <cstdint>
#include <string>
#include <vector>

#include "address_hierarchy.h"
#include "layer_table.h"
#include "map_features.h"
#include "navcore_global_dataset.h"
#include "navcore_map_obj_cache.h"
#include "navcore_store_pager.h"
#include "temp_dir.h"

namespace search_test {

// One object of a hand-made hierarchy: its level, name, parent (index, -1
// none) and house numbers; each object gets a small square (areas) or a
// short line (streets) of its own, and each house number a building.
struct Place {
    map_builder::Hier_level level;
    std::string name;
    int parent = -1;
    std::vector<std::string> houses;
};

// The layer table of the repository, with layer names replaced (for the
// case-variant tests) as from -> to pairs.
map_builder::Layer_table layer_table(const std::vector<std::pair<std::string, std::string>>& renames = {});

// Writes the map; the places keep their order as hierarchy objects.
void write_map(const std::string& path, const std::string& log_dir, const map_builder::Layer_table& table,
               const std::vector<Place>& places);

// The engine over a set of map files, opened read-only and registered in order.
class Search_engine {
public:
    explicit Search_engine(const std::vector<std::string>& paths);
    ~Search_engine();
    Search_engine(const Search_engine&) = delete;
    Search_engine& operator=(const Search_engine&) = delete;
    Search_engine(Search_engine&&) = delete;
    Search_engine& operator=(Search_engine&&) = delete;

    navcore::Global_dataset& gds() { return gds_; }
    const std::vector<std::uint32_t>& dbs() const { return dbs_; }
    // The hierarchy objects of all maps whose display name is the text.
    std::vector<navcore::Obj_id> objects_named(const std::string& name);
    // The one of them whose ancestor text is the given one.
    navcore::Obj_id object_at(const std::string& name, const std::string& ancestors);

private:
    testing_support::TempDir log_dir_;
    navcore::Store2_pager pager_;
    navcore::Global_dataset gds_;
    navcore::Map_obj_cache<navcore::Map_path> paths_;
    navcore::Map_obj_cache<navcore::Map_hier_obj> hier_objs_;
    navcore::Map_obj_cache<navcore::Map_hier_name> hier_names_;
    std::vector<std::uint32_t> dbs_;
};

}  // namespace search_test
