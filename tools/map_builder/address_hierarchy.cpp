/*
 * Builds the address hierarchy in stages. Named admin areas become objects first, and each is then
 * linked under the smallest containing area of a lower rank. Street ways are grouped into one
 * object per settlement and name, and house numbers are attached as items of those streets. Admin
 * areas sit in a grid index sorted by area, so the first accepted hit in a cell is the smallest
 * containing area. The stages share the growing object list and the per-feature owner table, and
 * must run in this order because the street lookup reads the levels of admin objects already
 * created.
 */
#include "address_hierarchy.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>

namespace map_builder {

namespace {

// Calls f(xi, yi, xj, yj) for every edge of the feature's rings.
template <typename F>
void for_each_ring_edge(const Feature& area, F f) {
    for (const Segment& s : area.segments) {
        if (s.op != seg_outer_ring && s.op != seg_inner_ring)
            continue;
        const std::size_t n = s.points.size();
        // The pair (i, j) walks each edge with j as the previous point, starting with the closing
        // edge from the last point to the first; an empty ring yields no edges because i < n fails
        // before j is used.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++)
            f(double(s.points[i].x), double(s.points[i].y), double(s.points[j].x), double(s.points[j].y));
    }
}

// The administrative areas with what the containment tests need.
struct Admin_area {
    // Index of the area's object in the output list.
    int object;
    // Index of the feature that draws the area.
    std::uint32_t feature;
    int rank;  // admin_level, or the level's usual one
    // Net area from polygon_area, the index's sort key.
    double area;
    World_rect bbox;
    // Interior point of the area, used to look up its parent.
    World_point inside;
};

// Finds the smallest admin area containing a point, through a grid over
// their boxes.
class Admin_index {
public:
    Admin_index(std::vector<Admin_area> areas, const std::vector<Feature>& features)
        : areas_(std::move(areas)), features_(features) {
        // Sorted by ascending area, so each cell list below, filled in this order, runs smallest
        // first, and equal areas keep their feature order.
        std::stable_sort(areas_.begin(), areas_.end(),
                         [](const Admin_area& a, const Admin_area& b) { return a.area < b.area; });
        for (const Admin_area& a : areas_)
            extent_.add(a.bbox);
        // 64 by 64 cells over the union of all boxes; each area is listed in every cell its box
        // overlaps, found from the cells of its two opposite corners.
        cells_.resize(grid * grid);
        for (std::size_t i = 0; i < areas_.size(); ++i) {
            const auto [x0, y0] = cell_of(World_point{areas_[i].bbox.left, areas_[i].bbox.top});
            const auto [x1, y1] = cell_of(World_point{areas_[i].bbox.right, areas_[i].bbox.bottom});
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    cells_[std::size_t(y * grid + x)].push_back(int(i));
        }
    }

    const std::vector<Admin_area>& areas() const { return areas_; }

    // Smallest area containing p that passes the filter, or nullptr.
    template <typename Filter>
    const Admin_area* smallest(World_point p, Filter&& accept) const {
        // A point outside the union of boxes lies in no area, so it is rejected before cell_of
        // would clamp it into an edge cell.
        if (areas_.empty() || !extent_.contains(p))
            return nullptr;
        const auto [x, y] = cell_of(p);
        for (int i : cells_[std::size_t(y * grid + x)]) {
            const Admin_area& a = areas_[std::size_t(i)];
            // The box test runs before the ring test because it is cheaper; the first success is
            // the smallest area since the cell list is in area order.
            if (accept(a) && a.bbox.contains(p) && area_contains(features_[a.feature], p))
                return &a;
        }
        return nullptr;
    }

private:
    static constexpr int grid = 64;

    std::pair<int, int> cell_of(World_point p) const {
        auto at = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
            const std::int64_t span = hi - lo + 1;
            // Example: an extent of 0..127 gives a span of 128, so v = 64 maps to 64 * 64 / 128 =
            // 32; values off the extent are clamped to the edge cells.
            const std::int64_t c = (v - lo) * grid / span;
            return int(std::clamp<std::int64_t>(c, 0, grid - 1));
        };
        return {at(p.x, extent_.left, extent_.right), at(p.y, extent_.top, extent_.bottom)};
    }

