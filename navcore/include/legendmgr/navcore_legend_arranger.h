#pragma once
// The label placement of one render pass. The export stage hands it an
// object per label; arrange() then walks the objects from the highest rank
// down, cuts windows out of each candidate, smooths them (geographic
// strategy), rejects windows whose band meets a name already placed and lays
// the glyphs along the rest.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_legend_objects.h"
#include "navcore_render_backends.h"

namespace navcore {

class Font_manager;

enum Arrange_strategy { arrange_geographic = 0, arrange_city = 1 };

class Arranger : public Label_arranger {
public:
    Arranger(const Arranger_frame& frame, Font_manager& fonts);

    // Sorts the objects by rank, highest first, and places their names.
    void arrange(int strategy);
    void place_names();

    bool analyze(int strategy) override;
    void collect_placements(std::vector<Placed_item>& items) override;
    void export_legends(Render_context& context) override;

    void add_object(std::unique_ptr<Object> object);
    const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }
    const Arranger_frame& frame() const { return frame_; }
    Font_manager& fonts() { return fonts_; }
    // At most two point or area labels per text for the arranger's life.
    bool take_name_quota(const std::string& text);

private:
    void place_on_candidate(std::size_t object_index, const Shape& candidate);
    Shape smoothed(const Shape& window) const;
    bool collides(const Shape& outline, std::size_t last_object) const;

    std::vector<std::unique_ptr<Object>> objects_;
    Arranger_frame frame_;
    int strategy_ = arrange_city;
    Font_manager& fonts_;
    std::unordered_map<std::string, std::int32_t> label_counts_;
};

}  // namespace navcore
