/*
 * Adapts the store pager to the tree's page interface. Each call resolves db through the pager,
 * builds a page id from it and the page index, and asks the pager. Any std::exception thrown is
 * logged and turned into nullptr, 0 or a fallback name, so the tree sees only plain return values.
 * pin forwards to pin_checked, which hands the check-mark pointer through to the pager.
 */
#include "navcore_gist_store_pages.h"

#include <exception>

#include "navcore_gist_node.h"
#include "navcore_log.h"
#include "navcore_store_pager.h"
#include "wince/wince_kernel.h"

namespace navcore {

Gist_store_pages::Gist_store_pages(Store2_pager& pager) : pager_(pager) {}

std::uint8_t* Gist_store_pages::pin(std::uint32_t db, std::uint32_t page_index, bool write,
                                    std::uint32_t& size)
{
    std::atomic<std::uint32_t>* check_mark = nullptr;
    return pin_checked(db, page_index, write, size, check_mark);
}

std::uint8_t* Gist_store_pages::pin_checked(std::uint32_t db, std::uint32_t page_index, bool write,
                                            std::uint32_t& size, std::atomic<std::uint32_t>*& check_mark)
{
    check_mark = nullptr;
    try {
        db = pager_.resolve_db(db);
        // Index 0, any index above max_page_index, and any db at or past max_db_slots are refused
        // before the pager is asked.
        if (page_index == 0 || page_index > max_page_index || db >= max_db_slots) {
            se_log_warn("Gist_store_pages::pin(): database %u has no page %u", db, page_index);
            return nullptr;
        }
        // size is set before get_page_ptr runs, so it can already be set when that call throws.
        size = pager_.page_size(db);
        return pager_.get_page_ptr(make_page_id(db, page_index), write, true, 0, check_mark);
    } catch (const std::exception& e) {
        se_log_warn("Gist_store_pages::pin(): %s: page %u: %s", describe(db).c_str(), page_index,
                    e.what());
        return nullptr;
    }
}

void Gist_store_pages::unpin(std::uint32_t db, std::uint32_t page_index, bool)
{
    try {
        // The write flag is not passed on. The release uses the resolved db and the current tick
        // count, and exceptions are only logged because unpin returns nothing.
        pager_.release_page_ptr(make_page_id(pager_.resolve_db(db), page_index), false,
                                wince::tick_count());
    } catch (const std::exception& e) {
        se_log_warn("Gist_store_pages::unpin(): page %u: %s", page_index, e.what());
    }
}

std::uint32_t Gist_store_pages::allocate(std::uint32_t db, std::uint32_t page_index)
{
    try {
        db = pager_.resolve_db(db);
        // Index 0 lets the pager choose the page; any other index asks for that exact page. Both
        // calls use the tree's tag and flags.
        const Page_id page =
            page_index == 0
                ? pager_.allocate_page(gist_page_tag, gist_page_flags, db, 0)
                : pager_.allocate_page_at(gist_page_tag, gist_page_flags, make_page_id(db, page_index), 0);
        return page_id_index(page);
    } catch (const std::exception& e) {
        se_log_warn("Gist_store_pages::allocate(): %s: page %u: %s", describe(db).c_str(),
                    page_index, e.what());
        // 0 doubles as failure, which new_node relies on.
        return 0;
    }
}

std::string Gist_store_pages::describe(std::uint32_t db)
{
    try {
        return pager_.db_path(pager_.resolve_db(db));
    } catch (const std::exception&) {
        // The fallback uses db as passed, so the catch blocks above can call describe even when
        // resolve_db is what threw.
        return "database " + std::to_string(db);
    }
}

}  // namespace navcore
