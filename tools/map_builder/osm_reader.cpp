/*
 * Reads an OpenStreetMap file into a Read_result in two passes over the input. The first pass
 * reads relations only: each goes to Area_relations, which keeps the multipolygons and boundaries
 * an area layer takes, while Relation_reader notes border ways, admin centre nodes and
 * associatedStreet names. The second pass reads nodes and ways. NodeLocationsForWays fills way
 * node locations before Feature_collector and the area manager see them, and the assembled or
 * repaired areas come back to Feature_collector as features. Node locations are kept in memory or
 * in an unlinked scratch file, chosen from the input size.
 */
#include "osm_reader.h"

// GCC 12 reports a false string over-read in libosmium's area builder
// (copying an empty user name), once the call is inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <osmium/area/assembler.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/index/map/sparse_file_array.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "address_hierarchy.h"
#include "boundary_rings.h"

namespace map_builder {

namespace {

using Location_map = osmium::index::map::Map<osmium::unsigned_object_id_type, osmium::Location>;
using Memory_map = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
using Disk_map = osmium::index::map::SparseFileArray<osmium::unsigned_object_id_type, osmium::Location>;

// lon_lat_to_world is given radians, while osmium locations hold degrees.
constexpr double degrees_to_radians = 3.14159265358979323846 / 180.0;

// Longitude goes first. Callers check location validity first, except ring_of, whose nodes come
// from areas the assembler has already built.
World_point world_of(const osmium::Location& l) {
    return navcore::Map_global_csys::lon_lat_to_world(l.lon() * degrees_to_radians, l.lat() * degrees_to_radians);
}

// The plain name gets language -1, then each table language, by its index, for which a name:<osm>
// tag exists. With languages de, en and tags name=Wien, name:en=Vienna, the names are {-1, Wien}
// and {1, Vienna}. A feature may end with no names.
void add_names(const osmium::TagList& tags, const Layer_table& table, Feature& f) {
    if (const char* plain = tags.get_value_by_key("name"))
        f.names.push_back({-1, plain});
    for (std::size_t i = 0; i < table.languages().size(); ++i) {
        const std::string key = "name:" + table.languages()[i].osm;
        if (const char* text = tags.get_value_by_key(key.c_str()))
            f.names.push_back({int(i), text});
    }
}

// Only yes, 1 and true count; a null or any other value is false.
bool is_yes(const char* v) { return v && (!std::strcmp(v, "yes") || !std::strcmp(v, "1") || !std::strcmp(v, "true")); }

// km/h from a maxspeed tag ("50", "30 mph"), or 0 when it gives none.
int speed_of(const char* maxspeed) {
    if (!maxspeed)
        return 0;
    // strtod takes the leading number. Text with no number, a value of zero or less, NaN, or a
    // value above 400 gives 0. For "30 mph", end stops at " mph", the spaces are skipped, and 30 ×
    // 1.609344 = 48.28 rounds to 48. Any other trailing unit, such as "50 km/h", is taken as km/h,
    // so it gives 50.
    char* end = nullptr;
    const double value = std::strtod(maxspeed, &end);
    if (end == maxspeed || !(value > 0) || value > 400)
        return 0;
    while (*end == ' ')
        ++end;
    return int(std::lround(!std::strcmp(end, "mph") ? value * 1.609344 : value));
}

// Both directions start at the maxspeed speed, or at the layer's road_speed without one. oneway=-1
// is checked first, so on a motorway it closes only the forward direction. oneway yes/1/true, or a
// roundabout or motorway without oneway=no, closes the backward direction.
void set_road(const osmium::TagList& tags, const Layer_def& layer, Feature& f) {
    const int speed = speed_of(tags.get_value_by_key("maxspeed"));
    const int s = speed > 0 ? speed : layer.road_speed;
    const char* oneway = tags.get_value_by_key("oneway");
    const bool implied = (tags.has_tag("junction", "roundabout") || tags.has_tag("highway", "motorway")) &&
                         !(oneway && !std::strcmp(oneway, "no"));
    f.speed_forward = s;
    f.speed_backward = s;
    if (oneway && !std::strcmp(oneway, "-1"))
        f.speed_forward = 0;
    else if (is_yes(oneway) || implied)
        f.speed_backward = 0;
}

// addr:street wins over an associatedStreet relation. The lookup uses f.source_id, so it must be
// set before fill runs. Way and node keys match those stored by note_associated_street; relation
// areas carry source_relation_bit, which is never stored, so they get addr:street only.
void set_address(const osmium::TagList& tags, Feature& f,
                 const std::unordered_map<std::uint64_t, std::string>& associated) {
    if (const char* number = tags.get_value_by_key("addr:housenumber"))
        f.house_number = number;
    if (const char* street = tags.get_value_by_key("addr:street")) {
        f.street = street;
    } else {
        const auto it = associated.find(f.source_id);
        if (it != associated.end())
            f.street = it->second;
    }
}

// atoi gives 0 for a non-numeric value, the same as a missing tag.
int admin_level_of(const osmium::TagList& tags) {
    const char* level = tags.get_value_by_key("admin_level");
    return level ? std::atoi(level) : 0;
}

// What the relations pass learns for the second pass.
struct Relation_notes {
    // Each way keeps the smallest border layer index over all the boundary relations that hold it.
    std::unordered_map<osmium::object_id_type, int> border_ways;  // way id -> border layer
    // Keys are built like Feature source ids, so set_address can look them up directly.
    std::unordered_map<std::uint64_t, std::string> associated;  // source id -> street name
};

// The admin_centre and label nodes of boundary relations: a ring closed
// across a gap is kept only when one of them lies inside it, which tells the
// ring from its complement. Noted in the relations pass (the relations kept
// for assembly hold their ways only), located as the nodes go by.
class Centre_nodes {
public:
    // The {0, 0} placeholder is never returned, because of() reports only nodes recorded in
    // found_.
    void want(osmium::object_id_type relation, osmium::object_id_type node) {
        of_relation_[relation].push_back(node);
        locations_.emplace(node, World_point{0, 0});
    }
    // Runs for every node of the second pass, tagged or not. Nodes without a valid location stay
    // unlocated.
    void see(const osmium::Node& node) {
        const auto it = locations_.find(node.id());
        if (it != locations_.end() && node.location().valid()) {
            it->second = world_of(node.location());
            found_.insert(node.id());
        }
    }
    // The located centres of a relation.
    std::vector<World_point> of(osmium::object_id_type relation) const {
        std::vector<World_point> out;
        const auto it = of_relation_.find(relation);
        if (it != of_relation_.end())
            for (osmium::object_id_type node : it->second)
                if (found_.count(node))
                    out.push_back(locations_.at(node));
        return out;
    }

private:
    std::unordered_map<osmium::object_id_type, std::vector<osmium::object_id_type>> of_relation_;
    std::unordered_map<osmium::object_id_type, World_point> locations_;
    std::unordered_set<osmium::object_id_type> found_;
};

bool is_centre_role(const char* role) { return !std::strcmp(role, "admin_centre") || !std::strcmp(role, "label"); }

// Assembles the areas of multipolygon and boundary relations that some area
// layer takes; the areas go to the callback of the second pass. An
// administrative area whose rings do not close (cut off by the extract) gets
// rings from boundary_rings instead, through the repaired callback.
class Area_relations : public osmium::relations::RelationsManager<Area_relations, false, true, false> {
public:
    using Repaired = std::function<void(const osmium::Relation&, std::vector<Segment>)>;

