/*
 * Manages open database files and their pages in memory for the store. Each opened database takes
 * a slot whose index forms the top byte of its page ids. Every page touched gets a Page_state in
 * states_ that holds its buffer, a pin count, a shared or exclusive lock tied to a transaction,
 * and a shadow copy of the page before its first write. get_page_ptr locks and pins, reading the
 * page from the file or taking it back from the cache manager. release_page_ptr unpins, and hands
 * clean unpinned buffers to the cache or frees them. The current database and transaction are kept
 * per thread and per pager; Page_read_ptr and Page_write_ptr wrap a pin in a scope.
 */
#include "navcore_store_pager.h"

#include <json/json.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_strings.h"
#include "navcore_store_file_io.h"
#include "navcore_tools.h"
#include "wince/wince_kernel.h"

namespace navcore {

namespace {

// Gives each pager a distinct serial for thread_data's per-thread map; counting from 1 leaves 0 as
// "no pager seen yet" on a thread.
std::atomic<std::uint64_t> next_pager_serial{1};

// Only ASCII letters are folded, so find_db matches paths without regard to ASCII case and
// compares every other byte exactly.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

// A reference of 0 means no page. Any other reference must point into the default external
// database, and its index is placed in slot db.
Page_id ext_page_to_page_id(Ext_page_ref ref, std::uint32_t db) {
    if (ref == 0)
        return null_page_id;
    navcore_assert(ext_db_index(ref) == default_ext_db_index, "ext_db_index(page) == default_ext_db_index",
                   __FILE__, __LINE__);
    return make_page_id(db, ext_page_index(ref));
}

// Each new header gets a fresh uuid, and its metadata starts as {"version": 1, "uuid": <formatted
// uuid>}.
Db_header::Db_header() : metadata(new Json::Value(Json::objectValue)) {
    store_uuid_new(uuid);
    (*metadata)["version"] = 1;
    (*metadata)["uuid"] = store_uuid_format(uuid);
}

// ---- construction ----------------------------------------------------------

namespace {

// What log_ms reports as the page cache: the buffers of the environment's pager.
std::uint64_t env_pager_cache_bytes() {
    const Store2_pager* pager = get_navcore_env().pager;
    if (!pager || !pager->buffer_alloc())
        return 0;
    return pager->buffer_alloc()->allocated_bytes();
}

}  // namespace

Store2_pager::Store2_pager() : Store2_pager(get_app_dir()) {}

Store2_pager::Store2_pager(const std::string& log_dir) : Store2_pager(log_dir, os_store_files()) {}

// The serial is taken first, so no two pagers share per-thread records.
Store2_pager::Store2_pager(const std::string& log_dir, Store_files& files)
    : serial_(next_pager_serial++),
      log_dir_(log_dir),
      files_(files),
      pager_mutex_("Store2_pager::pager_mutex_"),
      alloc_(new Store_buffer_alloc_impl) {
    set_page_cache_bytes_source(&env_pager_cache_bytes);
    // Slot 0 is a permanently closed placeholder, so real databases get slots from 1 upward.
    slots_.emplace_back();
    slots_[0].closed = true;
    // Ids continue above any log left behind, so a new commit never
    // overwrites a log that still waits for its database to be opened.
    Txn_id highest = 0;
    for (const std::string& log : list_txn_logs())
        highest = std::max<Txn_id>(highest, std::strtoll(path_file_name(log).c_str(), nullptr, 10));
    last_txn_ = highest;
}

// Close failures are logged rather than thrown, because an exception must not leave a destructor.
Store2_pager::~Store2_pager() {
    for (std::uint32_t db = 1; db < slots_.size(); ++db) {
        if (!slots_[db].closed) {
            try {
                close_db(db);
            } catch (const std::exception& e) {
                se_log_warn("Store2_pager::~Store2_pager(): closing %s failed: %s", slots_[db].path.c_str(),
                            e.what());
            }
        }
    }
}

// A record is made with default values the first time a thread uses a given pager.
Store2_pager::Thread_data& Store2_pager::thread_data() const {
    thread_local std::unordered_map<std::uint64_t, Thread_data> values;
    // Most threads use one pager: its record is remembered (the map's
    // records never move, and serials are never used twice).
    thread_local std::uint64_t last_serial = 0;
    thread_local Thread_data* last = nullptr;
    if (last_serial != serial_) {
        last = &values[serial_];
        last_serial = serial_;
    }
    return *last;
}

// ---- resolution and slots -----------------------------------------------------

std::uint32_t Store2_pager::resolve_db(std::uint32_t db) const {
    // invalid_db_slot_index stands for the calling thread's current database.
    return db == invalid_db_slot_index ? current_db() : db;
}

// A page id whose database part is invalid_db_slot_index is moved into the current database. For
// example, with current db 3, index 7 becomes 0x03000007.
Page_id Store2_pager::resolve_page_id(Page_id page) const {
    if (page == null_page_id || page_id_db(page) != invalid_db_slot_index)
        return page;
    return make_page_id(current_db(), page_id_index(page));
}

// Readable without the mutex; it gives 0 for an index out of range and for a closed slot, since
// mark_closed stores 0.
std::uint32_t Store2_pager::page_size(std::uint32_t db) const {
    return db < max_db_slots ? page_sizes_[db].load(std::memory_order_acquire) : 0;
}

Txn_id Store2_pager::resolve_txn(Txn_id txn) const {
    return txn == invalid_txn_id ? thread_data().current_txn : txn;
}

std::uint32_t Store2_pager::set_current_db(std::uint32_t db) {
    thread_data().current_db = db;
    return db;
}

std::uint32_t Store2_pager::current_db() const { return thread_data().current_db; }

// slot_is_open gives the same answer without the mutex, for callers that already hold it.
bool Store2_pager::valid_slot(std::uint32_t db) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return slot_is_open(db);
}

bool Store2_pager::slot_is_open(std::uint32_t db) const { return db < slots_.size() && !slots_[db].closed; }

Db_slot& Store2_pager::slot_ref(std::uint32_t db) {
    NAVCORE_ASSERT(valid_slot(db));
    return slots_[db];
}

const Db_slot& Store2_pager::slot_ref(std::uint32_t db) const {
    NAVCORE_ASSERT(valid_slot(db));
    return slots_[db];
}

// Returns a copy taken under the mutex, so the caller keeps a consistent snapshot after the lock
// is released.
Db_slot Store2_pager::db_slot(std::uint32_t db) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return slot_ref(db);
}

