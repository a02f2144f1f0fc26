#pragma once
// One run of the map builder: read the OpenStreetMap file, build the address
// hierarchy, write the map database. The database is written to a temporary
// file in the output's folder and renamed to the output name only when it is
// complete, so a failed or interrupted run never leaves a partial map under
// that name. Progress lines (one per stage, with counts and elapsed time) and
// the summary go to standard output, errors to standard error.

#include <cstdint>
#include <string>

#include "osm_reader.h"

namespace map_builder {

struct Build_options {
    std::string input;
    std::string output;
    std::string layers;  // the layer table file
    std::string name;  // empty: the output's file name without extension
    std::string release_date;  // empty: the input's date
    Node_index node_index = Node_index::automatic;
    bool quiet = false;
};

// True when the map was written.
bool build_map(const Build_options& options);

}  // namespace map_builder
