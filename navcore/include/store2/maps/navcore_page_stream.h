#pragma once
// Buffer sources of the packed map reader. A Packed_map_stream hands out the
// bytes of a packed record as a sequence of buffers; the page streams here
// deliver ranges of store pages and follow a page's chain link when a record
// runs on past its first range.
//
// Page_stream states:
//   Unpositioned  made without a page; reset() positions it
//   Positioned    page id set, first_ true; nothing pinned, or the page of
//                 the previous range still pinned after reset() to it
//   Pinned        after a successful next_buffer(): exactly one page pinned
//   Ended         the chain ended or was refused: nothing pinned, page id 0
// A stream never holds two pins: each advance releases the old page first.
// The destructor releases the pinned page. A stream belongs to one thread.
//
// Chain links are file contents: a link must name a page of the same
// database that exists and is not one of the fixed pages, and the chain must
// not run in a cycle; otherwise the stream logs a packed map abort and ends.

#include <cstdint>

#include "navcore_obj_id.h"
#include "navcore_store_format.h"

namespace navcore {

class Store2_pager;

// Logs "packed map abort at %s (%d)" at level warn and returns false.
bool packed_map_abort(const char* file, int line);
#define NAVCORE_PACKED_MAP_ABORT() ::navcore::packed_map_abort(__FILE__, __LINE__)

class Packed_map_stream {
public:
    virtual ~Packed_map_stream() = default;
    // The next buffer (valid until the next call or the stream's end); false
    // when there is none.
    virtual bool next_buffer(std::uint8_t*& data, std::uint32_t& length) = 0;
    // Position of the current buffer's first byte, in the coordinate that
    // object ids use for offsets.
    virtual int buffer_offset() const = 0;
    // Page of the current buffer (null before the first buffer) and its id.
    virtual const Store2_page* page() const = 0;
    virtual Page_id page_id() const = 0;
    // Writes bytes at an absolute position (the writing side's patches).
    virtual void patch(std::uint32_t position, const void* bytes, std::uint32_t length);
};

class Page_stream : public Packed_map_stream {
public:
    // finish <= start means "up to the end of the data area".
    Page_stream(Page_id page, int start_offset, int finish_offset, bool write, bool discard);
    // Positioned at an object: its page, from its offset to the end.
    Page_stream(Obj_id id, bool write, bool discard);
    // Unpositioned.
    Page_stream(bool write, bool discard);
    ~Page_stream() override;
    Page_stream(const Page_stream&) = delete;
    Page_stream& operator=(const Page_stream&) = delete;
    Page_stream(Page_stream&&) = delete;
    Page_stream& operator=(Page_stream&&) = delete;

    // A pin on the same page is kept; a pin on another page is released.
    void reset(Page_id page, int start_offset, int finish_offset);

    int buffer_offset() const override { return start_offset_; }
    const Store2_page* page() const override { return page_; }
    Page_id page_id() const override { return page_id_; }

protected:
    // The common part of next_buffer: the first call pins the start page,
    // each later call follows the chain link to the next page. False at the
    // end of the chain or for a refused link (nothing pinned then).
    bool pin_next();
    // Releases the pinned page and moves to Ended.
    void end_chain();

    Page_id page_id_;
    Store2_page* page_ = nullptr;
    bool first_ = true;
    int start_offset_;
    int finish_offset_;
    const bool write_;
    const bool discard_;

private:
    bool advance();
    void release();

    Store2_pager* pager_;
    // Brent's cycle test over the chain: the page met at the last power of
    // two of steps, and the steps since.
    Page_id cycle_mark_ = null_page_id;
    std::uint32_t cycle_steps_ = 0;
    std::uint32_t cycle_power_ = 1;
};

// Ranges of the paths area of map block pages (tag 3). The first buffer is
// [start, finish) of the start page's paths area; a continuation page
// delivers the bytes in front of its first item (its whole paths area when it
// has none). Only a range that reaches the end of the paths area continues on
// the linked page: the records of an item that is not the last end inside it.
class Map_path_page_stream : public Page_stream {
public:
    using Page_stream::Page_stream;

    bool next_buffer(std::uint8_t*& data, std::uint32_t& length) override;

private:
    bool may_continue_ = false;
};

}  // namespace navcore
