/*
 * Generates a synthetic OpenStreetMap extract of an n × n grid town. It has n east-west streets
 * and n north-south avenues crossing at evenly spaced nodes, a house in each block between them,
 * cafés at some crossings, and two square boundary ways tied to city and country relations.
 * Grid_writer derives every id arithmetically from street and avenue numbers, so add_nodes,
 * add_ways and add_relations agree on ids without storing them. write puts all objects into one
 * auto-growing buffer in the order nodes, ways, relations and hands it to an osmium writer.
 */
#include "grid_extract.h"

#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/io/header.hpp>
#include <osmium/memory/buffer.hpp>

#include <stdexcept>
#include <vector>

namespace osm_grid {

namespace {

using namespace osmium::builder::attr;

// Node ids: intersections first (row-major), then the corners of houses,
// of the city and of the country boundary, then the cafés.
class Grid_writer {
public:
    // Keeps a reference to options, so the options must outlive the writer.
    Grid_writer(const Grid_options& options) : o_(options), n_(options.n) {}

    void write(const std::string& path) {
        osmium::io::Header header;
        header.set("generator", "osm_grid");
        header.set("osmosis_replication_timestamp", o_.timestamp);
        // overwrite::allow replaces any existing file at path.
        osmium::io::Writer writer{path, header, osmium::io::overwrite::allow};
        osmium::memory::Buffer buffer{1 << 20, osmium::memory::Buffer::auto_grow::yes};
        add_nodes(buffer);
        add_ways(buffer);
        add_relations(buffer);
        writer(std::move(buffer));
        writer.close();
    }

private:
    osmium::object_id_type crossing_id(int street, int avenue) const {
        // Ids run from 1 to n², row by row: with n = 4, street 2 and avenue 3 give 4 + 3 = 7.
        return osmium::object_id_type(street - 1) * n_ + avenue;
    }
    osmium::object_id_type house_corner_id(int street, int avenue, int corner) const {
        // House corners follow the crossings, four per block: with n = 4, corner 0 of block (1, 1)
        // is 17 and corner 3 of block (3, 3) is 16 + 32 + 4 = 52.
        return osmium::object_id_type(n_) * n_ + (osmium::object_id_type(street - 1) * (n_ - 1) + avenue - 1) * 4 +
               corner + 1;
    }
    // house_corner_id(n, 1, 0) is one past the last house corner (53 for n = 4). The city corners
    // take the next four ids and the country corners the four after that.
    osmium::object_id_type boundary_base() const { return house_corner_id(n_, 1, 0); }
    osmium::object_id_type cafe_base() const { return boundary_base() + 8; }

    void corner_nodes(osmium::memory::Buffer& buffer, osmium::object_id_type first, double margin) {
        double w, s, e, no;
        intersection(o_, 1, 1, w, s);
        intersection(o_, n_, n_, e, no);
        // Corners run south-west, south-east, north-east, north-west, each pushed out by margin
        // beyond the outermost crossings.
        const double lon[4] = {w - margin, e + margin, e + margin, w - margin};
        const double lat[4] = {s - margin, s - margin, no + margin, no + margin};
        for (int c = 0; c < 4; ++c)
            osmium::builder::add_node(buffer, _id(first + c), _version(1), _location(lon[c], lat[c]));
    }

    void add_nodes(osmium::memory::Buffer& buffer) {
        for (int i = 1; i <= n_; ++i)
            for (int j = 1; j <= n_; ++j) {
                double lon, lat;
                intersection(o_, i, j, lon, lat);
                osmium::builder::add_node(buffer, _id(crossing_id(i, j)), _version(1), _location(lon, lat));
            }
        const double in = o_.spacing * 0.2;
        // Each house spans 0.2 to 0.8 spacing east and 0.2 to 0.4 spacing north of its block's
        // south-west crossing.
        const double out = o_.spacing * 0.8;
        for (int i = 1; i < n_; ++i)
            for (int j = 1; j < n_; ++j) {
                double lon, lat;
                intersection(o_, i, j, lon, lat);
                const double lons[4] = {lon + in, lon + out, lon + out, lon + in};
                const double lats[4] = {lat + in, lat + in, lat + out * 0.5, lat + out * 0.5};
                for (int c = 0; c < 4; ++c)
                    osmium::builder::add_node(buffer, _id(house_corner_id(i, j, c)), _version(1),
                                              _location(lons[c], lats[c]));
            }
        corner_nodes(buffer, boundary_base(), o_.spacing * 0.5);
        corner_nodes(buffer, boundary_base() + 4, o_.spacing * 3);
        int cafe = 0;
        for (int i = 1; i <= n_; ++i)
            for (int j = 1; j <= n_; ++j) {
                // With n = 4, only crossings (2, 2) and (4, 4) satisfy this, giving Cafe 1 and
                // Cafe 2.
                if ((i * n_ + j) % 10 != 0)
                    continue;
                double lon, lat;
                intersection(o_, i, j, lon, lat);
                ++cafe;
                const std::string name = "Cafe " + std::to_string(cafe);
                // cafe is incremented first, so café ids start at cafe_base + 1.
                osmium::builder::add_node(buffer, _id(cafe_base() + cafe), _version(1),
                                          _location(lon + o_.spacing * 0.1, lat + o_.spacing * 0.1),
                                          _tag("amenity", "cafe"), _tag("name", name));
            }
    }