shared_ptr<Json::Value> Store2_pager::metadata(std::uint32_t db) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return slot_ref(resolve_db(db)).header.metadata;
}

// Closed slots are skipped, so a closed path can be opened again, and it then gets a new slot.
std::uint32_t Store2_pager::find_db(const std::string& path) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    const std::string wanted = lower_ascii(path);
    for (std::uint32_t db = 1; db < slots_.size(); ++db)
        if (!slots_[db].closed && lower_ascii(slots_[db].path) == wanted)
            return db;
    return invalid_db_slot_index;
}

bool Store2_pager::is_path_opened(const std::string& path) const {
    return find_db(path) != invalid_db_slot_index;
}

bool Store2_pager::is_opened(std::uint32_t db) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return opened_.count(db) != 0;
}

std::string Store2_pager::db_path(std::uint32_t db) const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    NAVCORE_ASSERT(db != invalid_db_slot_index && is_opened(db));
    return slots_[db].path;
}

std::unordered_set<std::uint32_t> Store2_pager::opened_dbs() const {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return opened_;
}

// ---- opening and closing ---------------------------------------------------------

std::uint32_t Store2_pager::open_db(const std::string& path, bool writable) {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    if (const std::uint32_t found = find_db(path))
        return found;
    recover_logs_for(path);
    const std::uint32_t db = take_slot(path);
    try {
        open_file(slots_[db], writable, false);
        read_header(slots_[db]);
        // Published before read_metadata, which pins pages of this slot through the pager.
        page_sizes_[db].store(slots_[db].header.page_size, std::memory_order_release);
        read_metadata(slots_[db]);
    } catch (...) {
        discard_slot(db);
        throw;
    }
    opened_.insert(db);
    return set_current_db(db);
}

