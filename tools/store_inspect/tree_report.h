#pragma once
// The search trees of a store file, for store_inspect: the shape of every
// tree found at the fixed root pages (2 spatial index, 4 and 5 keyword
// indexes, 6 source-id map) and a check of its nodes and bounding
// predicates, read from the file without changing it.

#include <cstdint>
#include <string>
#include <vector>

// Prints one block per tree, then every page of node_pages (the sound
// tree node pages of the file) that no tree reaches; returns the number of
// problems found.
int report_trees(const std::string& path, std::uint32_t header_size, std::uint32_t page_size,
                 std::uint32_t page_count, const std::vector<std::uint32_t>& node_pages);