    // With create_empty_areas off, a failed assembly yields no area, and the relation falls to
    // repair.
    Area_relations(const Layer_table& table, const Centre_nodes& centres, Read_result& out)
        : table_(table), centres_(centres), out_(out) {
        config_.create_empty_areas = false;
    }

    void on_repaired(Repaired repaired) { repaired_ = std::move(repaired); }

    // Returning false means the manager tracks neither the relation nor its members. Only
    // multipolygon or boundary relations that an area layer matches and that have at least one way
    // member are kept.
    bool new_relation(const osmium::Relation& relation) const {
        const char* type = relation.tags().get_value_by_key("type");
        if (!type || (std::strcmp(type, "multipolygon") && std::strcmp(type, "boundary")))
            return false;
        if (table_.match(relation.tags(), Shape::area) < 0)
            return false;
        for (const osmium::RelationMember& m : relation.members())
            if (m.type() == osmium::item_type::way)
                return true;
        return false;
    }

    // The manager calls this once every kept member way is available. Members it does not hold,
    // here all non-way members, have ref 0. An invalid_location thrown by the assembler counts as
    // not assembled. areas_failed grows only when repair also fails.
    void complete_relation(const osmium::Relation& relation) {
        std::vector<const osmium::Way*> ways;
        for (const osmium::RelationMember& m : relation.members())
            if (m.ref() != 0)
                ways.push_back(get_member_way(m.ref()));
        bool assembled = false;
        try {
            osmium::area::Assembler assembler{config_};
            assembled = assembler(relation, ways, buffer());
        } catch (const osmium::invalid_location&) {
        }
        if (!assembled && !repair(relation))
            ++out_.areas_failed;
    }

private:
    // The match cannot be negative here, because new_relation admitted only matched relations.
    // Inner members are left out, and one unlocated node rejects the whole relation. repaired_ is
    // called unguarded, so on_repaired must be set before the second pass.
    bool repair(const osmium::Relation& relation) {
        if (!is_admin(table_.layers()[std::size_t(table_.match(relation.tags(), Shape::area))].hierarchy))
            return false;
        std::vector<Way_line> lines;
        for (const osmium::RelationMember& m : relation.members()) {
            if (m.ref() == 0 || m.type() != osmium::item_type::way || !std::strcmp(m.role(), "inner"))
                continue;
            Way_line line;
            for (const osmium::NodeRef& n : get_member_way(m.ref())->nodes()) {
                if (!n.location().valid())
                    return false;
                line.ids.push_back(n.ref());
                line.points.push_back(world_of(n.location()));
            }
            lines.push_back(std::move(line));
        }
        std::vector<Segment> rings = boundary_rings(std::move(lines));
        if (rings.empty() || !holds_a_centre(relation, rings))
            return false;
        ++out_.areas_repaired;
        repaired_(relation, std::move(rings));
        return true;
    }