// The header area is made one page long, so page 0 is the header and the file starts with
// page_count 1. The metadata blob is then written and committed in a transaction of its own, and
// the caller's current transaction is restored before a failed commit is reported.
std::uint32_t Store2_pager::create_db(const std::string& path, std::uint32_t page_size) {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    NAVCORE_ASSERT(page_size >= min_page_size);
    NAVCORE_ASSERT(valid_page_size(page_size));
    const std::uint32_t db = take_slot(path);
    try {
        Db_slot& slot = slots_[db];
        open_file(slot, true, true);
        slot.header.header_size = slot.header.page_size = page_size;
        page_sizes_[db].store(page_size, std::memory_order_release);
        std::vector<std::uint8_t> buffer;
        build_header_area(slot.header.header_size, slot.header.page_size, slot.header.first_metadata_page,
                          buffer);
        navcore_assert(buffer.size() == unbuffered_write(files_, slot.file, 0, buffer.data(), buffer.size()),
                       "buffer.size() == unbuffered_write(slot.file, 0, &buffer[0], buffer.size())", __FILE__,
                       __LINE__);
        slot.page_count = 1;
        // begin_txn changes the thread's current transaction, so the previous one is saved to be
        // put back afterwards.
        const Txn_id outer = current_txn();
        const Txn_id txn = begin_txn();
        write_metadata_blob(db, *slot.header.metadata, txn);
        const bool committed = commit(txn);
        set_current_txn(outer);
        if (!committed)
            throw E_store_db_error(path, "unable to write the metadata");
        // The new file's name has to survive a power loss as its pages do.
        if (!files_.sync_folder(path_parent_dir(path)))
            throw E_store_db_error(path, "unable to sync its folder");
    } catch (...) {
        discard_slot(db);
        throw;
    }
    opened_.insert(db);
    return set_current_db(db);
}

// Drops every cached state of the database. Pinned states stay until their last release_page_ptr,
// which erases them once it sees the slot closed. The file is then closed and the thread's current
// database cleared.
void Store2_pager::close_db(std::uint32_t db) {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    db = resolve_db(db);
    NAVCORE_ASSERT(valid_slot(db));
    for (auto it = states_.begin(); it != states_.end();) {
        Page_state& state = it->second;
        if (page_id_db(it->first) != db) {
            ++it;
            continue;
        }
        // Writing a page of an unfinished transaction would put changes in
        // the file that no log can undo.
        if (state.dirty)
            se_log_warn("Store2_pager::close_db(%s): dropping uncommitted page %u of transaction %" PRId64,
                        slots_[db].path.c_str(), page_id_index(it->first), state.owner_txn);
        state.dirty = false;
        state.shadow_buffer.reset();
        state.lock_mode = lock_none;
        // A pinned page keeps its bytes until its last release.
        if (state.ref_count > 0) {
            ++it;
            continue;
        }
        // Discarded, not cached, because the database's pages will not be read again through this
        // slot.
        unload_page(state, true);
        // states_.erase would leave the shortcut pointing at freed memory.
        if (shortcut_ == &state) {
            shortcut_ = nullptr;
            shortcut_id_ = null_page_id;
        }
        it = states_.erase(it);
    }
    Db_slot& slot = slots_[db];
    files_.close(slot.file);
    slot.file = wince::invalid_file;
    mark_closed(db);
    opened_.erase(db);
    set_current_db(invalid_db_slot_index);
}

void Store2_pager::mark_closed(std::uint32_t db) {
    slots_[db].closed = true;
    page_sizes_[db].store(0, std::memory_order_release);
}

// A slot's index lives on in page ids, object ids and the caches keyed by
// them, none of which forget a closed database: handing its slot to another
// database could serve that database the old one's cached objects.
std::uint32_t Store2_pager::take_slot(const std::string& path) {
    // The slot index is always the next vector position. max_db_slots therefore limits every
    // database ever opened or created by this pager, including failed attempts.
    const std::uint32_t db = std::uint32_t(slots_.size());
    if (db >= max_db_slots)
        throw E_store_db_error(path, "no database slot is free (a closed database's slot is never reused)");
    slots_.emplace_back();
    slots_[db].index = db;
    slots_[db].path = path;
    return db;
}

