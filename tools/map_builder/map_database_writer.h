#pragma once
// Writes a map database (a store file of 8192-byte pages) from the features
// and the address hierarchy, through the engine's own page store and search
// trees:
//
//   page  1      JSON metadata: "version", "uuid" (fresh for every build) and
//                "props" (name, supplier, copyright, coverage, description,
//                dates, map ids, default position)
//   page  2      root of the R-tree over the map block pages: key the page
//                rectangle (x low, x high, y low, y high as doubles), data
//                u32 external reference of the page, u32 item count n, then
//                per item u32 layer index, u32 records before the item on
//                the page, u32 records in the item
//   page  3      dataset header: a record page holding varint format 1,
//                zigzag left, top, right, bottom of the data, varint path
//                count, varint hierarchy object count
//   page  4      root of the keyword B-tree (names of hierarchy objects)
//   page  5      root of the parent keyword B-tree (names of regions)
//   page  6      root of the source-id B-tree (way id -> road path id)
//   page  7 ...  record pages: the dataset metadata record, then the
//                hierarchy object records, then keyword payloads too long
//                for a tree entry
//   then         the map block pages, grouped spatially, then the tree nodes
//
// Everything but the uuid depends only on the input, so two builds of one
// input differ in the uuid only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "address_hierarchy.h"
#include "layer_table.h"
#include "map_features.h"

namespace map_builder {

struct Database_content {
    const Layer_table& table;
    const std::vector<Feature>& features;
    const Hierarchy& hierarchy;
    std::string name;  // map name and map id
    std::string source_date;
    std::string release_date;
};

struct Database_stats {
    std::uint32_t page_size = 0;
    std::uint32_t total_pages = 0;
    std::uint32_t block_pages = 0;  // with their continuation pages
    std::uint32_t record_pages = 0;
    std::uint32_t tree_pages = 0;
    std::uint64_t file_size = 0;
    std::uint64_t keywords = 0;  // keys of the keyword B-tree
    std::uint64_t skipped_paths = 0;  // features too wide for a map block page
    std::vector<std::uint64_t> paths_per_layer;
};

using Progress = std::function<void(const std::string& stage, const std::string& counts)>;

// Writes the database at path (created or truncated); transaction logs go to
// log_dir while it is written. Raises Build_error or the store's exceptions
// when it fails; the file is then incomplete and the caller removes it.
Database_stats write_map_database(const std::string& path, const std::string& log_dir, const Database_content& content,
                                  const Progress& progress);

}  // namespace map_builder
