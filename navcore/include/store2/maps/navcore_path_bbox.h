#pragma once
// Visitors of read_path that reduce decoded paths to their exact bounding
// boxes. A path's exact box is its rectangle attribute (tag 1) when it has
// one (points decoded after it no longer widen it), else the box of all its
// points; a path with neither keeps the empty box.
//
// Path_bbox_collector appends {box, id} for every decoded path.
// Path_rect_filter hands the ids of the paths whose exact box meets a query
// rectangle to a sink: a record whose cell box misses the rectangle is
// skipped by its stored length without decoding; one whose length is not
// stored is decoded and ignored. Once the sink says stop, the record ends
// normally, the filter reports stopped() and delivers nothing more.
// Only tag 1 attributes are decoded; the others are skipped by size. A
// visitor belongs to one decoding call; the output list and the sink are the
// caller's.

#include <cstdint>
#include <vector>

#include "navcore_map_block.h"

namespace navcore {

struct Path_bbox {
    Rect box;
    Obj_id id;
};

// Receives path ids; false stops the query.
class Path_sink {
public:
    virtual ~Path_sink() = default;
    virtual bool add_path(Obj_id path_id) = 0;
};

// The exact-box part shared by both visitors.
class Path_box_builder : public Path_visitor {
public:
    bool path_attr(Obj_id, std::uint32_t tag, int& mode, const Page_pos&) {
        mode = tag == 1 ? attr_decode : attr_skip;
        return true;
    }
    bool path_attr_rect(Obj_id, const Rect& rect) {
        box_ = rect;
        take_points_ = false;
        return true;
    }
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
        if (take_points_)
            box_.add_point(x, y);
        return true;
    }

protected:
    void start_path(Obj_id id) {
        id_ = id;
        box_ = Rect::empty_box();
        take_points_ = true;
    }

    Obj_id id_ = null_obj_id;
    Rect box_ = Rect::empty_box();
    bool take_points_ = true;
};

class Path_bbox_collector : public Path_box_builder {
public:
    explicit Path_bbox_collector(std::vector<Path_bbox>& out) : out_(out) {}

    bool path(Obj_id id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t) {
        start_path(id);
        return true;
    }
    bool path_complete() {
        out_.push_back({box_, id_});
        return true;
    }

private:
    std::vector<Path_bbox>& out_;
};

class Path_rect_filter : public Path_box_builder {
public:
    Path_rect_filter(Path_sink& sink, const Rect& query) : sink_(sink), query_(query) {}

    bool path(Obj_id id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1) {
        rejected_ = stopped_ || !Rect{x0, y0, x1, y1}.intersects(query_);
        if (rejected_)
            return false;
        start_path(id);
        return true;
    }
    bool path_attr(Obj_id id, std::uint32_t tag, int& mode, const Page_pos& position) {
        return rejected_ || Path_box_builder::path_attr(id, tag, mode, position);
    }
    bool path_attr_rect(Obj_id id, const Rect& rect) {
        return rejected_ || Path_box_builder::path_attr_rect(id, rect);
    }
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t index) {
        return rejected_ || Path_box_builder::path_seg_point(x, y, index);
    }
    bool path_complete() {
        if (!rejected_ && box_.intersects(query_))
            stopped_ = !sink_.add_path(id_);
        return true;
    }
    bool stopped() const { return stopped_; }

private:
    Path_sink& sink_;
    Rect query_;
    bool rejected_ = false;
    bool stopped_ = false;
};

}  // namespace navcore
