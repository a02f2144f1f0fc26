#pragma once
// Styled path storage: the AGG path storage that carries geometry from the
// render pipeline's stages to the render sinks. Coordinates are floats in
// target pixels (y up); each vertex has a 16-bit command word:
//
//   bits 0-7   AGG command and flags (move_to 1, line_to 2, end_poly 0x0F,
//              close flag 0x40, stop 0)
//   bits 8-15  style byte: low nibble the low style index, high nibble the
//              high one; 0 draws with the sink's own style, 1 to 15 select
//              an entry of the render context's style table
//
// AGG's tests (is_vertex, is_move_to, is_close ...) apply to the command byte
// alone: take it with command_byte() before testing. Vertices live in blocks
// of 256 that remove_all() keeps for the next pass.

#include <agg_path_storage.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace navcore {

inline unsigned command_byte(unsigned command) { return command & 0xFF; }
inline unsigned style_byte(unsigned command) { return (command >> 8) & 0xFF; }
inline unsigned low_style_index(unsigned style) { return style & 0x0F; }
inline unsigned high_style_index(unsigned style) { return (style >> 4) & 0x0F; }
inline unsigned styled_command(unsigned command, unsigned style) {
    return command_byte(command) | (style & 0xFF) << 8;
}

// The vertex container of agg::path_base. command() and vertex() return the
// whole 16-bit word; last_command() returns the command byte only, because
// path_base runs AGG's tests on it (close_polygon, end_poly).
class Styled_vertex_storage {
public:
    static constexpr unsigned block_shift = 8;
    static constexpr unsigned block_size = 1u << block_shift;
    static constexpr unsigned block_mask = block_size - 1;

    Styled_vertex_storage() = default;
    ~Styled_vertex_storage() = default;
    Styled_vertex_storage(const Styled_vertex_storage&) = delete;
    Styled_vertex_storage& operator=(const Styled_vertex_storage&) = delete;
    Styled_vertex_storage(Styled_vertex_storage&&) = default;
    Styled_vertex_storage& operator=(Styled_vertex_storage&&) = default;

    // Forgets the vertices, keeps the blocks.
    void remove_all() { total_ = 0; }
    void free_all();

    void add_vertex(double x, double y, unsigned command) {
        if ((total_ >> block_shift) >= blocks_.size())
            add_block();
        Block& block = *blocks_[total_ >> block_shift];
        const unsigned i = total_ & block_mask;
        block.coords[i * 2] = static_cast<float>(x);
        block.coords[i * 2 + 1] = static_cast<float>(y);
        block.commands[i] = static_cast<std::uint16_t>(command);
        ++total_;
    }
    void modify_vertex(unsigned index, double x, double y) {
        float* p = coords(index);
        p[0] = static_cast<float>(x);
        p[1] = static_cast<float>(y);
    }
    void modify_vertex(unsigned index, double x, double y, unsigned command) {
        modify_vertex(index, x, y);
        modify_command(index, command);
    }
    void modify_command(unsigned index, unsigned command) {
        blocks_[index >> block_shift]->commands[index & block_mask] = static_cast<std::uint16_t>(command);
    }
    void swap_vertices(unsigned v1, unsigned v2);

    unsigned last_command() const {
        return total_ ? command_byte(command(total_ - 1)) : unsigned(agg::path_cmd_stop);
    }
    unsigned last_vertex(double* x, double* y) const {
        return total_ ? vertex(total_ - 1, x, y) : unsigned(agg::path_cmd_stop);
    }
    unsigned prev_vertex(double* x, double* y) const {
        return total_ > 1 ? vertex(total_ - 2, x, y) : unsigned(agg::path_cmd_stop);
    }
    double last_x() const { return total_ ? coords(total_ - 1)[0] : 0.0; }
    double last_y() const { return total_ ? coords(total_ - 1)[1] : 0.0; }
    unsigned total_vertices() const { return total_; }
    unsigned vertex(unsigned index, double* x, double* y) const {
        const float* p = coords(index);
        *x = p[0];
        *y = p[1];
        return command(index);
    }
    unsigned command(unsigned index) const { return blocks_[index >> block_shift]->commands[index & block_mask]; }

private:
    struct Block {
        float coords[block_size * 2];
        std::uint16_t commands[block_size];
    };

    void add_block();
    float* coords(unsigned index) { return &blocks_[index >> block_shift]->coords[(index & block_mask) * 2]; }
    const float* coords(unsigned index) const {
        return &blocks_[index >> block_shift]->coords[(index & block_mask) * 2];
    }

    std::vector<std::unique_ptr<Block>> blocks_;
    unsigned total_ = 0;
};

// A class rather than an alias so that interfaces can declare it ahead.
class Styled_path_storage : public agg::path_base<Styled_vertex_storage> {
public:
    // Appends a vertex with its style byte (the command word is
    // styled_command(command, style)).
    void add_styled_vertex(double x, double y, unsigned command, unsigned style) {
        vertices().add_vertex(x, y, styled_command(command, style));
    }
};

}  // namespace navcore