// Only unpinned states are erased. The shortcut is cleared in every case, since it may point at
// one of the erased states.
void Store2_pager::discard_slot(std::uint32_t db) {
    for (auto it = states_.begin(); it != states_.end();) {
        if (page_id_db(it->first) == db && it->second.ref_count == 0)
            it = states_.erase(it);
        else
            ++it;
    }
    shortcut_ = nullptr;
    shortcut_id_ = null_page_id;
    Db_slot& slot = slots_[db];
    if (slot.file != wince::invalid_file)
        files_.close(slot.file);
    slot.file = wince::invalid_file;
    mark_closed(db);
}

void Store2_pager::open_file(Db_slot& slot, bool writable, bool create) {
    slot.file = files_.open(slot.path, writable, create);
    std::uint64_t size = 0;
    if (slot.file == wince::invalid_file || !files_.size(slot.file, size))
        throw E_unable_to_open_file(slot.path);
}

// The fixed header is checked first, then the header area against the file size, then the page
// size. page_count is derived from the file size only after all these checks pass.
void Store2_pager::read_header(Db_slot& slot) {
    Db_header_fmt fmt{};
    if (unbuffered_read(files_, slot.file, 0, &fmt, sizeof fmt) != sizeof fmt)
        throw E_store_db_error(slot.path, "header: the file is shorter than its fixed header");
    if (!verify_header(fmt))
        throw E_store_db_error(slot.path, printf_to_string("header: magic %08x, version %u, header size %u rejected",
                                                           fmt.magic, fmt.version, fmt.header_size));
    std::uint64_t file_size = 0;
    files_.size(slot.file, file_size);
    if (file_size < fmt.header_size)
        throw E_store_db_error(slot.path, "header: the file is shorter than its header area");
    if (!valid_page_size(fmt.page_size))
        throw E_store_db_error(slot.path, printf_to_string("header: page size %u not supported", fmt.page_size));
    slot.header.header_size = fmt.header_size;
    slot.header.page_size = fmt.page_size;
    slot.header.first_metadata_page = fmt.first_metadata_page;
    slot.page_count = page_count_of_file(file_size, fmt.header_size, fmt.page_size);
}

void Store2_pager::read_metadata(Db_slot& slot) {
    const std::uint32_t db = slot.index;
    // Each fetched page is copied out in full, so its pin ends when the lambda returns rather than
    // when the blob is complete.
    auto fetch = [this, db](std::uint32_t index) {
        Page_read_ptr page(*this, make_page_id(db, index));
        return std::vector<std::uint8_t>(page.bytes(), page.bytes() + slots_[db].header.page_size);
    };
    std::string text;
    std::string error;
    if (!collect_metadata_blob(slot.header.first_metadata_page, slot.page_count, slot.header.page_size, fetch,
                               text, error))
        throw E_store_db_error(slot.path, error);
    Json::Value value;
    std::string parse_error;
    if (!parse_metadata(text, value, parse_error))
        throw E_store_db_error(slot.path, printf_to_string("metadata page %u: not a JSON object",
                                                           slot.header.first_metadata_page));
    *slot.header.metadata = value;
}

// ---- pages --------------------------------------------------------------------

Store2_pager::Page_state& Store2_pager::page_state(Page_id page) {
    if (shortcut_ && shortcut_id_ == page)
        return *shortcut_;
    auto inserted = states_.try_emplace(page);
    Page_state& state = inserted.first->second;
    if (inserted.second) {
        state.page_id = page;
        state.last_use = wince::tick_count();
    }
    shortcut_id_ = page;
    shortcut_ = &state;
    return state;
}

