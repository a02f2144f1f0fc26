/*
 * Parses the JSON layer table with jsoncpp into layers, languages and hierarchy tags. Each entry
 * error is raised as Entry_error with a location such as "layer 3 (roads)", and parse rewraps it
 * as Build_error prefixed with the origin. Border layers name their target by text, which is
 * resolved to an index only after all layers are read. The lookups (match, find_layer,
 * language_of, hier_tag_of) scan in table order and return the first hit or -1.
 */
#include "layer_table.h"

#include <json/json.h>
#include <osmium/osm/tag.hpp>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace map_builder {

namespace {

// Position equals the Shape value, so the name at index i sets bit i of Layer_def::shapes.
const char* const shape_names[] = {"point", "line", "area", "border"};

struct Level_name {
    const char* name;
    Hier_level level;
};
// Hier_level::none is not listed, so the table cannot name it.
const Level_name level_names[] = {
    {"country", Hier_level::country},   {"region", Hier_level::region}, {"city", Hier_level::city},
    {"district", Hier_level::district}, {"street", Hier_level::street}, {"house", Hier_level::house},
};

// Carries only the location and the problem; parse is where it is caught and given the origin.
class Entry_error {
public:
    explicit Entry_error(std::string what) : what_(std::move(what)) {}
    const std::string& what() const { return what_; }

private:
    std::string what_;
};

const Json::Value& member(const Json::Value& object, const char* key, Json::ValueType type, const std::string& where) {
    const Json::Value& v = object[key];
    // A missing key reads as null, and jsoncpp reports null as convertible to most types, so null
    // is rejected separately; stringValue also admits numbers and booleans, which is why callers
    // pass the result through text_of.
    if (!v.isConvertibleTo(type) || v.isNull())
        throw Entry_error(where + ": \"" + key + "\" is missing or of the wrong type");
    return v;
}

std::string text_of(const Json::Value& v, const std::string& where) {
    if (!v.isString())
        throw Entry_error(where + ": expected a text");
    return v.asString();
}

Hier_level level_named(const std::string& name, const std::string& where) {
    for (const Level_name& l : level_names)
        if (name == l.name)
            return l.level;
    throw Entry_error(where + ": unknown hierarchy level \"" + name + "\"");
}

Layer_type type_named(const std::string& name, const std::string& where) {
    if (name == "map")
        return layer_map;
    if (name == "road_network")
        return layer_road_network;
    if (name == "poi")
        return layer_poi;
    throw Entry_error(where + ": unknown layer type \"" + name + "\"");
}

// null means the key must be absent, "*" means any value, and a text or a list of texts means one
// of those values, e.g. "highway": ["primary", "secondary"].
Tag_condition condition_of(const std::string& key, const Json::Value& v, const std::string& where) {
    Tag_condition c;
    c.key = key;
    if (v.isNull()) {
        c.kind = Tag_condition::Kind::absent;
    } else if (v.isString() && v.asString() == "*") {
        c.kind = Tag_condition::Kind::any;
    } else if (v.isString()) {
        c.kind = Tag_condition::Kind::one_of;
        c.values.push_back(v.asString());
    } else if (v.isArray()) {
        c.kind = Tag_condition::Kind::one_of;
        for (const Json::Value& e : v)
            c.values.push_back(text_of(e, where + ": \"" + key + "\""));
    } else {
        throw Entry_error(where + ": condition on \"" + key + "\" must be a text, a list, \"*\" or null");
    }
    return c;
}

Layer_def layer_of(const Json::Value& v, const std::string& where) {
    if (!v.isObject())
        throw Entry_error(where + ": expected an object");
    Layer_def layer;
    // The name is read first so later messages can say "layer 3 (roads): ...".
    layer.name = text_of(member(v, "name", Json::stringValue, where), where + ": \"name\"");
    const std::string here = where + " (" + layer.name + ")";
    layer.type = type_named(text_of(member(v, "type", Json::stringValue, here), here), here);
    for (const Json::Value& s : member(v, "geometry", Json::arrayValue, here)) {
        const std::string shape = text_of(s, here + ": \"geometry\"");
        unsigned bit = 0;
        while (bit < 4 && shape != shape_names[bit])
            ++bit;
        if (bit == 4)
            throw Entry_error(here + ": unknown geometry \"" + shape + "\"");
        // For example, "area" stops at bit 2 and sets shapes to 4.
        layer.shapes |= 1u << bit;
    }
    if (layer.shapes == 0)
        throw Entry_error(here + ": \"geometry\" is empty");
    if (v.isMember("hierarchy"))
        layer.hierarchy = level_named(text_of(v["hierarchy"], here + ": \"hierarchy\""), here);
    if (v.isMember("road")) {
        const Json::Value& road = v["road"];
        layer.road_class = member(road, "class", Json::intValue, here + ": \"road\"").asInt();
        layer.road_speed = member(road, "speed", Json::intValue, here + ": \"road\"").asInt();
        if (layer.road_class < 0 || layer.road_class > 15 || layer.road_speed < 0)
            throw Entry_error(here + ": road class must be 0-15 and speed not negative");
    }
    // Alternatives are ORed and the conditions inside one are ANDed. An empty object matches every
    // object of an accepted shape, and an empty "when" list never matches.
    for (const Json::Value& alternative : member(v, "when", Json::arrayValue, here)) {
        if (!alternative.isObject())
            throw Entry_error(here + ": each \"when\" alternative must be an object");
        std::vector<Tag_condition> all;
        for (const std::string& key : alternative.getMemberNames())
            all.push_back(condition_of(key, alternative[key], here));
        layer.when.push_back(std::move(all));
    }
    return layer;
}

bool holds(const Tag_condition& c, const osmium::TagList& tags) {
    // nullptr when the key is absent, which the three kinds test for.
    const char* value = tags.get_value_by_key(c.key.c_str());
    switch (c.kind) {
    case Tag_condition::Kind::absent:
        return value == nullptr;
    case Tag_condition::Kind::any:
        return value != nullptr;
    case Tag_condition::Kind::one_of:
        if (value == nullptr)
            return false;
        for (const std::string& s : c.values)
            if (s == value)
                return true;
        return false;
    }
    return false;
}

void read_layers(Layer_table& table, const Json::Value& root, std::vector<Layer_def>& out,
                 std::vector<std::string>& border_targets) {
    const Json::Value& layers = member(root, "layers", Json::arrayValue, "the table");
    for (Json::ArrayIndex i = 0; i < layers.size(); ++i) {
        const std::string where = "layer " + std::to_string(i + 1);
        Layer_def layer = layer_of(layers[i], where);
        // The only caller passes table.layers_ as out, so find_layer sees the layers already read
        // and catches a repeated name.
        if (table.find_layer(layer.name) >= 0)
            throw Entry_error(where + ": the name \"" + layer.name + "\" is used twice");
        out.push_back(std::move(layer));
        // Kept parallel to out, with "" when there is no "border_of"; it is resolved after all
        // layers are read, so a border layer may name a later one.
        border_targets.push_back(layers[i].get("border_of", "").asString());
    }
}

}  // namespace

