// Accumulating sink: collecting geometry and the styled traversal.

#include "navcore_render_sink.h"

#include <algorithm>

#include "navcore_render_context.h"
#include "navcore_resource_manager.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

// Collects area, line and point paths into one styled vertex store, counting subpaths and noting
// whether any vertex has a nonzero style byte. update_path_index then records each subpath start
// in ascending style order. start_styled_traversal, followed by repeated next_styled_vertex calls,
// replays whole subpaths grouped by style, or replays the store in stored order when no vertex was
// styled.
void Accumulating_sink::append(Styled_path_storage& path) {
    path.rewind(0);
    double x = 0, y = 0;
    for (unsigned command; !agg::is_stop(command_byte(command = path.vertex(&x, &y)));) {
        if (style_byte(command))
            has_styled_vertices_ = true;
        if (agg::is_move_to(command_byte(command)))
            ++subpath_count_;
        // The full command, style byte included, is stored so that update_path_index can later
        // read the style back from the store.
        paths_.vertices().add_vertex(x, y, command);
    }
}

void Accumulating_sink::add_area_path(Styled_path_storage& path, unsigned) { append(path); }

void Accumulating_sink::add_line_path(Styled_path_storage& path, unsigned) { append(path); }

void Accumulating_sink::add_point_path(Styled_path_storage& path, unsigned, std::uint32_t attribute) {
    append(path);
    if (attribute)
        attributes_.push_back(attribute);
}

void Accumulating_sink::clear() {
    paths_.remove_all();
    subpath_count_ = 0;
    has_styled_vertices_ = false;
}

void Accumulating_sink::update_path_index() {
    path_index_.clear();
    if (!has_styled_vertices_)
        return;
    Scoped_perf_timer timer("update_path_index", 0);
    path_index_.reserve(subpath_count_);
    const Styled_vertex_storage& vertices = paths_.vertices();
    for (unsigned i = 0, n = vertices.total_vertices(); i < n; ++i) {
        const unsigned command = vertices.command(i);
        if (agg::is_move_to(command_byte(command)))
            path_index_.push_back({i, style_byte(command)});
    }
    // The stable sort keeps subpaths of equal style in append order: starts (0, style 2), (5,
    // style 1) and (9, style 2) are visited as 5, 0, 9.
    std::stable_sort(path_index_.begin(), path_index_.end(),
                     [](const Path_index_entry& a, const Path_index_entry& b) { return a.style < b.style; });
}

void Accumulating_sink::start_styled_traversal() {
    index_cursor_ = 0;
    vertex_cursor_ = path_index_.empty() ? 0 : path_index_[0].vertex;
}

unsigned Accumulating_sink::next_styled_vertex(double* x, double* y) {
    const Styled_vertex_storage& vertices = paths_.vertices();
    const unsigned total = vertices.total_vertices();
    if (path_index_.empty()) {
        if (vertex_cursor_ >= total || agg::is_stop(command_byte(vertices.command(vertex_cursor_))))
            return agg::path_cmd_stop;
        return vertices.vertex(vertex_cursor_++, x, y);
    }
    if (vertex_cursor_ < total) {
        const unsigned command = vertices.command(vertex_cursor_);
        const unsigned byte = command_byte(command);
        const bool starts_current = agg::is_move_to(byte) && vertex_cursor_ == path_index_[index_cursor_].vertex;
        // Vertices that continue the current subpath are returned as they come; a move_to is
        // returned only when it is the start the index points at, so the walk never runs into the
        // next stored subpath.
        if ((!agg::is_stop(byte) && !agg::is_move_to(byte)) || starts_current)
            return vertices.vertex(vertex_cursor_++, x, y);
    }
    // A stop, the end of the store or another subpath's move_to moves to the next index entry, and
    // the walk jumps to that entry's first vertex.
    if (++index_cursor_ >= path_index_.size())
        return agg::path_cmd_stop;
    vertex_cursor_ = path_index_[index_cursor_].vertex;
    return vertices.vertex(vertex_cursor_++, x, y);
}

void Accumulating_sink::reset_paths() {
    paths_.remove_all();
    path_index_.clear();
    index_cursor_ = 0;
    vertex_cursor_ = 0;
    subpath_count_ = 0;
    has_styled_vertices_ = false;
}

std::uint32_t marker_name_attribute(Render_context& context, const std::string& name) {
    std::string checked = name;
    std::replace(checked.begin(), checked.end(), ':', '_');  // as the marker path does
    if (name.empty() || !is_plain_resource_name(checked))
        return 0;
    std::vector<std::string>& names = context.marker_names_;
    const auto found = std::find(names.begin(), names.end(), name);
    // Attributes are 1-based positions in marker_names_, so 0 is left for a rejected or empty
    // name: with names a and b, b gives 2, and a new c is appended and gives 3.
    if (found != names.end())
        return static_cast<std::uint32_t>(found - names.begin()) + 1;
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size());
}

}  // namespace navcore