    void add_ways(osmium::memory::Buffer& buffer) {
        for (int i = 1; i <= n_; ++i) {
            std::vector<osmium::object_id_type> nodes;
            for (int j = 1; j <= n_; ++j)
                nodes.push_back(crossing_id(i, j));
            const std::string name = "Street " + std::to_string(i);
            osmium::builder::add_way(buffer, _id(i), _version(1), _nodes(nodes), _tag("highway", "residential"),
                                     _tag("name", name));
        }
        for (int j = 1; j <= n_; ++j) {
            std::vector<osmium::object_id_type> nodes;
            for (int i = 1; i <= n_; ++i)
                nodes.push_back(crossing_id(i, j));
            const std::string name = "Avenue " + std::to_string(j);
            osmium::builder::add_way(buffer, _id(n_ + j), _version(1), _nodes(nodes),
                                     _tag("highway", j % 5 == 1 ? "secondary" : "residential"), _tag("name", name));
        }
        // House ways take ids from 2n + 1 onward in block order, and the city and country boundary
        // ways follow them; add_relations relies on this order.
        osmium::object_id_type way = 2 * n_;
        for (int i = 1; i < n_; ++i)
            for (int j = 1; j < n_; ++j) {
                std::vector<osmium::object_id_type> nodes;
                for (int c = 0; c < 4; ++c)
                    nodes.push_back(house_corner_id(i, j, c));
                // Repeats the first corner to close the ring.
                nodes.push_back(house_corner_id(i, j, 0));
                const std::string street = "Street " + std::to_string(i);
                const std::string number = std::to_string(j);
                osmium::builder::add_way(buffer, _id(++way), _version(1), _nodes(nodes), _tag("building", "house"),
                                         _tag("addr:street", street), _tag("addr:housenumber", number));
            }
        for (int b = 0; b < 2; ++b) {
            const osmium::object_id_type first = boundary_base() + 4 * b;
            osmium::builder::add_way(buffer, _id(++way), _version(1),
                                     _nodes({first, first + 1, first + 2, first + 3, first}));
        }
    }

    void add_relations(osmium::memory::Buffer& buffer) {
        // Recomputes the city boundary way id from the numbering in add_ways: 2n streets and
        // avenues, then (n - 1)² houses, then this way. The country way has the next id.
        const osmium::object_id_type city_way = 2 * n_ + osmium::object_id_type(n_ - 1) * (n_ - 1) + 1;
        osmium::builder::add_relation(buffer, _id(1), _version(1), _member(osmium::item_type::way, city_way, "outer"),
                                      _tag("type", "boundary"), _tag("boundary", "administrative"),
                                      _tag("admin_level", "8"), _tag("name", "Grid City"));
        osmium::builder::add_relation(buffer, _id(2), _version(1),
                                      _member(osmium::item_type::way, city_way + 1, "outer"), _tag("type", "boundary"),
                                      _tag("boundary", "administrative"), _tag("admin_level", "2"),
                                      _tag("name", "Gridland"), _tag("name:en", "Gridland"));
    }

    const Grid_options& o_;
    const int n_;
};

}  // namespace

void intersection(const Grid_options& options, int street, int avenue, double& lon, double& lat) {
    lon = options.west + (avenue - 1) * options.spacing;
    lat = options.south + (street - 1) * options.spacing;
}

void write_grid_extract(const std::string& path, const Grid_options& options) {
    // With n = 1 there would be no blocks between streets.
    if (options.n < 2)
        throw std::invalid_argument("a grid needs at least 2 streets");
    Grid_writer(options).write(path);
}

}  // namespace osm_grid