    std::vector<Admin_area> areas_;
    // Held by reference, so the features must outlive the index.
    const std::vector<Feature>& features_;
    World_rect extent_;
    std::vector<std::vector<int>> cells_;
};

World_point middle_point(const Feature& f) {
    const std::vector<World_point>& points = f.segments.front().points;
    // Point at index size / 2 of the first segment: 5 points give index 2, and 4 points also give
    // index 2.
    return points[points.size() / 2];
}

class Hierarchy_builder {
public:
    Hierarchy_builder(const std::vector<Feature>& features, const Layer_table& table)
        : features_(features), table_(table) {
        // Every feature starts unowned (-1); draw and add_houses fill in object indices.
        out_.owner.assign(features.size(), -1);
    }

    Hierarchy build() {
        Admin_index admins(admin_areas(), features_);
        link_admin_parents(admins);
        add_streets(admins);
        add_houses(admins);
        // out_ is moved out, so a builder yields one hierarchy.
        return std::move(out_);
    }

private:
    Hier_level level_of(const Feature& f) const { return table_.layers()[f.layer].hierarchy; }

    int add_object(Hier_level level, std::vector<Name> names, World_point point) {
        Hier_object o;
        o.level = level;
        o.names = std::move(names);
        o.point = point;
        o.tag = table_.hier_tag_of(level);
        out_.objects.push_back(std::move(o));
        // The new object's index, which parents, streets_ and owner use to refer to it.
        return int(out_.objects.size() - 1);
    }

    void draw(int object, std::uint32_t feature) {
        Hier_object& o = out_.objects[std::size_t(object)];
        o.features.push_back(feature);
        o.bbox.add(features_[feature].bbox());
        out_.owner[feature] = object;
    }

    std::vector<Admin_area> admin_areas() {
        std::vector<Admin_area> areas;
        for (std::uint32_t i = 0; i < features_.size(); ++i) {
            const Feature& f = features_[i];
            const Hier_level level = level_of(f);
            // Only named areas whose first segment is an outer ring are kept, since only they can
            // contain points.
            if (!is_admin(level) || f.names.empty() || f.segments.front().op != seg_outer_ring)
                continue;
            const World_point inside = interior_point(f);
            const int object = add_object(level, f.names, inside);
            draw(object, i);
            // A city area with no admin_level gets rank 8; a smaller rank sits higher in the
            // hierarchy.
            const int rank = f.admin_level > 0 ? f.admin_level : usual_admin_level(level);
            areas.push_back({object, i, rank, polygon_area(f), f.bbox(), inside});
        }
        return areas;
    }

    void link_admin_parents(const Admin_index& admins) {
        for (const Admin_area& child : admins.areas()) {
            const Admin_area* parent = admins.smallest(
                child.inside, [&child](const Admin_area& a) { return a.rank < child.rank && a.area >= child.area; });
            if (parent)
                out_.objects[std::size_t(child.object)].parent = parent->object;
        }
    }

    // The city a point lies in: the smallest city area, else the smallest
    // region or country area.
    int settlement_of(const Admin_index& admins, World_point p) const {
        // City-level areas are tried first; the fallback takes any other admin area except
        // districts, i.e. a region or country.
        const Admin_area* city = admins.smallest(
            p, [this](const Admin_area& a) { return out_.objects[std::size_t(a.object)].level == Hier_level::city; });
        if (!city)
            city = admins.smallest(p, [this](const Admin_area& a) {
                return out_.objects[std::size_t(a.object)].level != Hier_level::district;
            });
        return city ? city->object : -1;
    }

    int street_of(int city, const std::string& name, World_point point) {
        // The same name in two settlements gives two streets; repeated ways of one name in one
        // settlement share one object.
        const auto key = std::make_pair(city, name);
        const auto it = streets_.find(key);
        if (it != streets_.end())
            return it->second;
        // Created without names; the first caller's point becomes the street's reference point.
        const int street = add_object(Hier_level::street, {}, point);
        out_.objects[std::size_t(street)].parent = city;
        streets_.emplace(key, street);
        return street;
    }

    void add_streets(const Admin_index& admins) {
        for (std::uint32_t i = 0; i < features_.size(); ++i) {
            const Feature& f = features_[i];
            if (level_of(f) != Hier_level::street)
                continue;
            const std::string* name = f.plain_name();
            if (!name)
                continue;
            const World_point middle = middle_point(f);
            // The way's middle point decides the settlement; with no settlement the street's
            // parent is -1 and it sits at the top.
            const int street = street_of(settlement_of(admins, middle), *name, middle);
            merge_names(out_.objects[std::size_t(street)].names, f.names);
            draw(street, i);
        }
    }

