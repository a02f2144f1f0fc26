#pragma once
// The render manager's side of label placement: the legend manager that owns
// the arranger of a pass, the conversion of placed items into positioned
// glyphs, and the parsers of the three legend options.

#include <cstdint>
#include <string>
#include <vector>

#include "navcore_shared_ptr.h"
#include "navcore_stopwatch.h"
#include "navcore_render_backends.h"

namespace navcore {

class Render_manager;

class Legend_manager {
public:
    // Positioned glyph: x, y in 1/64 pixel (y downwards from the top), angle
    // in radians.
    struct Glyph {
        std::int32_t x = 0;
        std::int32_t y = 0;
        float angle = 0;
        std::uint32_t character = 0;
        const void* font = nullptr;
    };
    struct Placed_legend {
        std::vector<Glyph> glyphs;
    };

    explicit Legend_manager(Render_text* text) : text_(text) {}

    void set_view(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  float screen_angle);
    // A new arranger over the view in 1/64 pixel; the old one is released.
    void begin();
    bool has_arranger() const { return static_cast<bool>(arranger_); }
    void end();
    // Appends the arranger's placed items (objects in order) to its list and returns it.
    const std::vector<Placed_item>& collect_placements();

    Label_arranger* arranger() const { return arranger_.get(); }
    Stopwatch& stopwatch() { return stopwatch_; }
    std::int32_t view_height() const { return bottom_ - top_; }

private:
    Render_text* text_;
    Stopwatch stopwatch_;
    std::int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    float screen_angle_ = 0;
    shared_ptr<Label_arranger> arranger_;
    std::vector<Placed_item> placed_items_;
};

// Places every label of the arranger with the strategy and converts the
// items into glyphs (one Placed_legend). Empty when the analysis fails.
shared_ptr<std::vector<Legend_manager::Placed_legend>> calculate_legend_placement(
    Legend_manager& legends, int strategy);

// "geographic" 0, "city" 1; anything else 0 with an err line.
int get_AnalyzeStrategy(const std::string& text);
// "full" 0, "brief" 1, "none"/"off" 2; anything else 1.
int get_NameFormat(const std::string& text);
// center 0, left 1, right 2, sideways 3, find_best 4 (with short forms);
// anything else 2 with an err line.
int get_PlaceStrategy(const std::string& text);

// Begins an arranger for a pass that starts over (or keeps one going) and
// ends it when the pass completed.
class Label_placement_scope {
public:
    explicit Label_placement_scope(Render_manager& manager);
    ~Label_placement_scope();
    Label_placement_scope(const Label_placement_scope&) = delete;
    Label_placement_scope& operator=(const Label_placement_scope&) = delete;
    Label_placement_scope(Label_placement_scope&&) = delete;
    Label_placement_scope& operator=(Label_placement_scope&&) = delete;

private:
    Render_manager& manager_;
};

}  // namespace navcore
