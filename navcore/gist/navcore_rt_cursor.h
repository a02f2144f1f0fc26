#pragma once
// R-tree cursor extensions on the priority queue: rtbase_cursorext_t (queue
// whose priority and push are chosen by node kind and query argument type),
// rtbase_nn_cursorext_t (best-first nearest neighbours: items come out by
// non-decreasing distance from the query point) and rtbase_ar_cursorext_t
// (random descents that estimate how many entries a query matches). All
// per-search state hangs off the cursor.

#include <cstdint>

#include "navcore_gist_cursor.h"
#include "navcore_rt_ext.h"
#include "navcore_rt_node_loops.h"

namespace navcore {

class rtbase_cursorext_t : public gist_queue_cursorext_t {
public:
    using distance_t = double (*)(const std::uint8_t* key, int len, const rt_query_t& query);
    using push_t = int (*)(gist_cursor_t& cursor, const gist_node_t& node, int index,
                           const gist_vec_t& key, double priority);

    // Tables of four functions indexed by 2 * node kind (0 leaf, 1 inner) +
    // argument type (0 point, 1 rectangle); null tables or entries are absent.
    rtbase_cursorext_t(int id, const distance_t* distances, const push_t* pushes);

    // 2 * node kind + argument type; -1 for an argument type outside 0..1.
    static int table_index(const gist_node_t& node, const rt_query_t& query);

protected:
    // The distances of the matches by the table's function (0 where it has
    // none), through its whole-node loop where there is one.
    void distances_of(const gist_node_t& node, const rt_query_t& query, int count, const int* matches,
                      double* out) const;

    // The table's distance; 0 where the table has none.
    int entry_priority(gist_cursor_t& cursor, const gist_node_t& node, int index,
                       const gist_vec_t& key, double& priority) const override;
    // The table's push; nothing (RCOK) where the table has none.
    int entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                   const gist_vec_t& key, double priority) const override;

    distance_t distances_[4] = {};
    rt_node_distance_t node_distances_[4] = {};
    push_t pushes_[4] = {};
};

class rtbase_nn_cursorext_t : public rtbase_cursorext_t {
public:
    rtbase_nn_cursorext_t(int id, const distance_t* distances);

    // Queues the matches with their distances in one loop per node; an entry
    // farther than the k-th nearest item queued so far cannot be among the k
    // results, so it is not queued at all.
    int update(gist_cursor_t& cursor, const gist_node_t& node, int count,
               const int* matches) const override;

protected:
    // Starts the distance bound for the cursor's k.
    int init_hook(gist_cursor_t& cursor) const override;
    // The standard push (item in a leaf, child node above), distance as priority.
    int entry_push(gist_cursor_t& cursor, const gist_node_t& node, int index,
                   const gist_vec_t& key, double priority) const override;
};

// Random-descent sampler. Its node budget io is the sample size; at the end
// it delivers one item whose key holds three doubles (the estimate, matches
// per descent) and whose data is 8 zero bytes, both held by the cursor.
class rtbase_ar_cursorext_t : public gist_queue_set_cursorext_t {
public:
    using weight_t = rtbase_cursorext_t::distance_t;

    rtbase_ar_cursorext_t(int id, const weight_t* weights);

    // Index chosen among weights by the fraction r in [0, 1]: the first
    // whose running sum exceeds r times the total, else the last.
    static int weighted_choice(const double* weights, int count, double r);

protected:
    int init_hook(gist_cursor_t& cursor) const override;
    int prioritise(gist_cursor_t& cursor, const gist_node_t& node, int count, const int* matches,
                   double* priorities) const override;
    int push(gist_cursor_t& cursor, const gist_node_t& node, int count, const int* matches,
             const double* priorities) const override;
    int end_hook(gist_cursor_t& cursor, gist_cursor_entry_t& entry,
                 bool queue_empty) const override;

private:
    weight_t weights_[4] = {};
};

// Distances to a query point: of a point key, and of a rectangle key (0 inside).
double rt_point_key_distance(const std::uint8_t* key, int len, const rt_query_t& query);
double rt_rect_key_distance(const std::uint8_t* key, int len, const rt_query_t& query);

// The registered nearest-neighbour kinds: id 1 for points, id 2 for rectangles.
extern const rtbase_nn_cursorext_t rt_point_nn_cursorext;
extern const rtbase_nn_cursorext_t rt_rect_nn_cursorext;

}  // namespace navcore