    // The rings are wrapped in a Feature so that area_contains can test them. A relation with no
    // located centre is never repaired.
    bool holds_a_centre(const osmium::Relation& relation, const std::vector<Segment>& rings) const {
        Feature area;
        area.segments = rings;
        for (World_point centre : centres_.of(relation.id()))
            if (area_contains(area, centre))
                return true;
        return false;
    }

    const Layer_table& table_;
    const Centre_nodes& centres_;
    Read_result& out_;
    Repaired repaired_;
    osmium::area::AssemblerConfig config_;  // the assembler keeps a reference to it
};

// Turns nodes, ways and assembled areas into features.
class Feature_collector : public osmium::handler::Handler {
public:
    Feature_collector(const Layer_table& table, const Relation_notes& notes, Centre_nodes& centres, Read_result& out)
        : table_(table), notes_(notes), centres_(centres), out_(out) {}

    // Centres are located before the tag check, since a centre node need not match any layer. Only
    // tagged, located nodes that a point layer matches become features.
    void node(const osmium::Node& node) {
        ++out_.nodes;
        centres_.see(node);
        if (node.tags().empty() || !node.location().valid())
            return;
        const int layer = table_.match(node.tags(), Shape::point);
        if (layer < 0)
            return;
        Feature& f = add(node.tags(), layer, source_node_bit | std::uint64_t(node.positive_id()));
        f.segments.push_back({seg_points, {world_of(node.location())}});
    }

    // A closed way needs at least four nodes: three distinct points plus the repeated first one.
    // area=no forces the line layers. A way can yield two features: its own layer and a border
    // copy. One unlocated node drops both and counts once.
    void way(const osmium::Way& way) {
        ++out_.ways;
        const auto border = notes_.border_ways.find(way.id());
        const bool closed = way.nodes().size() >= 4 && way.is_closed();
        int layer = -1;
        Segment_op op = seg_line;
        if (closed && !way.tags().has_tag("area", "no"))
            layer = table_.match(way.tags(), Shape::area);
        if (layer >= 0)
            op = seg_outer_ring;
        else
            layer = table_.match(way.tags(), Shape::line);
        if (layer < 0 && border == notes_.border_ways.end())
            return;
        Segment segment{op, {}};
        segment.points.reserve(way.nodes().size());
        for (const osmium::NodeRef& n : way.nodes()) {
            if (!n.location().valid()) {
                ++out_.ways_missing_nodes;
                return;
            }
            segment.points.push_back(world_of(n.location()));
        }
        if (segment.points.size() < 2) {
            ++out_.ways_too_short;
            return;
        }
        const std::uint64_t source = std::uint64_t(way.positive_id());
        // add's segment is a copy, so the border copy below can still move segment.
        if (layer >= 0)
            add(way.tags(), layer, source).segments.push_back(segment);
        if (border != notes_.border_ways.end()) {
            Feature f;
            f.layer = std::uint32_t(border->second);
            f.source_id = source;
            // A closed border way is stored as a line, not a ring.
            segment.op = seg_line;
            f.segments.push_back(std::move(segment));
            out_.features.push_back(std::move(f));
        }
    }

