/*
 * Turns a collected render payload into a sorted list of path sets, one per page and layer entry.
 * Sets whose layer is not visible, or lies outside the layer order, are dropped. The rest are
 * ordered by draw position, then layer, then page. Reading walks that list and opens each page's
 * map block, and passes the block's contiguous paths of the set's layer to the sink. Each layer
 * change is bracketed by layer() and layer_complete() calls on the sink.
 */
#include "navcore_sorted_path_reading.h"

#include <algorithm>

#include "navcore_compact_paths.h"
#include "navcore_log.h"
#include "navcore_main_pass_sink.h"
#include "navcore_render_context.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_store_format.h"
#include "navcore_view_test.h"

namespace navcore {

namespace {

// Orders by drawing position first, so layers are drawn in the context's layer order regardless of
// page.
bool read_first(const Path_set& a, const Path_set& b) {
    if (a.draw_position != b.draw_position)
        return a.draw_position < b.draw_position;
    if (a.layer_id != b.layer_id)
        return a.layer_id < b.layer_id;
    return a.page < b.page;
}

bool in_view(const Render_context& context, const Rect& box) {
    // A box whose corners coincide counts as visible without further testing.
    return (box.left == box.right && box.top == box.bottom) || rect_visible(context, box);
}

// The block's paths of one layer: [first, end), end 0 at the list's end.
void find_layer_run(const Map_path_block& block, std::uint32_t layer_index, Region_offset& first,
                    Region_offset& end) {
    // The block's paths form a chain in which next_block_path returns 0 at the end. Only the first
    // contiguous stretch of the layer is found.
    first = block.paths;
    while (first != 0 && block_path_layer_index(*block.record<std::uint32_t>(first)) != layer_index)
        first = next_block_path(block, first);
    end = first;
    while (end != 0 && block_path_layer_index(*block.record<std::uint32_t>(end)) == layer_index)
        end = next_block_path(block, end);
}

void read_path_set(const Path_set& set, Ng_render_path_sink& sink) {
    Map_block_handle block(navcore_map_block_cache(), set.page);
    navcore_assert(block->type == Map_block::map_block_type, "ptr->type == T::map_block_type", __FILE__, __LINE__);
    Region_offset first, end;
    // The layer index used for matching is the integral part of the set's global layer id.
    find_layer_run(*block, obj_id_integral(set.layer_id), first, end);
    sink.render_block_paths(*block, first, end);
}

}  // namespace

std::vector<Path_set> sorted_path_sets(const Dataset_tables& tables, const Render_payload& payload,
                                       const Render_context& context, int& page_count) {
    std::size_t total = 0;
    // A first pass sums each item's count word so the vector is sized once. Each item is a page
    // word, a count word and then 12-byte entries. With a count of 3, the entries start at bytes
    // 8, 20 and 32.
    for (std::uint32_t offset : payload.offsets)
        total += load_u32(payload.buffer.data() + offset + 4);
    std::vector<Path_set> sets(total);
    std::size_t filled = 0;
    page_count = 0;
    for (std::size_t i = 0; i < payload.offsets.size(); ++i) {
        const std::uint8_t* item = payload.buffer.data() + payload.offsets[i];
        const Page_id page = load_u32(item);
        const std::uint32_t count = load_u32(item + 4);
        ++page_count;
        for (std::uint32_t entry = 0; entry < count; ++entry) {
            navcore_assert(filled < sets.size(), "path_set != path_sets.end()", __FILE__, __LINE__);
            Path_set& set = sets[filled];
            set.page = page;
            set.local_layer_id = make_layer_id(std::int32_t(load_u32(item + 8 + 12 * entry)), page_id_db_slot(page));
            set.layer_id = tables.global_obj_id(set.local_layer_id);
            set.box = payload.boxes[i];
            // Rejected entries do not advance filled, so their slot is reused by the next entry.
            // The resize drops the unused tail.
            if (context.visible_layers_.count(set.layer_id) == 0)
                continue;
            const std::uint32_t layer_index = obj_id_integral(set.layer_id);
            if (layer_index >= context.layer_order_.size()) {
                se_log_warn("read_sorted_paths(): layer index %u outside the layer order (%d layers)", layer_index,
                            int(context.layer_order_.size()));
                continue;
            }
            set.entry_index = entry;
            // layer_order_ maps a layer index to its draw position; the range check above keeps
            // the index valid.
            set.draw_position = std::uint32_t(context.layer_order_[layer_index]);
            ++filled;
        }
    }
    sets.resize(filled);
    std::sort(sets.begin(), sets.end(), read_first);
    return sets;
}

void read_sorted_paths(const Dataset_tables& tables, const Render_payload& payload, Render_context& context,
                       Ng_render_path_sink& sink, const std::atomic<bool>* interrupt) {
    int page_count = 0;
    const std::vector<Path_set> sets = sorted_path_sets(tables, payload, context, page_count);
    se_log_info("read_sorted_paths(): %d path sets; %d pages", int(sets.size()), page_count);
    const Path_set* previous = nullptr;
    Obj_id current_layer = null_obj_id;
    int skipped = 0;
    {
        Scoped_perf_timer timer("read_sorted_paths(): read2", 0);
        for (const Path_set& set : sets) {
            // After sorting, sets with the same page and layer are adjacent. One read already
            // covers the whole layer run, so the repeats are skipped.
            if (previous && previous->page == set.page && previous->layer_id == set.layer_id)
                continue;
            // The interrupt is checked once per set. After a break, an open layer is still
            // completed below.
            if (interrupt && interrupt->load()) {
                se_log_info("read_sorted_paths(): interrupt");
                break;
            }
            // previous is updated before the visibility test, so repeats of an invisible set are
            // skipped too.
            previous = &set;
            if (!in_view(context, set.box)) {
                ++skipped;
                continue;
            }
            if (set.layer_id != current_layer || current_layer == null_obj_id) {
                if (current_layer != null_obj_id)
                    sink.layer_complete();
                current_layer = set.layer_id;
                sink.layer(current_layer);
            }
            read_path_set(set, sink);
        }
    }
    se_log_info("read_sorted_paths(): %d path sets skipped", skipped);
    // Closes the last layer opened; nothing is called if no set was read.
    if (current_layer != null_obj_id)
        sink.layer_complete();
}

}  // namespace navcore
