#pragma once
// Builds a search tree of a map database from all its leaf items at once,
// through the tree engine's bulk load, in the calling thread's current
// transaction: the R-tree over the map block pages and the B-trees of the
// keyword index and the source-id map.

#include <cstdint>
#include <vector>

#include "byte_vector_stream.h"
#include "navcore_gist_index.h"
#include "navcore_store_pager.h"

namespace map_writer {

struct Tree_item {
    Bytes key;
    Bytes data;
};

// Orders items as a string-keyed B-tree keeps them: keys by unsigned bytes
// up to their zero byte, equal keys by the signed 32-bit value of the first
// four bytes of their data.
void sort_string_tree_items(std::vector<Tree_item>& items);
// The same for 64-bit integer keys and data (signed, little-endian).
void sort_int64_tree_items(std::vector<Tree_item>& items);

// Loads the items, in the order given, into the tree at root (a fixed page of
// db) with the extension; an empty list leaves an empty root. Returns the
// tree engine's result code (RCOK on success).
int load_tree(navcore::Store2_pager& pager, std::uint32_t db, std::uint32_t root, const navcore::gist_ext_t& ext,
              const std::vector<Tree_item>& items);

}  // namespace map_writer
