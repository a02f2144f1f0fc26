/*
 * Reads page-chained data out of the store: Page_stream walks a chain of pages through the
 * environment's pager, pinning one page at a time and following each page's chain link. Every link
 * is validated, and a cycle check ends the walk instead of looping forever. Map_path_page_stream
 * builds on that walk to hand out, page by page, the byte range that holds path data in map block
 * pages. Callers call reset, or construct the stream with a page, and then call next_buffer until
 * it returns false. packed_map_abort is the shared way packed map code logs where it gave up.
 */
#include "navcore_page_stream.h"

#include "navcore_log.h"
#include "navcore_stopwatch.h"
#include "navcore_store_pager.h"

namespace navcore {

// Always returns false, so a caller can log the source position and fail in a single return
// statement.
bool packed_map_abort(const char* file, int line) {
    se_log_warn("packed map abort at %s (%d)", file, line);
    return false;
}

void Packed_map_stream::patch(std::uint32_t, const void*, std::uint32_t) {}

// cycle_mark_ starts at the first page, so a chain that links back to its own start is caught on
// the first step.
Page_stream::Page_stream(Page_id page, int start_offset, int finish_offset, bool write, bool discard)
    : page_id_(page),
      start_offset_(start_offset),
      finish_offset_(finish_offset),
      write_(write),
      discard_(discard),
      pager_(&env_pager()),
      cycle_mark_(page) {}

// Starts at the object's offset within its page; a finish offset of 0 lets next_buffer run to the
// end of the path data.
Page_stream::Page_stream(Obj_id id, bool write, bool discard)
    : Page_stream(obj_id_page_id(id), int(obj_id_offset(id)), 0, write, discard) {}

// Starts with the null page, so pin_next returns false until reset supplies a page.
Page_stream::Page_stream(bool write, bool discard) : Page_stream(null_page_id, 0, 0, write, discard) {}

Page_stream::~Page_stream() { release(); }

// Moving to the same page keeps the current pin, and pin_next then reuses it without asking the
// pager again. first_ is set again so that the next pin_next pins this page instead of advancing
// past it.
void Page_stream::reset(Page_id page, int start_offset, int finish_offset) {
    if (page_ != nullptr && page != page_id_)
        release();
    page_id_ = page;
    start_offset_ = start_offset;
    finish_offset_ = finish_offset;
    first_ = true;
    cycle_mark_ = page;
    cycle_steps_ = 0;
    cycle_power_ = 1;
}

// Only the first call after reset stays on the starting page; every later call follows the chain
// link first.
bool Page_stream::pin_next() {
    if (first_)
        first_ = false;
    else if (!advance())
        return false;
    if (page_id_ == null_page_id)
        return false;
    if (page_ == nullptr)
        page_ = Store2_page::from(pager_->get_page_ptr(page_id_, write_, true, 0));
    return true;
}

// Follows the current page's chain link and accepts it only if it stays in the default database,
// names an allocated page that is not reserved, and does not return to cycle_mark_. Any failure
// ends the chain, so later calls also return false.
bool Page_stream::advance() {
    if (page_ == nullptr) {
        end_chain();
        return false;
    }
    const Ext_page_ref link = page_->chain_link();
    if (link == 0) {
        end_chain();
        return false;
    }
    const std::uint32_t index = ext_page_index(link);
    // The link holds only a page index; the database byte comes from the current page id.
    const Page_id next = page_id_db(page_id_) << 24 | index;
    if (ext_db_index(link) != default_ext_db_index || index > max_page_index ||
        Store2_pager::is_reserved_page_index(index) || !pager_->page_allocated(next) || next == cycle_mark_) {
        end_chain();
        return NAVCORE_PACKED_MAP_ABORT();
    }
    // The mark moves to the page reached after 1, 2, 4, 8 and so on steps, so any cycle is met
    // within about twice its length. For the chain A, B, C, B: the step to B moves the mark to B
    // and makes the power 2, the step to C counts 1, and the step back to B matches the mark and
    // aborts.
    if (++cycle_steps_ == cycle_power_) {
        cycle_mark_ = next;
        cycle_power_ *= 2;
        cycle_steps_ = 0;
    }
    // The old page is released before page_id_ changes, because release uses page_id_ to unpin.
    release();
    page_id_ = next;
    return true;
}

void Page_stream::end_chain() {
    release();
    page_id_ = null_page_id;
}

void Page_stream::release() {
    if (page_ == nullptr)
        return;
    // discard_ decides whether the pager frees the buffer right away or keeps it cached.
    pager_->release_page_ptr(page_id_, discard_, get_tick_count());
    page_ = nullptr;
}

// The first call uses the construction or reset offsets. Each later page starts at 0 and ends at
// the first item's offset, or at the end of the path area when the page has no items. The page
// must be a map block whose layout fits the page; otherwise the walk aborts.
bool Map_path_page_stream::next_buffer(std::uint8_t*& data, std::uint32_t& length) {
    const bool first = first_;
    // The walk goes on to the next page only when the previous range ran to the end of its page's
    // path area.
    if (!first && !may_continue_)
        return false;
    if (!pin_next())
        return false;
    if (page_->tag() != Store2_page::tag_map_block || !page_->map_block_fits()) {
        end_chain();
        return NAVCORE_PACKED_MAP_ABORT();
    }
    const int paths_size = int(page_->paths_size());
    if (!first) {
        start_offset_ = 0;
        finish_offset_ = page_->item_count() > 0 ? int(page_->item_offset(0)) : paths_size;
    }
    if (start_offset_ < 0 || start_offset_ > paths_size || finish_offset_ > paths_size) {
        end_chain();
        return NAVCORE_PACKED_MAP_ABORT();
    }
    // A finish offset at or below the start means that the path runs to the end of the area. For
    // example, with paths_size 200, start 10 and finish 0 the length is 190 and the chain may
    // continue; with start 10 and finish 50 the length is 40 and the walk stops after this page.
    const int finish = start_offset_ < finish_offset_ ? finish_offset_ : paths_size;
    may_continue_ = finish == paths_size;
    // Path data follows the item table, so the offsets count from the end of that table.
    data = page_->bytes() + page_->item_table_end() + start_offset_;
    length = std::uint32_t(finish - start_offset_);
    return true;
}

}  // namespace navcore