// These checks run in debug builds only. A pinned page has a buffer, and a shared lock exists only
// while the page is pinned. An exclusive lock has an owner, which must not be the transaction that
// just ended. A dirty page is exclusively locked and is either new or has a shadow copy.
void Store2_pager::check_state(const Page_state& state, Txn_id ended) const {
#ifndef NDEBUG
    NAVCORE_ASSERT(state.ref_count >= 0);
    NAVCORE_ASSERT(state.ref_count == 0 || state.buffer);
    NAVCORE_ASSERT(state.lock_mode != lock_shared || state.ref_count > 0);
    NAVCORE_ASSERT(state.lock_mode != lock_exclusive || state.owner_txn != invalid_txn_id);
    NAVCORE_ASSERT(state.lock_mode != lock_exclusive || ended == invalid_txn_id || state.owner_txn != ended);
    NAVCORE_ASSERT(!state.dirty || state.lock_mode == lock_exclusive);
    NAVCORE_ASSERT(!state.dirty || state.is_new || state.shadow_buffer);
#else
    (void)state;
    (void)ended;
#endif
}

// For callers that have no use for the check mark.
std::uint8_t* Store2_pager::get_page_ptr(Page_id page, bool write, bool mark, Txn_id txn) {
    std::atomic<std::uint32_t>* check_mark = nullptr;
    return get_page_ptr(page, write, mark, txn, check_mark);
}

// Locking is tried under the pager mutex, and a failed try sleeps and retries. After
// lock_wait_attempts_ failed tries, lock_timeout rolls the transaction back and throws. For
// example, a step of 50 ms and 20 attempts give up after about one second. A write needs a
// transaction, and page 0, the header area, can never be pinned.
std::uint8_t* Store2_pager::get_page_ptr(Page_id page, bool write, bool mark, Txn_id txn,
                                         std::atomic<std::uint32_t>*& check_mark) {
    page = resolve_page_id(page);
    txn = resolve_txn(txn);
    NAVCORE_ASSERT(!write || txn != invalid_txn_id);
    NAVCORE_ASSERT(page_id_index(page) != 0);
    for (std::uint32_t attempt = 1;; ++attempt) {
        {
            Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
            NAVCORE_ASSERT(slot_is_open(page_id_db(page)));
            Page_state& state = page_state(page);
            // Kept so that pin_locked can drop a lock this call took if reading the page fails.
            const Lock_mode before = state.lock_mode;
            if (lock_held_page(state, page, write, txn))
                return pin_locked(page, write, mark, before, check_mark);
            se_log_info("Store2_pager::lock(%08x, %d, %" PRId64 "): try_lock failed, waiting for %dms", page,
                        int(write), txn, int(lock_wait_step_ms_));
        }
        // The pager mutex is free while this request sleeps, so the lock's
        // holder can go on and end its transaction.
        wince::sleep_ms(lock_wait_step_ms_);
        if (attempt >= lock_wait_attempts_)
            lock_timeout(page, write, txn);
    }
}

void Store2_pager::lock_timeout(Page_id page, bool write, Txn_id txn) {
    se_log_warn("Store2_pager::lock(%08x, %d, %" PRId64 "): timeout, rolling back", page, int(write), txn);
    // A reader outside any transaction has nothing to roll back.
    if (txn != invalid_txn_id)
        rollback(txn);
    // Thrown for readers too, so every timed-out request leaves the same way.
    throw E_txn_aborted("timeout");
}

