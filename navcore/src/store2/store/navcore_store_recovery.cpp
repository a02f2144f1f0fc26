#include "navcore_store_pager.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>
#include <set>

#include "navcore_log.h"
#include "navcore_store_file_io.h"
#include "navcore_strings.h"
#include "navcore_tools.h"
#include "navcore_txn_log.h"
#include "wince/wince_file.h"

// Store recovery: the pager's side of the undo log (writing entries at
// commit, replaying logs into their databases). The log format is in
// navcore_txn_log.cpp.

namespace navcore {

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::uint64_t stream_size(std::FILE* file) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return size < 0 ? 0 : std::uint64_t(size);
}

// Calls visit(after_gap, header, path, image) for every entry that reads
// whole with the log's magic and version, in order, until visit returns
// false (then the result is false). Bytes that do not read as an entry (a
// torn or damaged stretch) are skipped 8 at a time; after_gap tells the next
// entry that such bytes came before it.
template <class Visit>
bool scan_log(std::FILE* file, Visit visit) {
    const std::uint64_t size = stream_size(file);
    Txn_log_entry_fmt header{};
    std::string path;
    std::vector<std::uint8_t> image;
    bool after_gap = false;
    for (long position = std::ftell(file); position >= 0 && std::uint64_t(position) < size;
         position = std::ftell(file)) {
        if (txn_log_read_entry(file, size, header, path, image) && header.magic == txn_log_magic &&
            header.version == txn_log_version) {
            if (!visit(after_gap, header, path, image))
                return false;
            after_gap = false;
        } else {
            after_gap = true;
            std::clearerr(file);
            std::fseek(file, position + 8, SEEK_SET);
        }
    }
    return true;
}

}  // namespace

// The database files one apply pass writes to, each opened once.
struct Store2_pager::Replay {
    struct Target {
        wince::File file = wince::invalid_file;
        std::uint32_t header_size = 0;
        std::uint32_t page_size = 0;
        std::set<std::uint32_t> new_pages;
    };
    std::map<std::string, Target> targets;

    Replay() = default;
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;
    Replay(Replay&&) = delete;
    Replay& operator=(Replay&&) = delete;
    ~Replay() {
        for (auto& entry : targets)
            if (entry.second.file != wince::invalid_file)
                wince::close_file(entry.second.file);
    }

    // The target file, checked to be a store database; null when it is not.
    Target* target(const std::string& path) {
        auto found = targets.find(path);
        if (found != targets.end())
            return found->second.file == wince::invalid_file ? nullptr : &found->second;
        Target& target = targets[path];
        target.file = open_store_file(path, true, false);
        Db_header_fmt fmt{};
        if (target.file == wince::invalid_file || unbuffered_read(target.file, 0, &fmt, sizeof fmt) != sizeof fmt ||
            !verify_header(fmt) || !valid_page_size(fmt.page_size)) {
            se_log_warn("Store2_pager::apply_txn_log_entry(): %s is not a store database", path.c_str());
            return nullptr;
        }
        target.header_size = fmt.header_size;
        target.page_size = fmt.page_size;
        return &target;
    }

    // Pages the transaction created had no content before it: those inside
    // the file become zero pages, and a run of them at the end is cut off.
    bool finish() {
        bool ok = true;
        for (auto& entry : targets) {
            Target& t = entry.second;
            if (t.file == wince::invalid_file)
                continue;
            std::uint64_t size = 0;
            ok = ok && wince::file_size(t.file, size);
            // A page cut off at the end counts as present.
            std::uint32_t count = page_count_of_file(size + t.page_size - 1, t.header_size, t.page_size);
            const std::vector<std::uint8_t> zeros(t.page_size, 0);
            for (const std::uint32_t index : t.new_pages)
                if (index < count)
                    ok = ok && wince::write_file_at(t.file, zeros.data(), zeros.size(),
                                                    page_file_offset(index, t.header_size, t.page_size));
            const std::uint32_t before = count;
            while (count > 1 && t.new_pages.count(count - 1))
                --count;
            if (count < before)
                ok = ok && wince::set_file_size(t.file, page_file_offset(count, t.header_size, t.page_size));
            ok = ok && wince::flush_file(t.file);
        }
        return ok;
    }
};

