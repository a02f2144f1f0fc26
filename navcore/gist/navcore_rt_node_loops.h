#pragma once
// Whole-node loops of the R-tree searches: each does for all entries of one
// node what the per-key test or distance function of the same name does for
// one key (same comparisons, same arithmetic in the same order, so the same
// matches and bit-equal distances), reading the coordinates straight from the
// key bytes and the query's argument copied out once per node. The R-tree
// extensions choose one per node where it exists (rt_ext_t::search, the
// nearest-neighbour cursor).

#include <cstdint>

#include "navcore_gist_node.h"

namespace navcore {

class rt_query_t;

// Matches into indices (room for gist_max_entries), in entry order; returns
// their count. A key whose dimension differs from the query's never matches.
using rt_node_search_t = int (*)(const gist_node_t& node, const rt_query_t& query, int* indices);

int rt_every_entry(const gist_node_t& node, const rt_query_t& query, int* indices);
// Point keys inside the query rectangle (boundary included).
int rt_points_in_query_rect(const gist_node_t& node, const rt_query_t& query, int* indices);
// Rectangle keys that overlap the query rectangle.
int rt_rects_overlapping_query(const gist_node_t& node, const rt_query_t& query, int* indices);
// Rectangle keys that hold the query point.
int rt_rects_holding_query_point(const gist_node_t& node, const rt_query_t& query, int* indices);

// Distances of the given entries' keys from the query point into out; a key
// of another dimension is infinitely far.
using rt_node_distance_t = void (*)(const gist_node_t& node, const int* entries, int count,
                                    const rt_query_t& query, double* out);

void rt_point_key_distances(const gist_node_t& node, const int* entries, int count,
                            const rt_query_t& query, double* out);
void rt_rect_key_distances(const gist_node_t& node, const int* entries, int count,
                           const rt_query_t& query, double* out);

}  // namespace navcore
