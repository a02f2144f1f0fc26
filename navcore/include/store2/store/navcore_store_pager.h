#pragma once
// Store2_pager: the one object through which the engine reads and changes
// store database files. It opens files into numbered slots, keeps a state
// record per touched page, pins pages in memory, verifies them on read, locks
// them per transaction and writes changed pages back at commit behind an undo
// log (navcore_txn_log.h).
//
// How to use it (search trees, store vectors, map access):
//   read a page      Page_read_ptr page(pager, page_id);  page->tag(); page.bytes()
//   change a page    Page_write_ptr page(pager, page_id, txn); write page.bytes();
//                    the pin marks the page dirty and keeps its pre-image
//   new page         Page_id id = pager.allocate_page(tag, flags, db, txn);
//                    then pin it with Page_write_ptr to fill it
//   free a page      pager.free_page(id, txn)  (pages are never reused)
//   transaction      Store2_pager::Txn_scope t(pager); ... t.commit();
//                    (leaving the scope without commit rolls back), or
//                    begin_txn() / commit(txn) / rollback(txn)
//   references       store Store2_pager::page_id_to_ext(id) inside pages, read
//                    them back with ext_page_to_page_id(ref, db)
// A Page_id whose slot part is 0 means the calling thread's current database,
// a txn of 0 the calling thread's current transaction.
//
// Invariants (check_state asserts them at pin, release and commit in debug builds)
//   - a page state exists for every page ever touched; it is removed only
//     when its database closes and no pin is left on it
//   - ref_count > 0  =>  buffer holds the page bytes
//   - lock_shared    =>  ref_count > 0 (the lock lives as long as the pins)
//   - lock_exclusive =>  owner_txn has not ended
//   - dirty          =>  lock_exclusive, and shadow_buffer holds the pre-image
//                        unless is_new
//   - an unpinned clean buffer is freed (a read pin's release) or owned by
//     the cache manager's queue, the state keeping only weak_buffer; pages
//     written by a transaction keep theirs until their next release
// Page lock modes: none -> shared (first read pin) -> none (last pin released);
//   none -> exclusive (write pin or allocation) -> none (commit or rollback).
// Transactions: begun -> pages locked and changed -> committed (log written
//   and synced, pages written and synced, log removed and its folder synced,
//   so the commit survives a power loss once it returns) or rolled back (pages
//   restored in memory; a left log is replayed into the file and removed).
// Locks
//   pager_mutex_ (recursive) guards slots_, opened_, states_, the shortcut
//   and every Page_state. A lock request sleeps without it, so the holder of
//   a page lock can always finish (only opening and creating a database pin
//   pages under it, pages of a new slot that nobody else can hold).
//   Order: pager_mutex_, the buffer allocator's mutex, the cache manager's
//   mutex (which the allocator only tries).
//   The current database and transaction are per thread and need no lock.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "navcore_cache_manager.h"
#include "navcore_exceptions.h"
#include "navcore_mutex.h"
#include "navcore_shared_ptr.h"
#include "navcore_store_buffer.h"
#include "navcore_store_files.h"
#include "navcore_store_format.h"
#include "navcore_txn_log.h"
#include "wince/wince_file.h"

namespace Json {
class Value;
}

namespace navcore {

using Txn_id = std::int64_t;
constexpr Txn_id invalid_txn_id = 0;

// Reading an external reference stored in a page of database db (0 = the
// calling thread's current one); asserts the reference names database 1.
Page_id ext_page_to_page_id(Ext_page_ref ref, std::uint32_t db);

struct Db_header {
    Db_header();  // fresh uuid, metadata {"version": 1, "uuid": "{...}"}
    std::uint32_t page_size = 0;
    std::uint32_t header_size = 0;
    std::uint32_t first_metadata_page = 1;
    Store_uuid uuid;
    shared_ptr<Json::Value> metadata;
};

// A slot's index names its database in page and object ids. A closed
// database's slot is never given to another one (caches keyed by those ids
// outlive the closing), so a pager opens at most 255 databases in its life.
struct Db_slot {
    bool closed = false;
    std::uint32_t index = 0;
    std::string path;
    wince::File file = wince::invalid_file;
    std::uint32_t page_count = 0;  // one past the highest page index in use
    Db_header header;
};

class Store2_pager : public Resizable_cache {
public:
    using Page_buffer = Store_page_buffer;
    using Page_buffer_ptr = shared_ptr<Store_page_buffer>;