std::string Store2_pager::txn_log_path(Txn_id txn) const { return txn_log_file_path(log_dir_, txn); }

std::FILE* Store2_pager::create_txn_log(Txn_id txn) {
    return navcore_check_ptr(utf8_fopen(txn_log_path(txn).c_str(), "wb+"),
                             "utf8_fopen(txn_log_path(txn).c_str(), \"wb+\")", __FILE__, __LINE__);
}

void Store2_pager::remove_txn_log(Txn_id txn) {
    navcore_assert(wince::delete_file(utf8_to_utf16(txn_log_path(txn)).c_str()),
                   "navsys::CFileSystem::Remove(txn_log_path(txn).c_str())", __FILE__, __LINE__);
}

void Store2_pager::write_txn_log_entry(std::FILE* file, Txn_id txn, Page_id page, bool with_data) {
    txn = resolve_txn(txn);
    Timed_mutex_lock lock(pager_mutex_, NAVCORE_SOURCE_POS);
    const Db_slot& slot = slot_ref(page_id_db(page));
    Page_state& state = page_state(page);
    Txn_log_entry_fmt header{};
    header.magic = txn_log_magic;
    header.version = txn_log_version;
    header.txn = txn;
    std::memcpy(header.db_uuid, slot.header.uuid.data(), sizeof header.db_uuid);
    header.db_page_count = slot.page_count;
    header.path_length = std::uint32_t(slot.path.size());
    header.page_index = page_id_index(page);
    header.page_data_length = with_data && state.shadow_buffer ? slot.header.page_size : 0;
    std::uint8_t* image = nullptr;
    if (header.page_data_length != 0) {
        // The pre-image carries its own checksum, so replay can tell it intact.
        image = state.shadow_buffer->data();
        if (Store2_page::from(image)->size() == slot.header.page_size)
            Store2_page::from(image)->set_checksum();
    }
    navcore_assert(txn_log_write_entry(file, header, slot.path, image),
                   "txn_log_write_entry(file, header, path, image)", __FILE__, __LINE__);
}

bool Store2_pager::verify_txn_log_entry(const Txn_log_entry_fmt& header, const std::vector<std::uint8_t>& data) {
    se_log_info("Store2_pager::verify_txn_log_entry(): txn %" PRId64 ", db_page_count %d, page_index %d, "
                "page_data_length %d",
                header.txn, int(header.db_page_count), int(header.page_index), int(header.page_data_length));
    if (header.page_index == 0 || header.page_index > max_page_index || header.path_length == 0)
        return false;
    if (header.page_data_length == 0)
        return true;
    return valid_page_size(header.page_data_length) && page_fault(data.data(), header.page_data_length).empty();
}

bool Store2_pager::apply_txn_log_entry(const Txn_log_entry_fmt& header, const std::string& path,
                                       const std::vector<std::uint8_t>& data, Replay& replay) {
    se_log_info("Store2_pager::apply_txn_log_entry(): txn %" PRId64 ", db_page_count %d, db_path %s, "
                "page_index %d, page_data_length %d",
                header.txn, int(header.db_page_count), path.c_str(), int(header.page_index),
                int(header.page_data_length));
    Replay::Target* target = replay.target(path);
    if (!target)
        return false;
    if (header.page_data_length == 0) {
        target->new_pages.insert(header.page_index);
        return true;
    }
    return header.page_data_length == target->page_size &&
           wince::write_file_at(target->file, data.data(), data.size(),
                                page_file_offset(header.page_index, target->header_size, target->page_size));
}

