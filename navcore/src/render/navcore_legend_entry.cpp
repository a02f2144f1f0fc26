// Label placement entry: legend manager, placement conversion and option parsers.

#include "navcore_legend_entry.h"

#include <climits>

#include "navcore_log.h"
#include "navcore_render_manager.h"

namespace navcore {

namespace {

// Equal when both end together after folding 'A'..'Z'.
bool same_text_nocase(const std::string& a, const char* b) {
    // Only ASCII capitals are folded, so every other byte must match exactly. "Full" equals
    // "full", "fullx" does not, and an empty string equals "".
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

// The bounds are stored in pixels and scaled only by begin().
void Legend_manager::set_view(std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom, float screen_angle) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    screen_angle_ = screen_angle;
}

void Legend_manager::begin() {
    Label_view view;
    // Label_view takes bounds multiplied by 64: a right edge of 800 becomes 51200.
    view.left = left_ * 64;
    view.top = top_ * 64;
    view.right = right_ * 64;
    view.bottom = bottom_ * 64;
    view.screen_angle = screen_angle_;
    // Each begin() builds a new arranger, drops the previous placements and restarts the stopwatch
    // whose time calculate_legend_placement() reports.
    arranger_ = text_->make_arranger(view);
    placed_items_.clear();
    stopwatch_ = Stopwatch();
}

void Legend_manager::end() {
    arranger_.reset();
    placed_items_.clear();
}

const std::vector<Placed_item>& Legend_manager::collect_placements() {
    placed_items_.reserve(1000);
    arranger_->collect_placements(placed_items_);
    return placed_items_;
}

// arranger() must be non-null. A failed analysis returns an empty vector rather than null. A
// successful one returns exactly one Placed_legend holding every placed glyph.
shared_ptr<std::vector<Legend_manager::Placed_legend>> calculate_legend_placement(
    Legend_manager& legends, int strategy) {
    shared_ptr<std::vector<Legend_manager::Placed_legend>> result(
        new std::vector<Legend_manager::Placed_legend>());
    NAVCORE_CHECK_PTR(legends.arranger());
    Stopwatch analysis;
    analysis.start();
    const bool analysed = legends.arranger()->analyze(strategy);
    analysis.stop();
    if (!analysed)
        return result;
    Stopwatch collection;
    collection.start();
    const std::vector<Placed_item>& items = legends.collect_placements();
    result->emplace_back();
    std::vector<Legend_manager::Glyph>& glyphs = result->back().glyphs;
    glyphs.reserve(items.size());
    for (const Placed_item& item : items) {
        Legend_manager::Glyph glyph;
        glyph.x = item.x;
        // y is flipped against the view height in the same times-64 units: a height of 480 gives
        // 30720 - item.y.
        glyph.y = legends.view_height() * 64 - item.y;
        // item.angle is in tenths of a degree and becomes radians: 900 gives about pi/2.
        glyph.angle = 3.1415927f * static_cast<float>(item.angle) / 1800.0f;
        glyph.character = item.character;
        glyph.font = item.font;
        glyphs.push_back(glyph);
    }
    collection.stop();
    // own is the time since begin(). The logged total adds the analysis and collection times to
    // it.
    const float own = legends.stopwatch().elapsed_ms();
    se_log_info("calculate_legend_placement(): elapsed %.2f (%d events)/%.2f/%.2f (total %.2f) ms",
                own, static_cast<int>(legends.stopwatch().run_count()), analysis.elapsed_ms(),
                collection.elapsed_ms(), own + analysis.elapsed_ms() + collection.elapsed_ms());
    return result;
}

// Matching is case-insensitive. Unknown text is logged and returns 0, the same value as
// "geographic".
int get_AnalyzeStrategy(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (lower == "geographic")
        return 0;
    if (lower == "city")
        return 1;
    se_log_err("get_AnalyzeStrategy(%s): invalid argument", text.c_str());
    return 0;
}

// "full" gives 0, and "none" or "off" give 2. Anything else, including an empty string, gives 1
// without a log line.
int get_NameFormat(const std::string& text) {
    if (same_text_nocase(text, "full"))
        return 0;
    if (same_text_nocase(text, "none") || same_text_nocase(text, "off"))
        return 2;
    return 1;
}

// The first name that matches wins, and short aliases share their value. Unknown text is logged
// and returns 2, the same value as "right".
int get_PlaceStrategy(const std::string& text) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"center", 0}, {"c", 0},     {"left", 1},      {"l", 1},    {"right", 2},
                 {"r", 2},      {"sideways", 3}, {"side", 3},    {"s", 3},    {"find_best", 4},
                 {"best", 4},   {"b", 4}};
    for (const auto& n : names)
        if (same_text_nocase(text, n.name))
            return n.value;
    se_log_err("get_PlaceStrategy(%s): invalid argument", text.c_str());
    return 2;
}

// begin() runs when the completed render order is -1 or an arranger already exists. The destructor
// ends placement only when the order is INT_MAX, so a scope may begin without ending, or end
// without beginning.
Label_placement_scope::Label_placement_scope(Render_manager& manager) : manager_(manager) {
    if (manager_.completed_render_order() == -1 || manager_.legend_manager().has_arranger())
        manager_.legend_manager().begin();
}

Label_placement_scope::~Label_placement_scope() {
    if (manager_.completed_render_order() == INT_MAX)
        manager_.legend_manager().end();
}

}  // namespace navcore
