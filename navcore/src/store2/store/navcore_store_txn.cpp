// Transactions and page allocation of Store2_pager.
//
// Commit order, so that a crash at any point leaves either the old or the new
// state of the transaction's pages once the database is opened again:
//   1. the undo log (pre-images of changed pages, markers for new pages) is
//      written and synced, and its directory entry synced;
//   2. the pages are written and every touched database file synced;
//   3. the log is removed and its folder synced, so that it cannot come back
//      after a power loss and undo the commit that has returned;
//   4. only then do the page states become clean and unlocked, so a failure
//      in 1-3 leaves everything dirty for the rollback to restore.

#include <json/json.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <set>

#include "navcore_log.h"
#include "navcore_store_file_io.h"
#include "navcore_strings.h"
#include "navcore_tools.h"
#include "navcore_store_pager.h"

namespace navcore {

Txn_id Store2_pager::begin_txn() {
    const Txn_id txn = ++last_txn_;
    thread_data().current_txn = txn;
    return txn;
}

void Store2_pager::set_current_txn(Txn_id txn) { thread_data().current_txn = txn; }

Txn_id Store2_pager::current_txn() const { return thread_data().current_txn; }

bool Store2_pager::commit(Txn_id txn) {
    txn = resolve_txn(txn);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    try {
        std::vector<Page_state*> pages;
        for (auto& entry : states_)
            if (entry.second.owner_txn == txn && entry.second.buffer && entry.second.dirty)
                pages.push_back(&entry.second);
        std::sort(pages.begin(), pages.end(),
                  [](const Page_state* a, const Page_state* b) { return a->page_id < b->page_id; });

        {
            const Store_file log(files_, create_txn_log(txn));
            std::uint64_t position = 0;
            for (const Page_state* page : pages)
                position = write_txn_log_entry(log.get(), position, txn, page->page_id, true);
            navcore_assert(files_.sync(log.get()), "files_.sync(log)", __FILE__, __LINE__);
        }
        navcore_assert(files_.sync_folder(log_dir_), "files_.sync_folder(log_dir_)", __FILE__, __LINE__);

        std::set<std::uint32_t> dbs;
        for (Page_state* page : pages) {
            write_page_bytes(slot_ref(page_id_db(page->page_id)), page_id_index(page->page_id),
                             page->buffer->data());
            dbs.insert(page_id_db(page->page_id));
        }
        for (const std::uint32_t db : dbs)
            navcore_assert(files_.sync(slots_[db].file), "files_.sync(db.file)", __FILE__, __LINE__);
        remove_txn_log(txn_log_path(txn));

        for (Page_state* page : pages) {
            page->dirty = false;
            page->shadow_buffer.reset();
            page->mark = true;
        }
        end_txn_locks(txn);
        for (const Page_state* page : pages)
            check_state(*page, txn);
        set_current_txn(invalid_txn_id);
        return true;
    } catch (const std::exception& e) {
        se_log_warn("Store2_pager::commit(%" PRId64 "): exception %s; rolling back", txn, e.what());
    } catch (...) {
        se_log_warn("Store2_pager::commit(%" PRId64 "): unknown exception; rolling back", txn);
    }
    rollback(txn);
    return false;
}

void Store2_pager::rollback(Txn_id txn) {
    txn = resolve_txn(txn);
    set_current_txn(invalid_txn_id);
    try {
        Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
        for (auto& entry : states_) {
            Page_state& state = entry.second;
            if (state.owner_txn != txn || !state.dirty)
                continue;
            if (!state.is_new) {
                navcore_assert(bool(state.shadow_buffer), "it->second.shadow_buffer", __FILE__, __LINE__);
                // Copy back in place: a pin still out keeps a valid pointer.
                if (state.buffer) {
                    std::memcpy(state.buffer->data(), state.shadow_buffer->data(), state.buffer->size());
                    state.buffer->check_mark().store(0, std::memory_order_relaxed);
                } else
                    state.buffer = state.shadow_buffer;
                state.weak_buffer = state.buffer;
                state.shadow_buffer.reset();
            }
            state.dirty = false;
            state.mark = true;
        }
        end_txn_locks(txn);
        // A log is left only by a commit that failed part way: put the
        // pre-images back into the files, then the log has done its work.
        const std::string log = txn_log_path(txn);
        if (store_file_exists(files_, log) && !recover_txn_log(log))
            se_log_warn("Store2_pager::rollback(%" PRId64 "): %s cannot be replayed; it stays for the next opening",
                        txn, log.c_str());
    } catch (const std::exception& e) {
        se_log_warn("Store2_pager::rollback(%" PRId64 "): failed: %s", txn, e.what());
    } catch (...) {
        se_log_warn("Store2_pager::rollback(%" PRId64 "): failed", txn);
    }
}

// Ends every exclusive lock of the transaction, also of pages it locked but
// left clean, so no page stays locked by a transaction that has ended.
void Store2_pager::end_txn_locks(Txn_id txn) {
    for (auto& entry : states_) {
        Page_state& state = entry.second;
        if (state.owner_txn == txn && state.lock_mode == lock_exclusive) {
            state.lock_mode = lock_none;
            state.is_new = false;
        }
    }
}

// ---- allocation ----------------------------------------------------------------

Page_id Store2_pager::allocate_page(std::uint32_t tag, std::uint32_t flags, std::uint32_t db, Txn_id txn) {
    return allocate_pages(1, tag, flags, db, txn);
}

Page_id Store2_pager::allocate_page_at(std::uint32_t tag, std::uint32_t flags, Page_id page, Txn_id txn) {
    return allocate_internal(tag, flags, resolve_page_id(page), resolve_txn(txn), false);
}

Page_id Store2_pager::allocate_pages(std::uint32_t count, std::uint32_t tag, std::uint32_t flags, std::uint32_t db,
                                     Txn_id txn) {
    db = resolve_db(db);
    txn = resolve_txn(txn);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    Db_slot& slot = slot_ref(db);
    while (is_reserved_page_index(slot.page_count))
        ++slot.page_count;
    const Page_id first = make_page_id(db, slot.page_count);
    for (std::uint32_t i = 0; i < count; ++i)
        allocate_internal(tag, flags, make_page_id(db, slot.page_count), txn, false);
    return first;
}

Page_id Store2_pager::allocate_internal(std::uint32_t tag, std::uint32_t flags, Page_id page, Txn_id txn,
                                        bool dirty) {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    Db_slot& slot = slot_ref(page_id_db(page));
    // The lock comes first: a page pinned by another transaction keeps its bytes.
    navcore_assert(try_lock(page, true, txn), "try_lock(page, true, txn)", __FILE__, __LINE__);
    Page_state& state = page_state(page);
    if (state.buffer) {
        std::memset(state.buffer->data(), 0, state.buffer->size());
        state.buffer->check_mark().store(0, std::memory_order_relaxed);
    } else
        state.buffer = new_page_buffer(page, nullptr);
    state.weak_buffer = state.buffer;
    state.is_new = true;
    state.dirty = dirty;
    slot.page_count = std::max(slot.page_count, page_id_index(page) + 1);
    Store2_page::from(state.buffer->data())->init_header(tag, flags, slot.header.page_size);
    se_log_info("Store2_pager::allocate_internal(%d, %08x, %" PRId64 ", %d)", int(tag), page, txn, int(dirty));
    return page;
}

void Store2_pager::free_page(Page_id page, Txn_id txn) {
    resolve_page_id(page);
    resolve_txn(txn);
}

bool Store2_pager::page_allocated(Page_id page) const {
    page = resolve_page_id(page);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return page != null_page_id && page_id_index(page) < slot_ref(page_id_db(page)).page_count;
}

// ---- metadata ---------------------------------------------------------------------

void Store2_pager::write_metadata_blob(std::uint32_t db, const Json::Value& metadata, Txn_id txn) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, metadata);
    Page_id page = make_page_id(db, db_slot(db).header.first_metadata_page);
    if (!page_allocated(page))
        allocate_internal(Store2_page::tag_metadata, 4, page, txn, true);
    std::size_t position = 0;
    while (position < text.size()) {
        Page_write_ptr blob(*this, page, txn);
        const std::size_t remaining = text.size() - position;
        const std::size_t count = std::min<std::size_t>(remaining, blob->blob_capacity());
        std::memcpy(blob->blob_data(), text.data() + position, count);
        blob->set_blob_length_word(std::uint32_t(count < remaining ? text.size() : count));
        position += count;
        page = null_page_id;
        if (position < text.size())
            page = allocate_page(Store2_page::tag_metadata, 0, db, txn);
        blob->set_blob_next(page_id_to_ext(page));
    }
}