    // Areas arrive only from the relation manager, so orig_id is a relation id. Each outer ring is
    // followed by its own inner rings.
    void area(const osmium::Area& area) {
        const int layer = table_.match(area.tags(), Shape::area);
        if (layer < 0)
            return;
        Feature f;
        f.layer = std::uint32_t(layer);
        f.source_id = source_relation_bit | std::uint64_t(area.orig_id());
        for (const osmium::OuterRing& outer : area.outer_rings()) {
            f.segments.push_back(ring_of(outer, seg_outer_ring));
            for (const osmium::InnerRing& inner : area.inner_rings(outer))
                f.segments.push_back(ring_of(inner, seg_inner_ring));
        }
        if (f.segments.empty()) {
            ++out_.areas_failed;
            return;
        }
        fill(area.tags(), layer, f);
        out_.features.push_back(std::move(f));
    }

    // repair checked the layer already, so it is never negative here.
    void repaired_area(const osmium::Relation& relation, std::vector<Segment> rings) {
        const int layer = table_.match(relation.tags(), Shape::area);
        Feature f;
        f.layer = std::uint32_t(layer);
        f.source_id = source_relation_bit | std::uint64_t(relation.positive_id());
        f.segments = std::move(rings);
        fill(relation.tags(), layer, f);
        out_.features.push_back(std::move(f));
    }

private:
    template <typename Ring>
    static Segment ring_of(const Ring& ring, Segment_op op) {
        Segment s{op, {}};
        s.points.reserve(ring.size());
        for (const osmium::NodeRef& n : ring)
            s.points.push_back(world_of(n.location()));
        return s;
    }

    // Names and admin_level are set for every layer; road speeds and addresses only for road and
    // house layers. source_id must already be set, as set_address keys on it.
    void fill(const osmium::TagList& tags, int layer, Feature& f) const {
        const Layer_def& def = table_.layers()[std::size_t(layer)];
        add_names(tags, table_, f);
        f.admin_level = admin_level_of(tags);
        if (def.is_road())
            set_road(tags, def, f);
        if (def.hierarchy == Hier_level::house)
            set_address(tags, f, notes_.associated);
    }

    // The returned reference stays valid only until the next push into out_.features.
    Feature& add(const osmium::TagList& tags, int layer, std::uint64_t source) {
        Feature f;
        f.layer = std::uint32_t(layer);
        f.source_id = source;
        fill(tags, layer, f);
        out_.features.push_back(std::move(f));
        return out_.features.back();
    }

    const Layer_table& table_;
    const Relation_notes& notes_;
    Centre_nodes& centres_;
    Read_result& out_;
};

// First pass: the relations.
class Relation_reader : public osmium::handler::Handler {
public:
    Relation_reader(const Layer_table& table, Area_relations& areas, Relation_notes& notes, Centre_nodes& centres,
                    Read_result& out)
        : table_(table), areas_(areas), notes_(notes), centres_(centres), out_(out) {}

    void relation(const osmium::Relation& relation) {
        ++out_.relations;
        areas_.relation(relation);
        note_borders(relation);
        note_centres(relation);
        note_associated_street(relation);
    }

private:
    // Every way member gets the first border layer of the boundary's area layer. When a way sits
    // in several boundaries, the smallest index wins: borders 7 and then 4 leave 4.
    void note_borders(const osmium::Relation& relation) {
        if (!relation.tags().has_tag("type", "boundary"))
            return;
        const int layer = table_.match(relation.tags(), Shape::area);
        if (layer < 0)
            return;
        const std::vector<int> borders = table_.borders_of(layer);
        if (borders.empty())
            return;
        for (const osmium::RelationMember& m : relation.members()) {
            if (m.type() != osmium::item_type::way)
                continue;
            auto [it, added] = notes_.border_ways.emplace(m.ref(), borders.front());
            if (!added && borders.front() < it->second)
                it->second = borders.front();
        }
    }

    void note_centres(const osmium::Relation& relation) {
        if (!relation.tags().has_tag("type", "boundary"))
            return;
        for (const osmium::RelationMember& m : relation.members())
            if (m.type() == osmium::item_type::node && is_centre_role(m.role()))
                centres_.want(relation.id(), m.ref());
    }

    // Only members with the house role count. emplace keeps the name of the first relation that
    // lists a house. Keys follow Feature source ids: plain for ways, source_node_bit for nodes.
    void note_associated_street(const osmium::Relation& relation) {
        if (!relation.tags().has_tag("type", "associatedStreet"))
            return;
        const char* name = relation.tags().get_value_by_key("name");
        if (!name)
            return;
        for (const osmium::RelationMember& m : relation.members()) {
            if (std::strcmp(m.role(), "house") != 0)
                continue;
            if (m.type() == osmium::item_type::way)
                notes_.associated.emplace(std::uint64_t(m.positive_ref()), name);
            else if (m.type() == osmium::item_type::node)
                notes_.associated.emplace(source_node_bit | std::uint64_t(m.positive_ref()), name);
        }
    }