// The pin is counted before any I/O, so the state is not erased or unloaded while its buffer is
// being filled. A buffer still held by the cache is taken back through weak_buffer, and otherwise
// read from the file. The first write to an existing page copies its current bytes into
// shadow_buffer; new pages get no copy.
std::uint8_t* Store2_pager::pin_locked(Page_id page, bool write, bool mark, Lock_mode mode_before,
                                       std::atomic<std::uint32_t>*& check_mark) {
    Page_state& state = page_state(page);
    const bool was_dirty = state.dirty;
    ++state.ref_count;
    try {
        if (!state.buffer) {
            state.buffer = static_pointer_cast<Store_page_buffer>(acquire_buffer(state.weak_buffer));
            if (!state.buffer) {
                state.io_pending = true;
                read_page(page);
            }
        }
        if (write) {
            state.dirty = true;
            if (!state.shadow_buffer && !state.is_new)
                state.shadow_buffer = new_page_buffer(page, state.buffer->data());
        }
    } catch (...) {
        // Undo the pin and the lock it took, so the page stays usable.
        --state.ref_count;
        state.io_pending = false;
        state.dirty = was_dirty;
        if (mode_before == lock_none)
            state.lock_mode = lock_none;
        throw;
    }
    // A read pin sets the mark and a write pin clears it; with mark false the flag is left alone.
    if (mark)
        state.mark = !write;
    state.last_use = wince::tick_count();
    check_state(state);
    std::atomic<std::uint32_t>& buffer_mark = state.buffer->check_mark();
    // A write clears the buffer's check mark. The mark is handed out only while the page is not
    // exclusively locked.
    if (write)
        buffer_mark.store(0, std::memory_order_relaxed);
    check_mark = state.lock_mode == lock_exclusive ? nullptr : &buffer_mark;
    return state.buffer->data();
}

// The last release drops a shared lock, while an exclusive lock stays until its transaction ends.
// A page of a closed database is forgotten at once. A dirty page stays in memory; a clean one is
// freed when discard is set and cached otherwise.
void Store2_pager::release_page_ptr(Page_id page, bool discard, std::uint32_t release_time) {
    page = resolve_page_id(page);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    Page_state& ps = page_state(page);
    NAVCORE_ASSERT(ps.ref_count > 0);
    if (--ps.ref_count == 0 && ps.lock_mode == lock_shared)
        ps.lock_mode = lock_none;
    ps.last_use = release_time;
    check_state(ps);
    if (ps.ref_count != 0)
        return;
    const std::uint32_t db = page_id_db(page);
    if (slots_[db].closed) {
        shortcut_ = nullptr;
        shortcut_id_ = null_page_id;
        states_.erase(page);
        return;
    }
    if (!ps.dirty)
        unload_page(ps, discard);
}

// No-op: last_use is already updated by pin and release.
void Store2_pager::touch_page(Page_id, bool) {}

// One attempt without waiting; on success the lock is held but the page is not pinned.
bool Store2_pager::try_lock(Page_id page, bool write, Txn_id txn) {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    return lock_held_page(page_state(page), page, write, txn);
}

// Lock rules: a write lock is granted on an unlocked page or re-granted to its owner, and refused
// while any shared lock exists, even to the only reader. A read lock is refused only when another
// transaction holds the page exclusively; the owner reads under its exclusive lock. Shared locks
// have no owner.
bool Store2_pager::lock_held_page(Page_state& state, Page_id page, bool write, Txn_id txn) {
    if (write) {
        switch (state.lock_mode) {
        case lock_none:
            state.owner_txn = txn;
            state.lock_mode = lock_exclusive;
            return true;
        case lock_shared:
            se_log_warn("Store2_pager::try_lock(%08x, %d, %" PRId64
                        "): requested exclusive lock while shared one is already held",
                        page, 1, txn);
            return false;
        case lock_exclusive:
            if (state.owner_txn == txn)
                return true;
            se_log_warn("Store2_pager::try_lock(%08x, %d, %" PRId64
                        "): requested exclusive lock while exclusive one is already held by transaction %" PRId64,
                        page, 1, txn, state.owner_txn);
            return false;
        }
        // Reached only with a lock mode outside the three handled above.
        navcore_assertion_failed("false", __FILE__, __LINE__);
    }
    if (state.lock_mode == lock_exclusive) {
        if (state.owner_txn == txn)
            return true;
        se_log_warn("Store2_pager::try_lock(%08x, %d, %" PRId64
                    "): requested shared lock while exclusive one is already held by transaction %" PRId64,
                    page, 0, txn, state.owner_txn);
        return false;
    }
    state.lock_mode = lock_shared;
    return true;
}