    enum Lock_mode { lock_none = 0, lock_shared = 1, lock_exclusive = 2 };
    enum Txn_log_op { verify_txn_log = 0, apply_txn_log = 1 };

    static constexpr std::uint32_t default_rtree_root_page_index = 2;
    static constexpr std::uint32_t default_dataset_header_page_index = 3;
    static constexpr std::uint32_t default_keyword_btree_root_page_index = 4;
    static constexpr std::uint32_t default_parent_keyword_btree_root_page_index = 5;
    static constexpr std::uint32_t default_source_id_map_btree_root_page_index = 6;
    static constexpr std::uint32_t default_metadata_record_page_index = 7;

    struct Page_state {
        Page_id page_id = null_page_id;
        Page_buffer_ptr buffer;
        weak_ptr<Cache_manager::Buffer> weak_buffer;
        Page_buffer_ptr shadow_buffer;
        std::uint32_t last_use = 0;
        Lock_mode lock_mode = lock_none;
        std::int32_t ref_count = 0;
        Txn_id owner_txn = invalid_txn_id;
        bool dirty = false;
        bool io_pending = false;
        bool is_new = false;
        bool mark = false;
    };

    struct Thread_data {
        Txn_id current_txn = invalid_txn_id;
        std::uint32_t current_db = invalid_db_slot_index;
    };

    // Scoped transaction: begins on construction, rolls back on destruction
    // unless committed.
    class Txn_scope {
    public:
        Txn_scope();  // on the engine environment's pager
        explicit Txn_scope(Store2_pager& pager);
        ~Txn_scope();
        Txn_scope(const Txn_scope&) = delete;
        Txn_scope& operator=(const Txn_scope&) = delete;
        Txn_scope(Txn_scope&&) = delete;
        Txn_scope& operator=(Txn_scope&&) = delete;

        bool commit();
        Txn_id txn() const { return txn_; }
        bool active() const { return active_; }

    private:
        Store2_pager& pager_;
        Txn_id txn_;
        bool active_;
    };

    // log_dir: where transaction logs live (the application directory);
    // files: what every file operation goes through (the platform's files
    // unless given).
    Store2_pager();
    explicit Store2_pager(const std::string& log_dir);
    Store2_pager(const std::string& log_dir, Store_files& files);
    ~Store2_pager();
    Store2_pager(const Store2_pager&) = delete;
    Store2_pager& operator=(const Store2_pager&) = delete;
    Store2_pager(Store2_pager&&) = delete;
    Store2_pager& operator=(Store2_pager&&) = delete;

    // ---- databases --------------------------------------------------------
    // An open database of the same path (any letter case) is returned as it
    // is. Otherwise a log left by an interrupted commit on this database is
    // replayed first, then the file is opened and checked; the new slot
    // becomes the thread's current database. A missing file raises
    // E_unable_to_open_file, a damaged one E_store_db_error (path, what).
    std::uint32_t open_db(const std::string& path, bool writable);
    // Creates (truncates) the file with an empty metadata object.
    std::uint32_t create_db(const std::string& path, std::uint32_t page_size);
    // Uncommitted changes of the database are dropped, not written.
    void close_db(std::uint32_t db);
    std::uint32_t find_db(const std::string& path) const;
    bool is_path_opened(const std::string& path) const;
    bool is_opened(std::uint32_t db) const;
    std::string db_path(std::uint32_t db) const;
    std::unordered_set<std::uint32_t> opened_dbs() const;
    bool valid_slot(std::uint32_t db) const;
    Db_slot db_slot(std::uint32_t db) const;
    shared_ptr<Json::Value> metadata(std::uint32_t db) const;
    // Replaces the metadata in its own transaction; false when it failed (rolled back).
    bool write_metadata(std::uint32_t db, const Json::Value& metadata);

    // Page size of an open database, without taking the pager mutex (0 for
    // a slot that is not open).
    std::uint32_t page_size(std::uint32_t db) const;

    std::uint32_t resolve_db(std::uint32_t db) const;
    Page_id resolve_page_id(Page_id page) const;
    Txn_id resolve_txn(Txn_id txn) const;
    std::uint32_t set_current_db(std::uint32_t db);
    std::uint32_t current_db() const;

