#pragma once
// The stretch of a route between two distances from its start, with the
// first and last segment cut at those distances, as the route highlight
// walks it.

#include <cstdint>
#include <vector>

#include "navcore_geodesy.h"
#include "navcore_obj_id.h"
#include "navcore_shared_ptr.h"
#include "navcore_view_transform.h"

namespace navcore {

struct Route_segment {
    Obj_id path_id = null_obj_id;  // the map path it lies on
    std::vector<World_point> geom_;  // empty: the whole map path
    Rect bbox{};
    double length = 0;               // metres

    // Bounding box and length from geom_ (which needs at least two points);
    // with geom_ empty both stay those of the map path.
    void update_geometry();
};

struct Route_entry {
    shared_ptr<Route_segment> segment;
    double start_offset = 0;  // metres from the route start
    std::uint8_t forward = 0;  // 1: points in stored order
    std::int32_t value1 = -1;
    std::int32_t value2 = -1;

    // The segment's points in driving order.
    std::vector<World_point> driving_points() const;
};

struct Route {
    std::vector<Route_entry> entries;  // driving order, start offsets not decreasing
};

// Index of the last entry starting at or before d, 0 when d lies before the first.
std::int32_t segment_at(const std::vector<Route_entry>& entries, double d);

// Splits points at the distance at (metres along the polyline, asserts
// "at >= 0"): head = the points before the cut and the cut point, tail = the
// cut point and the rest. At or beyond the end, head is everything and tail
// empty. Either output may be null.
void split_polyline(const std::vector<World_point>& points, double at,
                    std::vector<World_point>* head, std::vector<World_point>* tail);

class Route_segment_range {
public:
    // finish -1: to the end. Asserts "start <= finish || finish == -1".
    Route_segment_range(const Route* route, double start, double finish);

    // Asserts the position lies inside the range.
    const Route_entry& current() const;
    bool next();
    bool valid(std::int32_t index) const;

    // True when the range holds nothing to draw (a tail cut past the route end).
    bool empty() const { return empty_; }

    std::int32_t first_segment_index = 0;
    std::int32_t last_segment_index = 0;
    std::int32_t current_segment_index = -1;

private:
    const Route* route_;
    double start_;
    double finish_;
    Route_entry first_record_;
    Route_entry last_record_;
    bool empty_ = false;
};

}  // namespace navcore
