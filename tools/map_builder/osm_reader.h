#pragma once
// Reads an OpenStreetMap file (.osm.pbf, .osm, .osm.bz2, whatever libosmium
// reads) into map features, in two passes: the relations first (which of
// them make areas and borders, which streets own which houses), then nodes
// and ways with the node locations in an index, assembling the areas of
// relations as their last member way arrives. Objects the layer table does
// not take are dropped; ways and relations whose members are missing from the
// file are skipped and counted.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layer_table.h"
#include "map_features.h"

namespace map_builder {

enum class Node_index { automatic, memory, disk };

struct Read_options {
    std::string input;
    Node_index node_index = Node_index::automatic;
    // Where the disk index keeps its file (it is removed at once, so nothing
    // stays behind).
    std::string scratch_dir = ".";
    // Inputs above this size use the disk index when the choice is automatic.
    std::uint64_t disk_index_above = std::uint64_t(512) << 20;
    // Called after each pass with a line of counts.
    std::function<void(const std::string& stage, const std::string& counts)> progress;
};

struct Read_result {
    std::vector<Feature> features;
    std::uint64_t nodes = 0;
    std::uint64_t ways = 0;
    std::uint64_t relations = 0;
    std::uint64_t ways_missing_nodes = 0;  // skipped
    std::uint64_t ways_too_short = 0;  // taken ways of fewer than 2 nodes, skipped
    std::uint64_t relations_missing_members = 0;  // skipped
    std::uint64_t areas_failed = 0;  // relations whose rings do not close, skipped
    std::uint64_t areas_repaired = 0;  // administrative areas closed across gaps
    bool disk_index = false;
    std::string source_date;  // of the file header, may be empty
};

// Raises Build_error naming the file when it is missing or not a readable
// OpenStreetMap file (unknown format, damaged or truncated data).
Read_result read_osm(const Read_options& options, const Layer_table& table);

}  // namespace map_builder
