// Styled path storage: block growth and the rarely used edits.

#include "navcore_styled_path.h"

#include <utility>

namespace navcore {

// Keeps styled vertices in fixed-size blocks addressed by index. The high bits (index >>
// block_shift) pick the block and the low bits (index & block_mask) the slot. swap_vertices
// exchanges both coordinates and the command word of two vertices.
void Styled_vertex_storage::free_all() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    total_ = 0;
}

void Styled_vertex_storage::add_block() { blocks_.push_back(std::make_unique<Block>()); }

void Styled_vertex_storage::swap_vertices(unsigned v1, unsigned v2) {
    float* p1 = coords(v1);
    float* p2 = coords(v2);
    std::swap(p1[0], p2[0]);
    std::swap(p1[1], p2[1]);
    std::swap(blocks_[v1 >> block_shift]->commands[v1 & block_mask],
              blocks_[v2 >> block_shift]->commands[v2 & block_mask]);
}

}  // namespace navcore