// The pager mutex is not held around the page writes (they may wait for a
// lock); readers keep the object they got, the slot gets a new one.
bool Store2_pager::write_metadata(std::uint32_t db, const Json::Value& metadata) {
    db = resolve_db(db);
    NAVCORE_ASSERT(metadata.isObject());
    const Txn_id outer = current_txn();
    const Txn_id txn = begin_txn();
    bool committed = false;
    try {
        write_metadata_blob(db, metadata, txn);
        committed = commit(txn);
    } catch (const std::exception& e) {
        se_log_warn("Store2_pager::write_metadata(): %s", e.what());
        rollback(txn);
    }
    set_current_txn(outer);
    if (committed) {
        Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
        slot_ref(db).header.metadata = shared_ptr<Json::Value>(new Json::Value(metadata));
    }
    return committed;
}

// ---- transaction scope ------------------------------------------------------------

Store2_pager::Txn_scope::Txn_scope() : Txn_scope(env_pager()) {}

Store2_pager::Txn_scope::Txn_scope(Store2_pager& pager) : pager_(pager), txn_(pager.begin_txn()), active_(true) {}

Store2_pager::Txn_scope::~Txn_scope() {
    if (active_)
        pager_.rollback(txn_);
}

bool Store2_pager::Txn_scope::commit() {
    active_ = false;
    return pager_.commit(txn_);
}

}  // namespace navcore
