#pragma once
// Labels waiting to be placed: the glyphs of the text with their advances,
// the height, rank and how often the text may appear, and the candidate
// baselines (label space, see navcore_legend_shape.h) it may be laid along.
// Point_Object makes short baselines beside an anchor by a place strategy;
// PolyLine_Object takes stretches of the labelled line. The placement lays
// names along a window and writes glyph placements and outlines back here.

#include <cstdint>
#include <utility>
#include <vector>

#include "navcore_legend_shape.h"

namespace navcore {

struct Text_style;

// The view in label space and the screen angle in radians.
struct Arranger_frame {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    float view_angle = 0;
};

struct Legend_glyph {
    std::uint32_t code_point = 0;
    const Text_style* fd = nullptr;
    std::int32_t advance = 0;  // 26.6
};

struct Glyph_placement {
    std::uint32_t code_point = 0;
    std::int32_t angle = 0;  // tenths of a degree
    std::int32_t x = 0;      // the glyph's top-left corner, label space
    std::int32_t y = 0;
    const Text_style* fd = nullptr;
};

// Place strategies: 0 centre, 1 left, 2 right, 3 left then right, anything
// else left, right, above and below.
enum Place_strategy { place_center = 0, place_left = 1, place_right = 2, place_sideways = 3, place_find_best = 4 };

// Whole degrees 0..359 of a screen angle; the placement knows only quarter turns.
int view_degrees(float angle);

class Object {
public:
    Object(std::int32_t height, std::int32_t rank, const std::vector<Legend_glyph>& glyphs, std::int32_t max_names,
           float view_angle);
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Lays the name along the window in the reading direction that suits the
    // view; true when every glyph found room.
    bool place_on_shape(const Shape& window);
    // Lays the glyphs from the first segment on; stores placements and the
    // name's outline only when all fit.
    bool lay_glyphs(const Shape& shape);
    // Takes back the glyphs and the outline of the name laid last.
    void withdraw_last_name();
    void add_placement(std::int32_t angle, Point position, const Legend_glyph& glyph,
                       std::vector<Glyph_placement>& out) const;

    float view_angle_;
    std::int32_t max_names_;
    std::int32_t placed_count_ = 0;
    std::vector<Legend_glyph> glyphs_;
    std::int32_t text_width_ = 0;
    std::vector<Glyph_placement> placements_;
    std::int32_t height_;
    std::int32_t rank_;
    std::vector<Shape> candidates_;
    std::vector<Shape> placed_outlines_;
};

class Point_Object : public Object {
public:
    Point_Object(Point anchor, const std::vector<Legend_glyph>& glyphs, std::int32_t height, std::int32_t rank,
                 int strategy, std::int32_t max_names, const Arranger_frame& frame);
};

class PolyLine_Object : public Object {
public:
    PolyLine_Object(const std::vector<Shape>& chains, const std::vector<Legend_glyph>& glyphs, std::int32_t height,
                    std::int32_t rank, std::int32_t max_names, const Arranger_frame& frame);
};

// Whether some run of segments from one start covers the text width, and the
// best mean advance of such runs along the reading direction of the view.
std::pair<bool, std::int32_t> reading_score(const Shape& shape, std::int32_t text_width, float view_angle);
Shape reversed_shape(const Shape& shape);

}  // namespace navcore
