#pragma once
// The sinks every drawing sink builds on. Accumulating_sink collects the
// geometry added during a layer's read in one styled path storage and offers
// the styled traversal: the sub-paths ordered by style byte (stable), so that
// a sink changes its colour as seldom as possible. Null_sink fills the slots
// of a sink collection that a layer does not draw.

#include <cstdint>
#include <string>
#include <vector>

#include "navcore_render_backends.h"
#include "navcore_styled_path.h"

namespace navcore {

// Invariants: subpath_count_ counts the move_tos added since the last clear;
// has_styled_vertices_ is set when any vertex added since then has a style
// byte; path_index_ is only valid between update_path_index() and the next
// add or reset.
class Accumulating_sink : public Render_sink {
public:
    Accumulating_sink() = default;
    ~Accumulating_sink() override = default;
    Accumulating_sink(const Accumulating_sink&) = delete;
    Accumulating_sink& operator=(const Accumulating_sink&) = delete;
    Accumulating_sink(Accumulating_sink&&) = delete;
    Accumulating_sink& operator=(Accumulating_sink&&) = delete;

    // Both append the path from path id 0 (the id is not used), commands unchanged.
    void add_area_path(Styled_path_storage& path, unsigned path_id) override;
    void add_line_path(Styled_path_storage& path, unsigned path_id) override;
    // As add_line_path; a non-zero attribute is appended to the attribute list.
    void add_point_path(Styled_path_storage& path, unsigned path_id, std::uint32_t attribute) override;
    // Forgets the vertices (keeping the blocks); attributes and index stay.
    void clear() override;
    bool empty() const override { return paths_.total_vertices() == 0; }
    bool has_shifted_paths() const override { return shifted_paths_pending_; }

    struct Path_index_entry {
        std::uint32_t vertex;  // number of a move_to in paths_
        std::uint32_t style;   // its style byte
    };

protected:
    // Rebuilds the index of sub-paths by style; empty when no vertex is styled.
    void update_path_index();
    // Puts the traversal at its first vertex.
    void start_styled_traversal();
    // The next vertex in style order (whole command word); stop at the end.
    unsigned next_styled_vertex(double* x, double* y);
    // Forgets vertices, index and traversal state.
    void reset_paths();

    Styled_path_storage paths_;
    std::vector<std::uint32_t> attributes_;
    std::vector<Path_index_entry> path_index_;
    unsigned subpath_count_ = 0;
    unsigned index_cursor_ = 0;
    unsigned vertex_cursor_ = 0;
    bool has_styled_vertices_ = false;
    bool shifted_paths_pending_ = false;

private:
    void append(Styled_path_storage& path);
};

// The point path attribute that names a marker image: 1 + the name's index
// in the context's marker names (added on first use); 0 for a name that
// could lead out of the marker folder (separators or "..") or is empty.
std::uint32_t marker_name_attribute(Render_context& context, const std::string& name);

class Null_sink final : public Render_sink {
public:
    void add_area_path(Styled_path_storage&, unsigned) override {}
    void add_line_path(Styled_path_storage&, unsigned) override {}
    void add_point_path(Styled_path_storage&, unsigned, std::uint32_t) override {}
    void render(const std::atomic<bool>*) override {}
    void clear() override {}
    bool empty() const override { return true; }
};

}  // namespace navcore