    // ---- pages ------------------------------------------------------------
    // Pins a page and returns its bytes (the database's page size). A lock
    // held by another transaction is waited for (lock_wait_step_ms apart, at
    // most lock_wait_attempts tries); then the requesting transaction is
    // rolled back and E_txn_aborted("timeout") raised. A page that cannot be
    // read whole or fails its checks raises E_store_db_error; the pin and
    // lock are undone then.
    std::uint8_t* get_page_ptr(Page_id page, bool write, bool mark, Txn_id txn);
    // The same, also giving the check mark of the page's buffer (see
    // Store_page_buffer), or nullptr while a transaction holds the page
    // exclusively and may still change its bytes.
    std::uint8_t* get_page_ptr(Page_id page, bool write, bool mark, Txn_id txn,
                               std::atomic<std::uint32_t>*& check_mark);
    // discard: free the buffer at once instead of queueing it for reuse.
    void release_page_ptr(Page_id page, bool discard, std::uint32_t release_time);
    void touch_page(Page_id page, bool flag);
    // Pins held on the page now (0 for a page never touched).
    std::int32_t pin_count(Page_id page) const;
    bool try_lock(Page_id page, bool write, Txn_id txn);
    std::uint32_t page_memory_size(Page_id page);
    void print_lock_stats();

    static Ext_page_ref page_id_to_ext(Page_id page);

    // ---- transactions and allocation -----------------------------------------
    Txn_id begin_txn();
    void set_current_txn(Txn_id txn);
    Txn_id current_txn() const;
    // True when committed; false when it failed and was rolled back.
    bool commit(Txn_id txn);
    void rollback(Txn_id txn);

    Page_id allocate_page(std::uint32_t tag, std::uint32_t flags, std::uint32_t db, Txn_id txn);
    Page_id allocate_page_at(std::uint32_t tag, std::uint32_t flags, Page_id page, Txn_id txn);
    Page_id allocate_pages(std::uint32_t count, std::uint32_t tag, std::uint32_t flags, std::uint32_t db,
                           Txn_id txn);
    Page_id allocate_internal(std::uint32_t tag, std::uint32_t flags, Page_id page, Txn_id txn, bool dirty);
    void free_page(Page_id page, Txn_id txn);
    bool page_allocated(Page_id page) const;
    static bool is_reserved_page_index(std::uint32_t index) { return index < 8; }

    // ---- transaction log ----------------------------------------------------
    std::string txn_log_path(Txn_id txn) const;
    bool replay_txn_log_file(const std::string& path, int op);
    bool replay_all_txn_logs(int op);
    const std::string& log_dir() const { return log_dir_; }

    // ---- memory and tuning ------------------------------------------------------
    const shared_ptr<Store_buffer_alloc>& buffer_alloc() const { return alloc_; }
    std::string name() const override;
    bool shrink(std::uint32_t bytes) override;
    void set_lock_wait(std::uint32_t step_ms, std::uint32_t attempts);

private:
    struct Replay;

    Thread_data& thread_data() const;
    Page_state& page_state(Page_id page);
    // The same as valid_slot and try_lock, for a caller that holds pager_mutex_.
    bool slot_is_open(std::uint32_t db) const;
    bool lock_held_page(Page_state& state, Page_id page, bool write, Txn_id txn);
    // Asserts the page-state invariants stated at the top of this header
    // (`ended`: a transaction that has just ended, whose lock must be gone);
    // run at pin, release and commit in debug builds, nothing in release builds.
    void check_state(const Page_state& state, Txn_id ended = invalid_txn_id) const;
    Db_slot& slot_ref(std::uint32_t db);
    const Db_slot& slot_ref(std::uint32_t db) const;
    std::uint8_t* pin_locked(Page_id page, bool write, bool mark, Lock_mode mode_before,
                             std::atomic<std::uint32_t>*& check_mark);
    void read_page(Page_id page);
    void write_page_bytes(const Db_slot& slot, std::uint32_t index, std::uint8_t* bytes);
    void unload_page(Page_state& state, bool discard);
    Page_buffer_ptr new_page_buffer(Page_id page, const std::uint8_t* source);
    void lock_timeout(Page_id page, bool write, Txn_id txn);
    void end_txn_locks(Txn_id txn);