// Recovery rule. A commit writes and syncs its whole log before it writes a
// page of the database, so a log cut short by a crash belongs to a commit
// that changed nothing yet: damaged entries (unreadable, or failing their
// checks) with no intact entry after them are that torn tail and are
// skipped. A damaged entry followed by an intact one was damaged after the
// log was complete; skipping it would leave its page unrestored beside
// restored ones, so replay stops there with false (and the database stays
// closed). Callers verify a whole log before they apply it, so an apply pass
// never meets such damage after writing pages.
bool Store2_pager::replay_txn_log(std::FILE* file, int op) {
    navcore_assert(op == verify_txn_log || op == apply_txn_log, "op == verify_txn_log || op == apply_txn_log",
                   __FILE__, __LINE__);
    bool damaged = false;
    bool applied = true;
    Replay replay;
    const bool whole = scan_log(file, [&](bool after_gap, const Txn_log_entry_fmt& header, const std::string& path,
                                          const std::vector<std::uint8_t>& image) {
        damaged = damaged || after_gap;
        if (!verify_txn_log_entry(header, image)) {
            damaged = true;
            return true;
        }
        if (damaged) {
            se_log_err("Store2_pager::replay_txn_log(): txn %" PRId64 ": a damaged entry lies before the intact "
                       "entry of page %d: the log cannot be replayed",
                       header.txn, int(header.page_index));
            return false;
        }
        if (op == apply_txn_log)
            applied = apply_txn_log_entry(header, path, image, replay);
        return applied;
    });
    if (whole && op == apply_txn_log)
        applied = replay.finish();
    return whole && applied;
}

bool Store2_pager::replay_txn_log_file(const std::string& path, int op) {
    std::FILE* file = utf8_fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = false;
    try {
        ok = replay_txn_log(file, op);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return ok;
}

bool Store2_pager::replay_all_txn_logs(int op) {
    bool ok = true;
    for (const std::string& log : list_txn_logs()) {
        if (!ok)
            break;
        ok = replay_txn_log_file(log, op);
    }
    return ok;
}

bool Store2_pager::log_names_path(const std::string& log_path, const std::string& db_path) {
    std::FILE* file = utf8_fopen(log_path.c_str(), "rb");
    if (!file)
        return false;
    const std::string wanted = lower_ascii(db_path);
    bool found = false;
    scan_log(file, [&](bool, const Txn_log_entry_fmt&, const std::string& path, const std::vector<std::uint8_t>&) {
        found = found || lower_ascii(path) == wanted;
        return true;
    });
    std::fclose(file);
    return found;
}

void Store2_pager::recover_logs_for(const std::string& db_path) {
    for (const std::string& log : list_txn_logs()) {
        if (!log_names_path(log, db_path))
            continue;
        se_log_warn("Store2_pager::open_db(): replaying %s left by an interrupted commit", log.c_str());
        if (!replay_txn_log_file(log, verify_txn_log) || !replay_txn_log_file(log, apply_txn_log))
            throw E_store_db_error(db_path, "the transaction log " + log + " cannot be replayed");
        navcore_assert(wince::delete_file(utf8_to_utf16(log).c_str()), "wince::delete_file(log)", __FILE__,
                       __LINE__);
        sync_directory(log_dir_);
    }
}

std::vector<std::string> Store2_pager::list_txn_logs() const {
    std::vector<std::string> logs;
    std::string dir = log_dir_;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    wince::Find_data data;
    wince::Find* search = wince::find_first(utf8_to_utf16(dir + "*." + txn_log_extension).c_str(), data);
    if (!search)
        return logs;
    do {
        if (!(data.attributes & wince::attribute_directory))
            logs.push_back(dir + utf16_to_utf8(data.name));
    } while (wince::find_next(search, data));
    wince::find_close(search);
    std::sort(logs.begin(), logs.end());
    return logs;
}

}  // namespace navcore