// Runs with the pager mutex held. The whole page is read at its file offset, and a short read
// throws. The page must then pass page_fault, where untagged pages pass. The new buffer becomes
// both the strong and the weak reference of the state.
void Store2_pager::read_page(Page_id page) {
    const Db_slot& db = slot_ref(page_id_db(page));
    const std::uint32_t index = page_id_index(page);
    Page_buffer_ptr buffer = new_page_buffer(page, nullptr);
    const std::uint64_t offset = page_file_offset(index, db.header.header_size, db.header.page_size);
    const std::size_t got = unbuffered_read(files_, db.file, offset, buffer->data(), db.header.page_size);
    if (got != db.header.page_size) {
        se_log_warn("Store2_pager::read_page(page %d at file offset %d): unbuffered_read error "
                    "(db.header.page_size %d, unbuffered_read returned %d)",
                    int(index), int(std::uint32_t(offset)), int(db.header.page_size), int(got));
        throw E_store_db_error(db.path, "unbuffered_read error");
    }
    const std::string fault = page_fault(buffer->data(), db.header.page_size);
    // Matches the exact text page_fault returns for a bad CRC.
    if (fault == "checksum error") {
        se_log_warn("Store2_pager::read_page(): checksum mismatch");
        se_log_warn("Store2_pager::read_page(): %s, page %u", db.path.c_str(), index);
        throw E_store_db_error(db.path, fault);
    }
    if (!fault.empty()) {
        se_log_warn("Store2_pager::read_page(): %s, page %u: %s", db.path.c_str(), index, fault.c_str());
        throw E_store_db_error(db.path, printf_to_string("page %u: %s", index, fault.c_str()));
    }
    Page_state& state = page_state(page);
    if (!state.io_pending)
        se_log_info("Store2_pager::read_page(): concurrent io was already completed");
    state.io_pending = false;
    if (state.buffer)
        se_log_info("Store2_pager::read_page(): buffer already exists; replacing");
    state.buffer = buffer;
    state.weak_buffer = buffer;
}

// Pages whose header gives the database page size get a fresh checksum. Any other page must be
// untagged and is written unchanged.
void Store2_pager::write_page_bytes(const Db_slot& db, std::uint32_t index, std::uint8_t* bytes) {
    Store2_page* page = Store2_page::from(bytes);
    if (page->size() == db.header.page_size)
        page->set_checksum();
    else
        NAVCORE_ASSERT(page->tag() == Store2_page::tag_none);
    const std::uint64_t file_offset = page_file_offset(index, db.header.header_size, db.header.page_size);
    navcore_assert(db.header.page_size == unbuffered_write(files_, db.file, file_offset, bytes, db.header.page_size),
                   "db.header.page_size == unbuffered_write(db.file, file_offset, buffer, db.header.page_size)",
                   __FILE__, __LINE__);
}

// Without discard, the buffer moves to the cache manager. The weak reference lets pin_locked take
// it back until the cache lets it go.
void Store2_pager::unload_page(Page_state& state, bool discard) {
    if (!state.buffer)
        return;
    if (discard) {
        state.weak_buffer.reset();
        state.buffer.reset();
        return;
    }
    state.weak_buffer = state.buffer;
    shared_ptr<Cache_manager::Buffer> queued = state.buffer;
    state.buffer.reset();
    add_buffer(queued);
}

// The buffer has the database page size and is filled with source when one is given.
Store2_pager::Page_buffer_ptr Store2_pager::new_page_buffer(Page_id page, const std::uint8_t* source) {
    const std::uint32_t size = slot_ref(page_id_db(page)).header.page_size;
    Page_buffer_ptr buffer(new Store_page_buffer(alloc_, size));
    if (source)
        std::memcpy(buffer->data(), source, size);
    return buffer;
}

// Uses find instead of page_state, so asking about an unknown page creates no state and gives 0.
std::int32_t Store2_pager::pin_count(Page_id page) const {
    page = resolve_page_id(page);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    const auto found = states_.find(page);
    return found == states_.end() ? 0 : found->second.ref_count;
}

// A page with a shadow copy counts twice, once for each of its buffers.
std::uint32_t Store2_pager::page_memory_size(Page_id page) {
    page = resolve_page_id(page);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    const std::uint32_t size = slot_ref(page_id_db(page)).header.page_size;
    return page_state(page).shadow_buffer ? 2 * size : size;
}

