// Label placement: slots on candidates, windows, bands, collisions.

#include "navcore_legend_arranger.h"

#include <algorithm>

#include "navcore_legend_export.h"
#include "navcore_legend_geometry.h"

namespace navcore {

namespace {

// Crossing edges, or one name wholly inside the other (a small text within
// the band of a large one).
bool outlines_meet(const Shape& a, const Shape& b) {
    return shapes_intersect(a, b) || (!b.points().empty() && outline_contains(a, b.points().front())) ||
           (!a.points().empty() && outline_contains(b, a.points().front()));
}

}  // namespace

Arranger::Arranger(const Arranger_frame& frame, Font_manager& fonts) : frame_(frame), fonts_(fonts) {}

// Higher ranks go first, and stable_sort keeps the order of equal ranks. Placement order decides
// who yields, because collides only checks objects up to the current one.
void Arranger::arrange(int strategy) {
    strategy_ = strategy;
    std::stable_sort(objects_.begin(), objects_.end(),
                     [](const std::unique_ptr<Object>& a, const std::unique_ptr<Object>& b) {
                         return a->rank_ > b->rank_;
                     });
    place_names();
}

// Always true.
bool Arranger::analyze(int strategy) {
    arrange(strategy);
    return true;
}

void Arranger::place_names() {
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        // A text of no width has no slots.
        if (objects_[i]->text_width_ <= 0)
            continue;
        for (const Shape& candidate : objects_[i]->candidates_)
            place_on_candidate(i, candidate);
    }
}

// Spreads up to max_names_ names over the object's candidates. For example, a length of 1000, a
// width of 100, 6 names and 2 candidates give n = 3, since fits is 10. The slot is 1000 / 4 = 250,
// and the first window starts in the segment where 250 − 50 = 200 is reached.
void Arranger::place_on_candidate(std::size_t object_index, const Shape& candidate) {
    Object& object = *objects_[object_index];
    const std::int32_t length = candidate.total_length();
    const std::int32_t width = object.text_width_;
    if (length < width)
        return;
    const auto& segs = candidate.segments();
    const auto& points = candidate.points();
    std::uint32_t n = static_cast<std::uint32_t>(object.max_names_) /
                      static_cast<std::uint32_t>(object.candidates_.size());
    const std::int32_t fits = length / width;
    if (static_cast<std::int64_t>(fits) - 1 < static_cast<std::int64_t>(n))
        n = static_cast<std::uint32_t>(fits - 1);
    if (n == 0)
        n = 1;
    const std::uint32_t slot = static_cast<std::uint32_t>(length) / (n + 1);
    std::size_t k = 0;
    std::int32_t acc = 0;
    for (;;) {
        acc += segs[k].length;
        ++k;
        if (k == segs.size() || static_cast<std::uint32_t>(acc) >= slot - static_cast<std::uint32_t>(width / 2))
            break;
    }
    // Step back to the segment in which the threshold was crossed, so the window starts there.
    --k;
    while (k < segs.size() &&
           static_cast<std::uint32_t>(object.placed_count_) < static_cast<std::uint32_t>(object.max_names_)) {
        Shape window;
        std::size_t m = k;
        bool placed = false;
        // The window grows point by point until its smoothed length exceeds the text width. On a
        // collision it takes more points and is tried again, until the points run out.
        while (!placed && m < points.size()) {
            for (;;) {
                if (m < points.size())
                    window.append_point(points[m]);
                ++m;
                if (m >= points.size() || smoothed(window).total_length() > width)
                    break;
            }
            const Shape line = smoothed(window);
            if (line.total_length() < width)
                break;
            const std::int32_t half = object.height_ / 2;
            // Closed outline of the text's band: the line offset by half the height minus 2 and
            // plus 2, the second side reversed, and the first point repeated.
            Shape band = offset_line(line, half - 2, 1);
            band.append_reversed(offset_line(line, half + 2, 0).points());
            band.append_point(band.points().front());
            if (!collides(band, object_index)) {
                placed = object.place_on_shape(line);
                k = m - 1;
                // The glyphs may reach past the band (a bend, the last glyph
                // beyond the window): the name must not cover another one.
                if (placed && collides(object.placed_outlines_.back(), object_index)) {
                    object.withdraw_last_name();
                    placed = false;
                }
                if (placed)
                    ++object.placed_count_;
            }
        }
        // Skip ahead by at least slot − width of segment length before the next name on this
        // candidate.
        acc = 0;
        for (;;) {
            if (k < segs.size())
                acc += segs[k].length;
            ++k;
            if (k >= segs.size() || static_cast<std::uint32_t>(acc) >= slot - static_cast<std::uint32_t>(width))
                break;
        }
    }
}

// The geographic strategy fits a parabola through the window; any other strategy keeps the raw
// polyline.
Shape Arranger::smoothed(const Shape& window) const {
    return strategy_ == arrange_geographic ? fit_parabola(window) : window;
}

// Checks names of objects 0..last_object, the object's own earlier names included. The outline
// itself is skipped by address.
bool Arranger::collides(const Shape& outline, std::size_t last_object) const {
    for (std::size_t i = 0; i <= last_object; ++i)
        for (const Shape& placed : objects_[i]->placed_outlines_)
            if (&placed != &outline && outlines_meet(outline, placed))
                return true;
    return false;
}

// Appends one item per glyph of every object, in rank order, without clearing items first.
void Arranger::collect_placements(std::vector<Placed_item>& items) {
    for (const auto& object : objects_)
        for (const Glyph_placement& p : object->placements_) {
            Placed_item item;
            item.character = p.code_point;
            item.angle = p.angle;
            item.x = p.x;
            item.y = p.y;
            item.font = p.fd;
            items.push_back(item);
        }
}

void Arranger::export_legends(Render_context& context) { export_point_object(context, *this); }

void Arranger::add_object(std::unique_ptr<Object> object) { objects_.push_back(std::move(object)); }

// Allows each text at most two times. The first lookup creates a zero count.
bool Arranger::take_name_quota(const std::string& text) {
    std::int32_t& count = label_counts_[text];
    if (count >= 2)
        return false;
    ++count;
    return true;
}

}  // namespace navcore
