#pragma once
// The second half of a pass's map reading: the collected index items become
// path sets (one per visible layer entry of an item), read in drawing
// order: layer draw position, then dataset-wide layer id, then page id. A
// path set repeating the page and layer of the one before it is passed
// over; a path set whose box is neither a single point nor in view is
// skipped. For each path set read, the page's decoded block is pinned once
// and the block's run of paths of that layer goes to the main pass's walk;
// the sink learns when a layer begins and ends, so that each finished layer
// is drawn at once. An interrupt ends the pass; the open layer is still
// completed.

#include <atomic>
#include <cstdint>
#include <vector>

#include "navcore_dataset_tables.h"
#include "navcore_visible_path_query.h"
#include "navcore_world_rect.h"

namespace navcore {

class Ng_render_path_sink;
class Render_context;

struct Path_set {
    Obj_id local_layer_id = null_obj_id;  // the layer in its database
    Obj_id layer_id = null_obj_id;        // dataset-wide
    std::uint32_t entry_index = 0;        // the entry's position in its item
    std::uint32_t draw_position = 0;      // the layer's position in the layer order
    Page_id page = null_page_id;
    Rect box{};
};

// The path sets of the payload's items, sorted; page_count gets the number
// of items. An entry whose layer is not visible gives none, and neither does
// a visible layer outside the context's layer order (warned).
std::vector<Path_set> sorted_path_sets(const Dataset_tables& tables, const Render_payload& payload,
                                       const Render_context& context, int& page_count);

void read_sorted_paths(const Dataset_tables& tables, const Render_payload& payload, Render_context& context,
                       Ng_render_path_sink& sink, const std::atomic<bool>* interrupt);

}  // namespace navcore
