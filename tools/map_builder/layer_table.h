#pragma once
// The builder's layer table, loaded from its data file (layers.json beside
// the program): which OpenStreetMap objects go to which map layer, which
// languages names are kept in, and the hierarchy tags. A layer's index in the
// table is its layer index in the map database.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace osmium {
class TagList;
}

namespace map_builder {

// What went wrong, with the file or object it concerns; the program prints it.
class Build_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shapes an object can have; a layer accepts a set of them.
enum class Shape { point = 0, line = 1, area = 2, border = 3 };

// Levels of the address hierarchy a layer feeds.
enum class Hier_level { none, country, region, city, district, street, house };

// Country, region, city or district.
bool is_admin(Hier_level level);
// The admin_level a hierarchy level usually has: 2, 4, 8 or 10 for the
// administrative levels, 20 for streets, 0 for the others.
int usual_admin_level(Hier_level level);

// Layer types as the map database stores them.
enum Layer_type : std::uint32_t { layer_map = 1, layer_road_network = 2, layer_poi = 3 };

struct Tag_condition {
    enum class Kind { any, absent, one_of };
    std::string key;
    Kind kind = Kind::any;
    std::vector<std::string> values;
};

struct Layer_def {
    std::string name;
    Layer_type type = layer_map;
    unsigned shapes = 0;  // bit (1 << Shape)
    Hier_level hierarchy = Hier_level::none;
    int border_of = -1;  // layer index whose relations' member ways this layer draws
    int road_class = 0;
    int road_speed = 0;  // km/h
    std::vector<std::vector<Tag_condition>> when;  // alternatives of conditions

    bool accepts(Shape shape) const { return (shapes >> unsigned(shape)) & 1u; }
    bool is_road() const { return type == layer_road_network; }
};

struct Language_def {
    std::string osm;  // "en" of name:en
    std::string locale;  // "en_US"
};

struct Hier_tag_def {
    std::string name;
    std::vector<Hier_level> levels;
    std::vector<std::pair<std::string, std::string>> names;  // locale, text
};

class Layer_table {
public:
    // Reads the data file; a missing file or a malformed entry raises
    // Build_error naming the file and the entry.
    static Layer_table load(const std::string& path);
    // The same from text; origin names it in errors.
    static Layer_table parse(const std::string& text, const std::string& origin);

    const std::vector<Layer_def>& layers() const { return layers_; }
    const std::vector<Language_def>& languages() const { return languages_; }
    const std::vector<Hier_tag_def>& hier_tags() const { return hier_tags_; }

    // The first layer that accepts the shape and whose conditions hold, or -1.
    int match(const osmium::TagList& tags, Shape shape) const;
    // Layers of shape border that draw the relations of a layer.
    std::vector<int> borders_of(int layer) const;
    // Index of the language whose OpenStreetMap code is given, or -1.
    int language_of(const char* osm_code) const;
    int find_layer(const std::string& name) const;
    // The hierarchy tag of a level, or -1.
    int hier_tag_of(Hier_level level) const;

private:
    std::vector<Layer_def> layers_;
    std::vector<Language_def> languages_;
    std::vector<Hier_tag_def> hier_tags_;
};

}  // namespace map_builder