// A usual level above zero excludes none and house, and street is excluded explicitly, leaving
// country, region, city and district.
bool is_admin(Hier_level level) { return usual_admin_level(level) > 0 && level != Hier_level::street; }

int usual_admin_level(Hier_level level) {
    switch (level) {
    case Hier_level::country:
        return 2;
    case Hier_level::region:
        return 4;
    case Hier_level::city:
        return 8;
    case Hier_level::district:
        return 10;
    case Hier_level::street:
        return 20;
    default:
        return 0;
    }
}

Layer_table Layer_table::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Build_error(path + ": cannot read the layer table");
    std::ostringstream text;
    // Reads the whole file as bytes before parsing.
    text << in.rdbuf();
    return parse(text.str(), path);
}

Layer_table Layer_table::parse(const std::string& text, const std::string& origin) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        throw Build_error(origin + ": not valid JSON: " + errors);
    Layer_table table;
    try {
        if (!root.isObject())
            throw Entry_error("the table must be a JSON object");
        for (const Json::Value& l : member(root, "languages", Json::arrayValue, "the table"))
            table.languages_.push_back({text_of(member(l, "osm", Json::stringValue, "a language"), "osm"),
                                        text_of(member(l, "locale", Json::stringValue, "a language"), "locale")});
        // The count is limited to 255 languages.
        if (table.languages_.size() > 255)
            throw Entry_error("at most 255 languages");
        std::vector<std::string> border_targets;
        read_layers(table, root, table.layers_, border_targets);
        for (std::size_t i = 0; i < table.layers_.size(); ++i) {
            Layer_def& layer = table.layers_[i];
            // Only border-shaped layers resolve "border_of"; the others keep -1.
            if (layer.accepts(Shape::border)) {
                layer.border_of = table.find_layer(border_targets[i]);
                if (layer.border_of < 0)
                    throw Entry_error("layer " + layer.name + ": \"border_of\" names no layer");
            }
        }
        if (table.layers_.size() > 4095)
            throw Entry_error("at most 4095 layers");
        for (const Json::Value& t : member(root, "hierarchy_tags", Json::arrayValue, "the table")) {
            Hier_tag_def tag;
            tag.name = text_of(member(t, "name", Json::stringValue, "a hierarchy tag"), "name");
            const std::string where = "hierarchy tag " + tag.name;
            for (const Json::Value& l : member(t, "levels", Json::arrayValue, where))
                tag.levels.push_back(level_named(text_of(l, where), where));
            const Json::Value& names = member(t, "names", Json::objectValue, where);
            for (const std::string& locale : names.getMemberNames())
                tag.names.emplace_back(locale, text_of(names[locale], where));
            table.hier_tags_.push_back(std::move(tag));
        }
    } catch (const Entry_error& e) {
        throw Build_error(origin + ": " + e.what());
    } catch (const Json::Exception& e) {
        throw Build_error(origin + ": " + e.what());
    }
    return table;
}

// Layers are tried in table order, so the file's order sets priority among overlapping layers.
int Layer_table::match(const osmium::TagList& tags, Shape shape) const {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const Layer_def& layer = layers_[i];
        if (!layer.accepts(shape))
            continue;
        for (const std::vector<Tag_condition>& all : layer.when) {
            bool ok = true;
            for (const Tag_condition& c : all)
                ok = ok && holds(c, tags);
            if (ok)
                return int(i);
        }
    }
    return -1;
}

// Inverse of border_of: every layer whose border_of equals the given index, in table order.
std::vector<int> Layer_table::borders_of(int layer) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].border_of == layer)
            out.push_back(int(i));
    return out;
}

int Layer_table::language_of(const char* osm_code) const {
    for (std::size_t i = 0; i < languages_.size(); ++i)
        if (languages_[i].osm == osm_code)
            return int(i);
    return -1;
}

int Layer_table::find_layer(const std::string& name) const {
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].name == name)
            return int(i);
    return -1;
}

// The first tag that lists the level wins.
int Layer_table::hier_tag_of(Hier_level level) const {
    for (std::size_t i = 0; i < hier_tags_.size(); ++i)
        for (Hier_level l : hier_tags_[i].levels)
            if (l == level)
                return int(i);
    return -1;
}

}  // namespace map_builder