// Only pages that hold a buffer are counted; the lock mode is used as the array index.
void Store2_pager::print_lock_stats() {
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    int counts[3] = {0, 0, 0};
    for (const auto& entry : states_)
        if (entry.second.buffer)
            ++counts[entry.second.lock_mode];
    se_log_info("Store2_pager::print_lock_stats(): %d pages with lock_shared", counts[lock_shared]);
    se_log_info("Store2_pager::print_lock_stats(): %d pages with lock_exclusive", counts[lock_exclusive]);
    se_log_info("Store2_pager::print_lock_stats(): %d non-locked pages in cache", counts[lock_none]);
}

// Drops the database part, so the reference is read back relative to whichever database holds it.
Ext_page_ref Store2_pager::page_id_to_ext(Page_id page) {
    return page == null_page_id ? 0 : make_ext_page(default_ext_db_index, page_id_index(page));
}

std::string Store2_pager::name() const { return "pager"; }

// The pager frees nothing on request; memory goes back through its buffer allocator.
bool Store2_pager::shrink(std::uint32_t) { return false; }

void Store2_pager::set_lock_wait(std::uint32_t step_ms, std::uint32_t attempts) {
    lock_wait_step_ms_ = step_ms;
    // Zero attempts would never reach a timeout, so at least one is kept.
    lock_wait_attempts_ = attempts == 0 ? 1 : attempts;
}

// ---- scoped pins ----------------------------------------------------------------

Store2_pager& env_pager() { return *NAVCORE_CHECK_PTR(get_navcore_env().pager); }

Page_read_ptr::Page_read_ptr(Page_id page) : Page_read_ptr(env_pager(), page) {}

Page_write_ptr::Page_write_ptr(Page_id page, Txn_id txn) : Page_write_ptr(env_pager(), page, txn) {}

// A null page pins nothing and leaves bytes_ null, which the destructor also checks. The pin is a
// read pin outside any transaction.
Page_read_ptr::Page_read_ptr(Store2_pager& pager, Page_id page)
    : pager_(&pager), page_(pager.resolve_page_id(page)), bytes_(nullptr) {
    if (page_ != null_page_id)
        bytes_ = pager.get_page_ptr(page_, false, true, invalid_txn_id);
}

// The source gives up its pin, so only one of the two objects releases it.
Page_read_ptr::Page_read_ptr(Page_read_ptr&& other) noexcept
    : pager_(other.pager_), page_(other.page_), bytes_(other.bytes_) {
    other.bytes_ = nullptr;
}

// Release errors are logged, not thrown, since this runs in a destructor. Read pins release with
// discard, so the buffer is freed once its last pin ends.
Page_read_ptr::~Page_read_ptr() {
    if (!bytes_)
        return;
    try {
        pager_->release_page_ptr(page_, true, wince::tick_count());
    } catch (const std::exception& e) {
        se_log_warn("Page_read_ptr::~Page_read_ptr(): %s", e.what());
    }
}

// Resolves the page before pinning, so a page id relative to the current database is kept with its
// slot filled in.
Page_write_ptr::Page_write_ptr(Store2_pager& pager, Page_id page, Txn_id txn)
    : pager_(&pager), page_(pager.resolve_page_id(page)), bytes_(nullptr) {
    if (page_ != null_page_id)
        bytes_ = pager.get_page_ptr(page_, true, true, txn);
}

Page_write_ptr::Page_write_ptr(Page_write_ptr&& other) noexcept
    : pager_(other.pager_), page_(other.page_), bytes_(other.bytes_) {
    other.bytes_ = nullptr;
}

// Released without discard: a page still dirty stays in memory, and a clean one goes to the cache.
Page_write_ptr::~Page_write_ptr() {
    if (!bytes_)
        return;
    try {
        pager_->release_page_ptr(page_, false, wince::tick_count());
    } catch (const std::exception& e) {
        se_log_warn("Page_write_ptr::~Page_write_ptr(): %s", e.what());
    }
}

}  // namespace navcore