    void open_file(Db_slot& slot, bool writable, bool create);
    void read_header(Db_slot& slot);
    void read_metadata(Db_slot& slot);
    void write_metadata_blob(std::uint32_t db, const Json::Value& metadata, Txn_id txn);
    void discard_slot(std::uint32_t db);
    // A slot never used before for path; E_store_db_error once all are used.
    std::uint32_t take_slot(const std::string& path);
    void mark_closed(std::uint32_t db);

    wince::File create_txn_log(Txn_id txn);
    // Removes a log and syncs its folder.
    void remove_txn_log(const std::string& path);
    // Writes one entry at position; gives where the next entry starts.
    std::uint64_t write_txn_log_entry(wince::File log, std::uint64_t position, Txn_id txn, Page_id page,
                                      bool with_data);
    bool verify_txn_log_entry(const Txn_log_entry_fmt& header, const std::vector<std::uint8_t>& data);
    bool apply_txn_log_entry(const Txn_log_entry_fmt& header, const std::string& path,
                             const std::vector<std::uint8_t>& data, Replay& replay);
    bool replay_txn_log(wince::File file, int op);
    bool log_changed_nothing(const std::string& log_path);
    // Replays a left-over log, or drops one that changed nothing, and
    // removes it; false (the log kept) when it cannot be trusted.
    bool recover_txn_log(const std::string& log_path);
    bool log_names_path(const std::string& log_path, const std::string& db_path);
    void recover_logs_for(const std::string& db_path);
    std::vector<std::string> list_txn_logs() const;

    const std::uint64_t serial_;
    const std::string log_dir_;
    Store_files& files_;
    mutable CNamedMutex pager_mutex_;
    shared_ptr<Store_buffer_alloc> alloc_;
    std::vector<Db_slot> slots_;
    // Per slot: the open database's page size (0 once closed), read without
    // the pager mutex.
    std::atomic<std::uint32_t> page_sizes_[max_db_slots] = {};
    std::unordered_set<std::uint32_t> opened_;
    std::unordered_map<Page_id, Page_state> states_;
    Page_id shortcut_id_ = null_page_id;
    Page_state* shortcut_ = nullptr;
    std::atomic<Txn_id> last_txn_{0};
    std::uint32_t lock_wait_step_ms_ = 100;
    std::uint32_t lock_wait_attempts_ = 50;
};

// The engine environment's pager; asserts that there is one.
Store2_pager& env_pager();

// Scoped read pin (transaction 0): released with discard on destruction.
class Page_read_ptr {
public:
    explicit Page_read_ptr(Page_id page);  // through the engine environment's pager
    Page_read_ptr(Store2_pager& pager, Page_id page);
    ~Page_read_ptr();
    Page_read_ptr(const Page_read_ptr&) = delete;
    Page_read_ptr& operator=(const Page_read_ptr&) = delete;
    Page_read_ptr(Page_read_ptr&& other) noexcept;
    Page_read_ptr& operator=(Page_read_ptr&&) = delete;

    explicit operator bool() const { return bytes_ != nullptr; }
    Page_id page_id() const { return page_; }
    const std::uint8_t* bytes() const { return bytes_; }
    const Store2_page* operator->() const { return Store2_page::from(bytes_); }
    const Store2_page& operator*() const { return *Store2_page::from(bytes_); }

private:
    Store2_pager* pager_;
    Page_id page_;
    const std::uint8_t* bytes_;
};

// Scoped write pin in a transaction (0 = the thread's current one).
class Page_write_ptr {
public:
    Page_write_ptr(Page_id page, Txn_id txn);  // through the engine environment's pager
    Page_write_ptr(Store2_pager& pager, Page_id page, Txn_id txn);
    ~Page_write_ptr();
    Page_write_ptr(const Page_write_ptr&) = delete;
    Page_write_ptr& operator=(const Page_write_ptr&) = delete;
    Page_write_ptr(Page_write_ptr&& other) noexcept;
    Page_write_ptr& operator=(Page_write_ptr&&) = delete;

    explicit operator bool() const { return bytes_ != nullptr; }
    Page_id page_id() const { return page_; }
    std::uint8_t* bytes() const { return bytes_; }
    Store2_page* operator->() const { return Store2_page::from(bytes_); }
    Store2_page& operator*() const { return *Store2_page::from(bytes_); }

private:
    Store2_pager* pager_;
    Page_id page_;
    std::uint8_t* bytes_;
};

}  // namespace navcore