    // Names of another way of the same street fill the languages still missing.
    static void merge_names(std::vector<Name>& names, const std::vector<Name>& more) {
        for (const Name& n : more) {
            const bool known =
                std::any_of(names.begin(), names.end(), [&n](const Name& m) { return m.language == n.language; });
            if (!known)
                names.push_back(n);
        }
    }

    void add_houses(const Admin_index& admins) {
        for (std::uint32_t i = 0; i < features_.size(); ++i) {
            const Feature& f = features_[i];
            if (level_of(f) != Hier_level::house || f.house_number.empty())
                continue;
            // Counted even when the house has no street and is then skipped.
            ++out_.houses;
            if (f.street.empty()) {
                ++out_.houses_without_street;
                continue;
            }
            // The first point of the house's first segment decides its settlement.
            const World_point at = f.segments.front().points.front();
            const int street = street_of(settlement_of(admins, at), f.street, at);
            Hier_object& o = out_.objects[std::size_t(street)];
            // A street reached only through houses has no names, so the house's street text
            // becomes its name, with language -1.
            if (o.names.empty())
                o.names.push_back({-1, f.street});
            o.items.push_back({f.house_number, i});
            o.bbox.add(f.bbox());
            // The house is owned by the street but not added to its features; the item carries the
            // feature index instead.
            out_.owner[i] = street;
        }
    }

    const std::vector<Feature>& features_;
    const Layer_table& table_;
    Hierarchy out_;
    std::map<std::pair<int, std::string>, int> streets_;
};

}  // namespace

std::vector<int> Hierarchy::chain(int object) const {
    std::vector<int> out;
    std::unordered_set<int> seen;
    // Follows parents until -1 or a repeat: 5→2→0→-1 gives {5, 2, 0}, and 3→4→3 gives {3, 4}.
    for (int o = object; o >= 0 && seen.insert(o).second; o = objects[std::size_t(o)].parent)
        out.push_back(o);
    return out;
}

Hierarchy build_hierarchy(const std::vector<Feature>& features, const Layer_table& table) {
    return Hierarchy_builder(features, table).build();
}

bool area_contains(const Feature& area, World_point p) {
    bool inside = false;
    const double px = p.x;
    const double py = p.y;
    for_each_ring_edge(area, [&](double xi, double yi, double xj, double yj) {
        // An edge counts only if it straddles the horizontal line through p, which excludes
        // horizontal edges, so yj - yi is never zero. Each crossing to the right of p flips the
        // result.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            inside = !inside;
    });
    return inside;
}

World_point interior_point(const Feature& area) {
    const Segment& outer = area.segments.front();
    World_rect box;
    for (World_point p : outer.points)
        box.add(p);
    // The midpoint of integer bounds is k or k + 0.5, so adding 0.25 puts the line at a
    // non-integer y that never passes through a vertex; for example, top 0 and bottom 10 give
    // 5.25.
    const double y = (double(box.top) + double(box.bottom)) / 2.0 + 0.25;
    std::vector<double> crossings;
    // Crossings come from all rings, so holes split the runs along the line.
    for_each_ring_edge(area, [&](double xi, double yi, double xj, double yj) {
        if ((yi > y) != (yj > y))
            crossings.push_back((xj - xi) * (y - yi) / (yj - yi) + xi);
    });
    std::sort(crossings.begin(), crossings.end());
    double best = -1;
    World_point point = outer.points.front();
    // After sorting, crossings 0-1, 2-3 and so on bound the inside runs by the even-odd rule. The
    // widest run wins; best starts at -1 so even a zero-width run counts. With no crossings the
    // first point stays.
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        if (crossings[i + 1] - crossings[i] > best) {
            best = crossings[i + 1] - crossings[i];
            point = World_point{std::int32_t(std::lround((crossings[i] + crossings[i + 1]) / 2.0)),
                                std::int32_t(std::floor(y))};
        }
    }
    return point;
}

double polygon_area(const Feature& area) {
    double total = 0;
    for (const Segment& s : area.segments) {
        if (s.op != seg_outer_ring && s.op != seg_inner_ring)
            continue;
        double twice = 0;
        const std::size_t n = s.points.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++)
            twice += double(s.points[j].x) * s.points[i].y - double(s.points[i].x) * s.points[j].y;
        // fabs makes ring orientation irrelevant; outer rings add and inner rings subtract, so a
        // 10 by 10 square gives 200 / 2 = 100.
        total += (s.op == seg_outer_ring ? 1 : -1) * std::fabs(twice) / 2.0;
    }
    return total;
}

}  // namespace map_builder
