#pragma once
// Search-tree pages in store databases, through the store pager: read pins
// take the page's shared lock, write pins and new pages need the calling
// thread's transaction and take its exclusive lock. Store errors (a page that
// cannot be read or fails its checks, a lock time-out that rolled the
// transaction back) are logged and reported as "no page"; the tree engine
// turns that into RC_PAGE_UNAVAILABLE. Thread-safe: the pager serialises its
// own state.

#include <atomic>
#include <cstdint>
#include <string>

#include "navcore_gist_pages.h"
#include "navcore_store_format.h"

namespace navcore {

class Store2_pager;

class Gist_store_pages : public Gist_pages {
public:
    explicit Gist_store_pages(Store2_pager& pager);

    std::uint8_t* pin(std::uint32_t db, std::uint32_t page_index, bool write,
                      std::uint32_t& size) override;
    // The check mark is the page buffer's.
    std::uint8_t* pin_checked(std::uint32_t db, std::uint32_t page_index, bool write,
                              std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark) override;
    void unpin(std::uint32_t db, std::uint32_t page_index, bool write) override;
    std::uint32_t allocate(std::uint32_t db, std::uint32_t page_index) override;
    std::string describe(std::uint32_t db) override;

private:
    Store2_pager& pager_;
};

}  // namespace navcore
