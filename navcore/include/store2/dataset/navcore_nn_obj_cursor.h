#pragma once
// NN_obj_cursor: the hierarchy objects linked to the paths nearest to a
// point, nearest first, each object once (with its nearest path), in three
// stages: the spatial index yields items by the distance to their page
// rectangle; stage 1 keys each path of the allowed layers by the distance
// to its cell box; stage 2 by the distance to its geometry (0 inside an
// area). A stage releases a path only when no nearer one can still come
// from the stage before, so the order is exact while only the pages near
// the point are read. Equal distances come in path id order.
//
// Filters: hierarchy tags (a path whose hierarchy links carry one of them)
// or a name text (a path linked to an object with a name holding every
// keyword); none: every path of the layers. The maximum distance limits the
// index items and cell boxes, not the exact distance.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "navcore_keyword_index.h"
#include "navcore_map_objects.h"
#include "navcore_obj_cursor.h"
#include "navcore_sp_index.h"

namespace navcore {

struct NN_match_context {
    Obj_id path_id = null_obj_id;
    double distance = 0;     // metres; 0 inside an area
    std::uint32_t sides = 0;  // 1 side-1 object, 2 side-2 object, 3 both, 0 a path without links
    std::uint32_t reserved = 0;
};

class NN_obj_cursor : public Obj_cursor<NN_match_context> {
public:
    struct Path_distance {
        Obj_id path_id;
        std::uint64_t key;  // squared world distance
        bool operator<(const Path_distance& other) const {
            return key != other.key ? key < other.key : path_id < other.path_id;
        }
    };

    // By tags (dataset-wide ids); the point in radians, the distance in metres.
    NN_obj_cursor(double lon, double lat, const Layer_id_set& layers, const std::set<Obj_id>& tags,
                  double max_distance);
    // By name: paths linked to an object whose name holds every keyword of the text.
    NN_obj_cursor(double lon, double lat, const Layer_id_set& layers, const std::string& text, double max_distance);
    ~NN_obj_cursor() override;
    NN_obj_cursor(const NN_obj_cursor&) = delete;
    NN_obj_cursor& operator=(const NN_obj_cursor&) = delete;
    NN_obj_cursor(NN_obj_cursor&&) = delete;
    NN_obj_cursor& operator=(NN_obj_cursor&&) = delete;

    int count() override { return -1; }
    int estimated_count() override { return -1; }
    bool step() override;
    Obj_id current_id() const override { return current_id_; }
    NN_match_context current_context() const override { return context_; }

    class NN_query;

private:
    bool get_item();
    // Stage queues: the smallest released element, pulling from the stage before as needed.
    bool stage1_front(Path_distance& front);
    bool stage2_front(Path_distance& front);
    std::uint64_t refined_key(Obj_id path_id) const;

    Point point_;
    std::unique_ptr<NN_query> query_;
    std::set<Path_distance> stage1_input_;
    std::set<Path_distance> stage1_output_;
    std::set<Path_distance> stage2_input_;
    std::set<Path_distance> stage2_output_;
    Obj_id current_id_ = null_obj_id;
    NN_match_context context_;
    std::set<Obj_id> seen_objects_;
    std::deque<std::pair<Obj_id, NN_match_context>> ready_items_;
};

// Squared world distance from a point to a path's geometry (0 when an
// outer ring holds it outside its inner rings).
std::uint64_t path_distance_key(const Map_path& path, const Point& p);

}  // namespace navcore
