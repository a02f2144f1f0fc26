#pragma once
// Single map paths drawn (or only read) straight from their packed records:
// Render_path_sink receives the decoder's callbacks (it is the visitor of
// Packed_map_reader::read_path) and assembles the segments into runs of the
// pipeline state's point buffer; its flush_points hands each run to the
// geometry stages. Three forms, fixed by the type:
//
//   normal     the highlighted objects' first pass: drawn into the sinks
//   overlay    their second pass: polylines from last point to first, to the
//              one-way direction texture sink instead of the line sink
//   read_only  the route highlight's map paths: appended to the path
//              storages and left there for the route highlight to draw
//
// Per path: a path whose box the view test refuses is skipped (by its
// length, or decoded with the last accepted path's state when the length is
// unknown); a box attribute that is not visible skips the rest of the
// path's names and segments. Names met on a store page are decoded once and
// kept by attribute position until a path of another page begins.
//
// Render_path and Read_path own a page stream (the pinned page stays for
// the next object of that page) and a sink of their form, and draw or read
// the object whose id is the context's current object id.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_geometry_stages.h"
#include "navcore_map_block.h"
#include "navcore_page_stream.h"
#include "navcore_pipeline_state.h"
#include "navcore_segment_assembly.h"

namespace navcore {

struct Path_legend {
    std::uint64_t name_type = 0;
    std::uint32_t flags = 0;  // bit 0: the label flag, and a new run's direction
    Obj_id lang_id = null_obj_id;
    Obj_id nameclass_id = null_obj_id;
    std::string text;
};

enum class Path_sink_form { normal, overlay, read_only };

struct Page_pos_hash {
    std::size_t operator()(const Page_pos& p) const { return std::hash<std::uint64_t>()(std::uint64_t(p.first) << 32 | p.second); }
};

template <Path_sink_form Form>
class Render_path_sink : public Path_visitor {
public:
    explicit Render_path_sink(Render_context& context);

    bool path(Obj_id id, std::uint32_t kind, std::uint32_t segments, std::uint32_t attributes, std::int32_t x1,
              std::int32_t y1, std::int32_t x2, std::int32_t y2);
    bool path_road(std::int32_t forward_link, std::int32_t backward_link, std::uint32_t, std::uint32_t,
                   std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                   std::uint32_t forward_speed, std::uint32_t backward_speed, std::uint64_t road_id);
    bool path_attr(Obj_id id, std::uint32_t tag, int& mode, const Page_pos& position);
    bool path_attr_rect(Obj_id id, const Rect& rect);
    bool path_attr_name(Obj_id id, std::uint32_t name_type, std::uint32_t flags, std::uint32_t language,
                        std::int32_t name_class, const std::string& text);
    bool path_attr_shared_known(const Page_pos& position);
    bool path_seg(Obj_id id, std::uint32_t op, std::uint32_t count);
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t index);
    bool path_seg_complete();

    // Draws (or, read-only, appends) the run and empties the point buffer.
    void flush_points();

    Obj_id path_id() const { return path_id_; }
    std::size_t cached_legends() const { return legend_cache_.size(); }
    const std::vector<Path_legend*>& names() const { return names_; }

private:
    void pick_label();
    void draw_run();

    Render_context& context_;
    Pipeline_state& state_;
    Geometry_stages stages_;
    Rect path_bbox_ = Rect::empty_box();
    Obj_id path_id_ = null_obj_id;
    std::unordered_map<Page_pos, Path_legend, Page_pos_hash> legend_cache_;
    std::vector<Path_legend*> names_;
    std::vector<Path_legend*> next_names_;
    Page_pos attr_position_{0, 0};
    bool skip_path_ = false;
    bool labels_off_ = false;
    Segment_builder segment_;
};

// Draws the context's current object (a path id), pass 0 (normal) or 1
// (overlay); another kind of id logs "render_path(): invalid path id: %s".
class Render_path {
public:
    explicit Render_path(Render_context& context)
        : context_(context), stream_(false, false), normal_(context), overlay_(context) {}
    void draw(bool overlay);

private:
    Render_context& context_;
    Map_path_page_stream stream_;
    Render_path_sink<Path_sink_form::normal> normal_;
    Render_path_sink<Path_sink_form::overlay> overlay_;
};

// Appends the paths of the given ids to the context's path storages,
// without drawing them.
class Read_path {
public:
    explicit Read_path(Render_context& context) : context_(context), stream_(false, false), sink_(context) {}
    void read(Obj_id id);

private:
    Render_context& context_;
    Map_path_page_stream stream_;
    Render_path_sink<Path_sink_form::read_only> sink_;
};

}  // namespace navcore
