#pragma once
// The path record of a feature on a map block page: points become point
// records (type 3), roads road records (type 2) with their class in bits 0-3
// of the road bit word, their speeds (km/h, 0 = no travel that way) as the
// two direction parameters and the way id as source id; everything else is
// a plain path (type 1). Attributes: the names (kind 0; language index or
// none; no name class), then the hierarchy link to the object the feature
// belongs to (primary parent). Coordinates are stored exactly: the pages
// use a coordinate shift of 1, a delta unit of one world unit.

#include <cstdint>
#include <vector>

#include "layer_table.h"
#include "map_features.h"
#include "path_record_writer.h"

namespace map_builder {

// A hierarchy link: where the object's record is and its tag.
struct Path_link {
    std::uint32_t page_index = 0;
    std::uint16_t offset = 0;
    int tag = -1;
};

constexpr std::uint32_t block_coordinate_shift = 1;

// Page parameters of a map block page whose rectangle is rect.
map_writer::Block_params block_params(const navcore::Rect& rect);

navcore::Rect rect_of(const World_rect& r);

map_writer::Path_record path_record(const Feature& feature, const Layer_def& layer,
                                    const map_writer::Block_params& page, const Path_link* link);

// The size of a feature's record on any page, from one encoding: only the
// first point of each segment is stored relative to the page centre, so the
// size changes only with the sizes of those deltas.
class Path_size {
public:
    // link: as the record will have it (only its presence and tag matter).
    Path_size(const Feature& feature, const Layer_def& layer, const Path_link* link);
    std::uint32_t on(const navcore::Rect& page) const;

private:
    std::uint32_t base_ = 0;  // on a page centred at (0, 0), first deltas excluded
    std::vector<World_point> firsts_;
};

}  // namespace map_builder
