// Route ranges cut by distance.

#include "navcore_route_range.h"

#include <algorithm>
#include <limits>

#include "navcore_tools.h"

namespace navcore {

namespace {

// A copy of the entry whose segment holds the given points.
Route_entry with_points(const Route_entry& entry, std::vector<World_point> points) {
    // Clips a route to the stretch between two distances, with finish -1 meaning the route's end.
    // The constructor finds the first and last entries by binary search on start offsets. It cuts
    // the last entry's driving points at finish and the first entry's at start, and stores those
    // cuts as copies with their own segments. Iteration starts one before the first index; each
    // next call advances the index and checks it, and current returns a cut copy at either end and
    // the route's own entry in between.
    Route_entry cut = entry;
    cut.segment = shared_ptr<Route_segment>(new Route_segment(*entry.segment));
    cut.segment->geom_ = std::move(points);
    cut.forward = 1;  // the cut points are already in driving order
    // An empty or single-point cut keeps the bounding box and length copied from the original
    // segment, because update_geometry needs at least two points.
    if (cut.segment->geom_.size() > 1)
        cut.segment->update_geometry();
    return cut;
}

}  // namespace

void Route_segment::update_geometry() {
    if (geom_.empty())
        return;
    NAVCORE_ASSERT(geom_.size() > 1);
    Rect box{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                 std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    double total = 0;
    for (std::size_t i = 0; i < geom_.size(); ++i) {
        box.left = std::min(box.left, geom_[i].x);
        box.top = std::min(box.top, geom_[i].y);
        box.right = std::max(box.right, geom_[i].x);
        box.bottom = std::max(box.bottom, geom_[i].y);
        if (i > 0)
            total += Map_global_csys::world_distance(geom_[i - 1], geom_[i]);
    }
    bbox = box;
    length = total;
}

std::vector<World_point> Route_entry::driving_points() const {
    std::vector<World_point> points = segment->geom_;
    if (!forward)
        std::reverse(points.begin(), points.end());
    return points;
}

std::int32_t segment_at(const std::vector<Route_entry>& entries, double d) {
    std::size_t count = entries.size();
    std::size_t first = 0;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (d < entries[first + half].start_offset)
            count = half;
        else {
            first += half + 1;
            count -= half + 1;
        }
    }
    // Finds the first entry that starts after d and steps back one: with starts 0, 100 and 250, d
    // = 100 gives 1, d = 99 gives 0, d = 300 gives 2, and any d below every start gives 0.
    return std::max<std::int32_t>(static_cast<std::int32_t>(first) - 1, 0);
}

void split_polyline(const std::vector<World_point>& points, double at,
                    std::vector<World_point>* head, std::vector<World_point>* tail) {
    NAVCORE_ASSERT(at >= 0);
    if (points.empty())
        return;
    if (head)
        head->push_back(points[0]);
    double acc = 0;
    World_point prev = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) {
        const World_point q = points[i];
        const double d = Map_global_csys::world_distance(prev, q);
        // Zero-length steps never match, so there is no division by zero; when at is at or past
        // the total length nothing matches, head gets every point and tail stays empty.
        if (acc <= at && at < acc + d) {
            const double t = (at - acc) / d;
            const World_point s{
                static_cast<std::int32_t>(prev.x + t * std::int32_t(q.x - prev.x)),
                static_cast<std::int32_t>(prev.y + t * std::int32_t(q.y - prev.y))};
            if (head)
                head->push_back(s);
            if (tail) {
                tail->push_back(s);
                tail->insert(tail->end(), points.begin() + i, points.end());
            }
            return;
        }
        acc += d;
        prev = q;
        if (head)
            head->push_back(q);
    }
}

Route_segment_range::Route_segment_range(const Route* route, double start, double finish)
    : route_(route), start_(start), finish_(finish) {
    NAVCORE_ASSERT(start <= finish || finish == -1);
    const std::vector<Route_entry>& entries = route->entries;
    if (!entries.empty()) {
        last_segment_index = finish != -1 ? segment_at(entries, finish)
                                          : static_cast<std::int32_t>(entries.size()) - 1;
        last_record_ = entries[last_segment_index];
        if (finish != -1) {
            std::vector<World_point> head;
            split_polyline(last_record_.driving_points(), finish - last_record_.start_offset, &head,
                           nullptr);
            last_record_ = with_points(last_record_, std::move(head));
        }
        first_segment_index = segment_at(entries, start);
        if (start != 0) {
            // When start and finish fall in the same entry, the start cut is taken from the
            // already cut last record, so both cuts apply.
            const Route_entry& source = first_segment_index != last_segment_index || finish == -1
                                            ? entries[first_segment_index]
                                            : last_record_;
            std::vector<World_point> tail;
            split_polyline(source.driving_points(), start - source.start_offset, nullptr, &tail);
            // A cut past the end leaves nothing of this segment; when it is
            // also the last one the range is empty.
            empty_ = tail.empty() && first_segment_index == last_segment_index;
            // An empty tail in an earlier entry just skips that entry; first_record_ then has no
            // segment, and current falls back to the route's entry.
            if (tail.empty() && !empty_)
                ++first_segment_index;
            else
                first_record_ = with_points(source, std::move(tail));
        }
    } else {
        empty_ = true;
    }
    current_segment_index = first_segment_index - 1;
}

const Route_entry& Route_segment_range::current() const {
    NAVCORE_ASSERT(current_segment_index >= first_segment_index &&
                   current_segment_index <= last_segment_index);
    // The start cut is checked first, so when one entry holds both cuts, the first record, already
    // cut at both ends, is returned.
    if (start_ != 0 && current_segment_index == first_segment_index && first_record_.segment)
        return first_record_;
    if (finish_ != -1 && current_segment_index == last_segment_index)
        return last_record_;
    return route_->entries[current_segment_index];
}

bool Route_segment_range::next() { return valid(++current_segment_index); }

bool Route_segment_range::valid(std::int32_t index) const {
    return !empty_ && index < static_cast<std::int32_t>(route_->entries.size()) &&
           index >= first_segment_index && index <= last_segment_index;
}

}  // namespace navcore
