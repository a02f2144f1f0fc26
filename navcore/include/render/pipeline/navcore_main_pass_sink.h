#pragma once
// The sink of the main map pass: the page-sorted reading opens and closes
// layers on it, and its walk over a decoded block's paths (one layer's run
// of them) assembles their segments into runs of the pipeline state's point
// buffer, which flush_points hands through the geometry stages into the
// layer's sinks and the label export.
//
// Layers are applied lazily: a layer's display settings are set up at its
// first path in view, so a layer with nothing in view costs nothing and is
// never activated. A run's names are name link records of decoded blocks;
// the sink keeps a use of the block of the path being assembled and of the
// block of the run being drawn, so the names stay valid until the run is
// drawn.
//
// Point paths (kind 3) are runs of separate points: each point path adds
// its point to a run of points, which breaks only when the names change.

#include <cstdint>
#include <vector>

#include "navcore_compact_paths.h"
#include "navcore_geometry_stages.h"
#include "navcore_map_block_cache.h"
#include "navcore_pipeline_state.h"
#include "navcore_segment_assembly.h"

namespace navcore {

// One use of a decoded block, copyable (each copy is a use of its own;
// moves copy too).
class Block_use {
public:
    Block_use() = default;
    Block_use(Map_block_cache& cache, Page_id page);
    Block_use(const Block_use& other);
    Block_use& operator=(const Block_use& other);
    ~Block_use();

    void reset();
    Page_id page() const { return page_; }

private:
    Map_block_cache* cache_ = nullptr;
    Page_id page_ = null_page_id;
};

// The path after a path record of either kind (read through the shorter
// point record, whose first three words both kinds share).
inline Region_offset next_block_path(const Map_block& block, Region_offset path) {
    return block.record<Map_block_point>(path)->next;
}

// A name link of a run, with its text resolved in its block.
struct Run_name {
    const Map_block_hier_link* link;
    const char* text;
    bool operator==(const Run_name& other) const { return link == other.link; }
    bool operator!=(const Run_name& other) const { return link != other.link; }
};

class Ng_render_path_sink {
public:
    explicit Ng_render_path_sink(Render_context& context);

    bool layer(Obj_id layer_id);
    bool layer_complete();
    // The paths of block from first up to end (0: the list's end).
    void render_block_paths(const Map_path_block& block, Region_offset first, Region_offset end);
    void flush_points();

    Obj_id active_layer_id() const { return active_layer_id_; }
    bool labels_off() const { return labels_off_; }

private:
    void activate_layer();
    void walk_path(const Map_path_block& block, Region_offset path);
    void read_segment(const Map_path_block& block, std::uint32_t kind, Region_offset segment);
    void assemble_segment();
    void collect_names(const Map_path_block& block, std::uint32_t links);
    void pick_label();

    Render_context& context_;
    Pipeline_state& state_;
    Geometry_stages stages_;
    std::vector<Run_name> names_;
    std::vector<Run_name> next_names_;
    Block_use current_block_;
    Block_use next_block_;
    Obj_id layer_id_ = null_obj_id;
    Obj_id active_layer_id_ = null_obj_id;
    Obj_id path_id_ = null_obj_id;
    bool labels_off_ = false;
    bool has_geometry_ = false;
    Segment_builder segment_;
};

}  // namespace navcore
