// The demo map built from the Monaco extract, searched through the engine's
// address search: every named street of the extract is found by a name
// query, a few streets have the administrative parents checked by hand on
// the map of Monaco, and the house numbers of buildings are found on their
// streets.

#include <gtest/gtest.h>

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataset_search_maps.h"
#include "navcore_hier_manager.h"
#include "navcore_keyword.h"
#include "navcore_map_obj_cache.h"

using namespace navcore;

namespace {

// Names of the open ways that the layer table makes streets, and the
// (street, house number) pairs of the buildings and address points.
class Street_collector : public osmium::handler::Handler {
public:
    explicit Street_collector(const map_builder::Layer_table& table) : table_(table) {}

    void way(const osmium::Way& way) {
        if (way.is_closed())
            collect_house(way.tags(), map_builder::Shape::area);
        const char* name = way.tags().get_value_by_key("name");
        if (name == nullptr || way.nodes().size() < 2 || way.is_closed())
            return;
        const int layer = table_.match(way.tags(), map_builder::Shape::line);
        if (layer >= 0 && table_.layers()[std::size_t(layer)].hierarchy == map_builder::Hier_level::street)
            streets.insert(name);
    }
    void node(const osmium::Node& node) { collect_house(node.tags(), map_builder::Shape::point); }

    std::set<std::string> streets;
    std::set<std::pair<std::string, std::string>> houses;

private:
    void collect_house(const osmium::TagList& tags, map_builder::Shape shape) {
        const int layer = table_.match(tags, shape);
        if (layer < 0 || table_.layers()[std::size_t(layer)].hierarchy != map_builder::Hier_level::house)
            return;
        const char* street = tags.get_value_by_key("addr:street");
        const char* number = tags.get_value_by_key("addr:housenumber");
        if (street != nullptr && number != nullptr)
            houses.emplace(street, number);
    }

    const map_builder::Layer_table& table_;
};

class Monaco_search_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        collector_ = new Street_collector(table_);
        osmium::io::Reader reader(MONACO_EXTRACT_PATH, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
        osmium::apply(reader, *collector_);
        reader.close();
    }
    static void TearDownTestSuite() {
        delete collector_;
        collector_ = nullptr;
    }

    // Canonical names of the whole answer to a query (names equal but for
    // case are one answer).
    std::set<std::string> answer(const std::string& text) {
        const auto cursor = manager_.name_query(text, 0)->cursor();
        std::set<std::string> out;
        while (cursor->step())
            out.insert(normalize_keyword(get_map_hier_name(cursor->current_id())->text));
        return out;
    }

    static map_builder::Layer_table table_;
    static Street_collector* collector_;
    search_test::Search_engine engine_{{DEMO_MAP_PATH}};
    Hier_manager_impl manager_;
};

map_builder::Layer_table Monaco_search_test::table_ = search_test::layer_table();
Street_collector* Monaco_search_test::collector_ = nullptr;

TEST_F(Monaco_search_test, EveryNamedStreetIsFoundByItsName) {
    ASSERT_GT(collector_->streets.size(), 100u);
    for (const std::string& street : collector_->streets)
        EXPECT_EQ(answer(street).count(normalize_keyword(street)), 1u) << street;
}

// The extract has no quarters of Monaco, so a street of the principality has
// Monaco alone above it; roads of the French communes around it lie in them,
// and roads that cross the border are one street on each side.
TEST_F(Monaco_search_test, StreetsLieInTheirTowns) {
    const std::pair<const char*, std::set<std::string>> checked[] = {
        {"Boulevard Albert 1er", {"Monaco"}},
        {"Avenue de Monte-Carlo", {"Monaco"}},
        {"Boulevard de la Turbie", {"Beausoleil"}},
        {"Allée des Orangers", {"Cap-d'Ail"}},
        {"Boulevard du Jardin Exotique", {"Monaco", "Cap-d'Ail"}},
    };
    for (const auto& street : checked) {
        std::set<std::string> towns;
        for (const Obj_id id : engine_.objects_named(street.first))
            towns.insert(manager_.hier_path_text(id, null_obj_id));
        EXPECT_EQ(towns, street.second) << street.first;
    }
}

TEST_F(Monaco_search_test, HouseNumbersOfBuildingsAreFoundOnTheirStreets) {
    ASSERT_GE(collector_->houses.size(), 5u);
    int checked = 0;
    for (auto it = collector_->houses.begin(); it != collector_->houses.end() && checked < 8; ++it, ++checked) {
        bool found = false;
        for (const Obj_id street : engine_.objects_named(it->first)) {
            const auto cursor = manager_.hier_obj_item_query(street, it->second)->cursor();
            const Map_hier_obj* object = get_map_hier_obj(street);
            while (cursor->step())
                for (const Map_hier_obj_item& item : object->items)
                    found = found || (item.id == cursor->current_id() && item.text == it->second);
        }
        EXPECT_TRUE(found) << it->first << " " << it->second;
    }
}

}  // namespace