    const Layer_table& table_;
    Area_relations& areas_;
    Relation_notes& notes_;
    Centre_nodes& centres_;
    Read_result& out_;
};

// The input is opened twice below and its size picks the node index, so stat failures and
// non-regular files such as pipes are rejected with the path.
std::uint64_t file_size_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw Build_error(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw Build_error(path + ": not a regular file");
    return std::uint64_t(st.st_size);
}

// An unlinked scratch file for the disk index; closed with the object.
class Scratch_file {
public:
    // mkstemp rewrites the XXXXXX in name itself. Unlinking at once means the file disappears when
    // fd_ closes. Copy and move are deleted so the descriptor is closed exactly once.
    explicit Scratch_file(const std::string& dir) {
        std::string name = dir + "/.map_builder-nodes-XXXXXX";
        fd_ = ::mkstemp(&name[0]);
        if (fd_ < 0)
            throw Build_error(dir + ": cannot make a scratch file for node locations: " + std::strerror(errno));
        ::unlink(name.c_str());
    }
    ~Scratch_file() { ::close(fd_); }
    Scratch_file(const Scratch_file&) = delete;
    Scratch_file& operator=(const Scratch_file&) = delete;
    Scratch_file(Scratch_file&&) = delete;
    Scratch_file& operator=(Scratch_file&&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Prefers the replication timestamp and falls back to timestamp; the result may be empty.
std::string header_date(const osmium::io::Header& header) {
    std::string date = header.get("osmosis_replication_timestamp");
    if (date.empty())
        date = header.get("timestamp");
    return date;
}

void read_passes(const Read_options& options, const Layer_table& table, Read_result& out) {
    const osmium::io::File file{options.input};
    Centre_nodes centres;
    Area_relations areas(table, centres, out);
    Relation_notes notes;
    {
        // Relations only, so the area manager and the notes are complete before any node or way is
        // seen.
        osmium::io::Reader reader{file, osmium::osm_entity_bits::relation};
        out.source_date = header_date(reader.header());
        Relation_reader first(table, areas, notes, centres, out);
        osmium::apply(reader, first);
        reader.close();
    }
    // osmium requires prepare_for_lookup before the manager receives member ways.
    areas.prepare_for_lookup();
    if (options.progress)
        options.progress("relations", std::to_string(out.relations) + " relations read");

    std::unique_ptr<Scratch_file> scratch;
    std::unique_ptr<Location_map> positive;
    if (out.disk_index) {
        scratch = std::make_unique<Scratch_file>(options.scratch_dir);
        positive = std::make_unique<Disk_map>(scratch->fd());
    } else {
        positive = std::make_unique<Memory_map>();
    }
    // Negative node ids always go to memory, whichever index holds the positive ones.
    Memory_map negative;
    osmium::handler::NodeLocationsForWays<Location_map, Location_map> locations(*positive, negative);
    // Nodes missing from the index leave invalid locations instead of throwing; ways with them are
    // counted as ways_missing_nodes.
    locations.ignore_errors();
    Feature_collector features(table, notes, centres, out);
    // Must be set before the second pass, since repair calls it without a check.
    areas.on_repaired([&features](const osmium::Relation& relation, std::vector<Segment> rings) {
        features.repaired_area(relation, std::move(rings));
    });
    osmium::io::Reader reader{file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way};
    // The locations handler comes first, so ways carry node locations when the collector and the
    // area manager see them. Assembled areas arrive in buffers that the collector replays.
    osmium::apply(reader, locations, features,
                  areas.handler([&features](osmium::memory::Buffer&& buffer) { osmium::apply(buffer, features); }));
    reader.close();
    // Relations still waiting for members after the pass, such as ways cut off by the extract, are
    // only counted.
    areas.for_each_incomplete_relation(
        [&out](const osmium::relations::RelationHandle&) { ++out.relations_missing_members; });
}

}  // namespace

// The disk index is used when asked for, or when automatic and the file exceeds disk_index_above.
// Build_error passes through unchanged; other standard exceptions, such as osmium parse errors,
// are wrapped with the input path.
Read_result read_osm(const Read_options& options, const Layer_table& table) {
    const std::uint64_t size = file_size_of(options.input);
    Read_result out;
    out.disk_index = options.node_index == Node_index::disk ||
                     (options.node_index == Node_index::automatic && size > options.disk_index_above);
    try {
        read_passes(options, table, out);
    } catch (const Build_error&) {
        throw;
    } catch (const std::exception& e) {
        throw Build_error(options.input + ": not a readable OpenStreetMap file: " + e.what());
    }
    return out;
}

}  // namespace map_builder
