#pragma once
// Dataset path queries: the query loop query_paths over a merged path query,
// the page walk Parse_paths that decodes the paths of a matched index entry
// into a visitor, and the collectors of the geocoding searches.
//
// The page walk reads each item of a matched page whose dataset-wide layer
// is allowed, one pin per item, and tells the visitor when the layer changes
// (begin_layer / end_layer at the end of each page that had one open). A
// visitor that reports stopped() ends the query after its current record.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "navcore_global_dataset.h"
#include "navcore_map_block.h"
#include "navcore_map_objects.h"
#include "navcore_packed_map_reader.h"
#include "navcore_page_stream.h"
#include "navcore_shared_ptr.h"
#include "navcore_sp_index.h"
#include "navcore_store_pager.h"
#include "navcore_stopwatch.h"

namespace navcore {

template <class Visitor>
class Parse_paths : public Page_parser {
public:
    // Takes the layer set over (the argument is left empty).
    Parse_paths(Global_dataset& gds, Layer_id_set& allowed, Visitor& visitor)
        : gds_(gds), allowed_(std::move(allowed)), visitor_(visitor) {
        allowed.clear();
    }

    bool parse_page(const std::uint8_t* data, int dlen, Page_id page, const Rect&, std::uint64_t key,
                    std::uint32_t& path_counter) override;

private:
    void read_item(Page_id page, std::uint32_t item, std::uint32_t& path_counter);

    Global_dataset& gds_;
    Layer_id_set allowed_;
    Visitor& visitor_;
    Obj_id current_layer_ = null_obj_id;
};

// Runs the path query to its end (or until the abort word is not 0); record:
// empty the dataset's parsed pages first and collect the matched pages in it.
void query_paths(Global_dataset& gds, Sp_index::Query& query, const std::unordered_set<std::uint32_t>& dbs,
                 const Layer_id_set& layers, Page_parser& parser, bool touch, bool record,
                 const volatile std::uint32_t* abort);

// ---- collectors -------------------------------------------------------------------------

struct Region_record {
    Obj_id path_id = null_obj_id;
    std::int32_t admin_level = 2147483647;
    shared_ptr<std::string> address;  // the address text the geocoder builds; empty until then
    std::int32_t component_count = 0;
    double distance = 0;
};

class Enclosing_regions_sink : public Path_sink {
public:
    Enclosing_regions_sink(const Dataset_tables& tables, std::map<Obj_id, std::int32_t> admin_levels)
        : tables_(tables), admin_levels_(std::move(admin_levels)) {}
    bool add_path(Obj_id path_id) override;
    std::vector<Region_record>& records() { return records_; }

private:
    const Dataset_tables& tables_;
    std::map<Obj_id, std::int32_t> admin_levels_;
    std::vector<Region_record> records_;
};

struct Current_street_record {
    Obj_id path_id = null_obj_id;
    double distance = 0;  // metres from the query point
};

// Keeps the paths whose parent hierarchy object has a name to show in the
// wanted language, each with its distance from the query point (radians);
// a path without a parent or a name is passed over. Never stops the query.
class Current_street_sink : public Path_sink {
public:
    Current_street_sink(const Global_dataset& gds, Obj_id lang_id, double lon, double lat)
        : gds_(gds), lang_id_(lang_id), lon_(lon), lat_(lat) {}
    bool add_path(Obj_id path_id) override;
    std::vector<Current_street_record>& records() { return records_; }

private:
    const Global_dataset& gds_;
    Obj_id lang_id_;
    double lon_;
    double lat_;
    Map_string_attr name_;
    std::vector<Current_street_record> records_;
};

// The named paths of the road layers (names "road*") of dbs whose boxes meet
// the square of about radius_m metres each way around the point (radians),
// nearest first; equal distances keep the order the query found them in.
std::vector<Current_street_record> current_street_candidates(Global_dataset& gds,
                                                             const std::unordered_set<std::uint32_t>& dbs,
                                                             double lon, double lat, Obj_id lang_id,
                                                             double radius_m);

// Both boxes {min, max}; touching edges and corners intersect.
struct Geo_bbox {
    double min_x, min_y, max_x, max_y;
};
bool geo_bbox_intersects(const Geo_bbox& a, const Geo_bbox& b);

// ---- the page walk ----------------------------------------------------------------------

template <class Visitor>
bool Parse_paths<Visitor>::parse_page(const std::uint8_t* data, int dlen, Page_id page, const Rect&,
                                      std::uint64_t key, std::uint32_t& path_counter) {
    if (!visitor_.accept_page(page, key))
        return false;
    std::uint32_t n;
    std::memcpy(&n, data + 4, sizeof n);
    n = std::min<std::uint32_t>(n, std::uint32_t(dlen - 8) / 12);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t layer_index;
        std::memcpy(&layer_index, data + 8 + 12 * i, sizeof layer_index);
        const Obj_id layer =
            gds_.tables().global_obj_id(make_layer_id(std::int32_t(layer_index), page_id_db_slot(page)));
        if (allowed_.count(layer) == 0)
            continue;
        if (layer != current_layer_ || current_layer_ == null_obj_id) {
            if (current_layer_ != null_obj_id)
                visitor_.end_layer();
            current_layer_ = layer;
            visitor_.begin_layer(layer);
        }
        read_item(page, i, path_counter);
        if (visitor_.stopped())
            break;
    }
    if (current_layer_ != null_obj_id)
        visitor_.end_layer();
    return !visitor_.stopped();
}

template <class Visitor>
void Parse_paths<Visitor>::read_item(Page_id page, std::uint32_t item, std::uint32_t& path_counter) {
    Page_read_ptr pinned(page);
    const Store2_page& header = *pinned;
    if (header.tag() != Store2_page::tag_map_block || !header.map_block_fits() || item >= header.item_count())
        return;
    const int start = int(header.item_offset(item));
    const int finish = item + 1 < header.item_count() ? int(header.item_offset(item + 1)) : 0;
    if (finish != 0 && finish <= start)
        return;
    const std::array<std::int32_t, 4> params = header.packed_params();
    Map_path_page_stream stream(page, start, finish, false, false);
    Packed_map_reader reader(stream, params[0], params[1], params[2], params[3], header.coord_bits());
    while (!visitor_.stopped() && reader.read_path(visitor_, header.item_layer(item)) &&
           !reader.past_first_buffer())
        ++path_counter;
}

}  // namespace navcore
