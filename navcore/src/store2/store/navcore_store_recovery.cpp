#include "navcore_store_pager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "navcore_log.h"
#include "navcore_store_file_io.h"
#include "navcore_strings.h"
#include "navcore_tools.h"
#include "navcore_txn_log.h"

// Store recovery: the pager's side of the undo log (writing entries at
// commit, replaying logs into their databases). The log format is in
// navcore_txn_log.cpp.
//
// Recovery rule. A commit writes and syncs its whole log before it writes a
// page of a database, so a log left behind is either complete (every entry
// reads back intact) or was cut off by a crash or power loss while it was
// written, and then the commit changed nothing yet. Damage (an entry that
// fails its checks, or bytes that are neither an entry nor zeros) with no
// intact entry after it is such a torn tail and is skipped. Damage before an
// intact entry can come from a power loss too (writes not yet synced reach
// the disk in any order), so the log is then dropped when the databases show
// that the commit changed none of their pages; otherwise it was damaged after
// it was complete, and its databases stay closed with the log kept.

namespace navcore {

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool all_zero(const std::uint8_t* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// Calls visit(after_damage, header, path, image) for every entry that reads
// whole with the log's magic and version, in order, until visit returns
// false (then the result is false). Bytes that do not read as an entry are
// skipped 8 at a time; after_damage tells the next entry that some of them
// were not zeros (zeros are the gap before an aligned entry, or a stretch
// never written).
template <class Visit>
bool scan_log(Store_files& files, wince::File file, Visit visit) {
    std::uint64_t size = 0;
    if (!files.size(file, size))
        throw E_fail("unbuffered_read() i/o error");
    Txn_log_entry_fmt header{};
    std::string path;
    std::vector<std::uint8_t> image;
    bool after_damage = false;
    for (std::uint64_t position = 0; position < size;) {
        const std::uint64_t start = position;
        if (txn_log_read_entry(files, file, size, position, header, path, image) && header.magic == txn_log_magic &&
            header.version == txn_log_version) {
            if (!visit(after_damage, header, path, image))
                return false;
            after_damage = false;
            continue;
        }
        std::uint8_t skipped[8] = {};
        const std::size_t got = unbuffered_read(files, file, start, skipped, sizeof skipped);
        after_damage = after_damage || !all_zero(skipped, got);
        position = start + 8;
    }
    return true;
}

}  // namespace

// The database files one replay reads or writes, each opened once.
struct Store2_pager::Replay {
    struct Target {
        wince::File file = wince::invalid_file;
        std::uint32_t header_size = 0;
        std::uint32_t page_size = 0;
        std::set<std::uint32_t> new_pages;
    };
    Store_files& files;
    std::map<std::string, Target> targets;

    explicit Replay(Store_files& files) : files(files) {}
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;
    Replay(Replay&&) = delete;
    Replay& operator=(Replay&&) = delete;
    ~Replay() {
        for (auto& entry : targets)
            if (entry.second.file != wince::invalid_file)
                files.close(entry.second.file);
    }

    // The target file, checked to be a store database; null when it is not.
    Target* target(const std::string& path) {
        auto found = targets.find(path);
        if (found != targets.end())
            return found->second.file == wince::invalid_file ? nullptr : &found->second;
        Target& target = targets[path];
        target.file = files.open(path, true, false);
        Db_header_fmt fmt{};
        if (target.file == wince::invalid_file ||
            unbuffered_read(files, target.file, 0, &fmt, sizeof fmt) != sizeof fmt || !verify_header(fmt) ||
            !valid_page_size(fmt.page_size)) {
            se_log_warn("Store2_pager::apply_txn_log_entry(): %s is not a store database", path.c_str());
            return nullptr;
        }
        target.header_size = fmt.header_size;
        target.page_size = fmt.page_size;
        return &target;
    }

    // Pages of a target file the file holds, a page cut off at the end counted.
    std::uint32_t page_count(const Target& t) {
        std::uint64_t size = 0;
        if (!files.size(t.file, size))
            throw E_fail("unbuffered_read() i/o error");
        return page_count_of_file(size + t.page_size - 1, t.header_size, t.page_size);
    }

    // Whether the page is as the entry says it was before the transaction:
    // its image, or (a page the transaction created) absent or all zero.
    bool page_unchanged(Target& t, std::uint32_t index, const std::vector<std::uint8_t>& image) {
        if (image.empty() && index >= page_count(t))
            return true;
        std::vector<std::uint8_t> bytes(t.page_size, 0);
        unbuffered_read(files, t.file, page_file_offset(index, t.header_size, t.page_size), bytes.data(),
                        bytes.size());
        return image.empty() ? all_zero(bytes.data(), bytes.size()) : image == bytes;
    }

    // Pages the transaction created had no content before it: those inside
    // the file become zero pages, and a run of them at the end is cut off.
    bool finish() {
        bool ok = true;
        for (auto& entry : targets) {
            Target& t = entry.second;
            if (t.file == wince::invalid_file)
                continue;
            std::uint32_t count = page_count(t);
            const std::vector<std::uint8_t> zeros(t.page_size, 0);
            for (const std::uint32_t index : t.new_pages)
                if (index < count)
                    ok = ok && files.write_at(t.file, zeros.data(), zeros.size(),
                                              page_file_offset(index, t.header_size, t.page_size));
            const std::uint32_t before = count;
            while (count > 1 && t.new_pages.count(count - 1))
                --count;
            if (count < before)
                ok = ok && files.resize(t.file, page_file_offset(count, t.header_size, t.page_size));
            ok = ok && files.sync(t.file);
        }
        return ok;
    }
};

std::string Store2_pager::txn_log_path(Txn_id txn) const { return txn_log_file_path(log_dir_, txn); }

wince::File Store2_pager::create_txn_log(Txn_id txn) {
    const wince::File log = files_.open(txn_log_path(txn), true, true);
    navcore_assert(log != wince::invalid_file, "utf8_fopen(txn_log_path(txn).c_str(), \"wb+\")", __FILE__, __LINE__);
    return log;
}

// Once its folder is synced, the log cannot come back after a power loss
// and undo the transaction it belonged to.
void Store2_pager::remove_txn_log(const std::string& path) {
    navcore_assert(files_.remove(path), "navsys::CFileSystem::Remove(txn_log_path(txn).c_str())", __FILE__,
                   __LINE__);
    navcore_assert(files_.sync_folder(log_dir_), "files_.sync_folder(log_dir_)", __FILE__, __LINE__);
}

std::uint64_t Store2_pager::write_txn_log_entry(wince::File log, std::uint64_t position, Txn_id txn, Page_id page,
                                                bool with_data) {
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
    const std::vector<std::uint8_t> bytes = txn_log_entry_bytes(header, slot.path, image);
    unbuffered_write(files_, log, position, bytes.data(), bytes.size());
    const std::uint64_t end = position + bytes.size();
    return (end + txn_log_entry_alignment - 1) / txn_log_entry_alignment * txn_log_entry_alignment;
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
           files_.write_at(target->file, data.data(), data.size(),
                           page_file_offset(header.page_index, target->header_size, target->page_size));
}

// Replays the intact entries; damage with no intact entry after it is
// skipped, damage before an intact one stops replay with false. Callers
// verify a whole log before they apply it, so an apply pass never meets such
// damage after writing pages.
bool Store2_pager::replay_txn_log(wince::File file, int op) {
    navcore_assert(op == verify_txn_log || op == apply_txn_log, "op == verify_txn_log || op == apply_txn_log",
                   __FILE__, __LINE__);
    bool damaged = false;
    bool applied = true;
    Replay replay(files_);
    const bool whole = scan_log(files_, file, [&](bool after_damage, const Txn_log_entry_fmt& header,
                                                  const std::string& path, const std::vector<std::uint8_t>& image) {
        damaged = damaged || after_damage;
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
    const Store_file file(files_, files_.open(path, false, false));
    return file && replay_txn_log(file.get(), op);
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

// True when every database the log names exists and holds, for each intact
// entry, the page as it was before the transaction.
bool Store2_pager::log_changed_nothing(const std::string& log_path) {
    const Store_file file(files_, files_.open(log_path, false, false));
    if (!file)
        return false;
    Replay replay(files_);
    return scan_log(files_, file.get(), [&](bool, const Txn_log_entry_fmt& header, const std::string& path,
                                            const std::vector<std::uint8_t>& image) {
        Replay::Target* target = replay.target(path);
        if (!target)
            return false;
        if (!verify_txn_log_entry(header, image))
            return true;
        return (image.empty() || header.page_data_length == target->page_size) &&
               replay.page_unchanged(*target, header.page_index, image);
    });
}

bool Store2_pager::recover_txn_log(const std::string& log_path) {
    if (replay_txn_log_file(log_path, verify_txn_log)) {
        if (!replay_txn_log_file(log_path, apply_txn_log))
            return false;
    } else if (log_changed_nothing(log_path)) {
        se_log_warn("Store2_pager::recover_txn_log(): %s is damaged but its commit changed no page; dropping it",
                    log_path.c_str());
    } else {
        return false;
    }
    remove_txn_log(log_path);
    return true;
}

bool Store2_pager::log_names_path(const std::string& log_path, const std::string& db_path) {
    const Store_file file(files_, files_.open(log_path, false, false));
    if (!file)
        return false;
    const std::string wanted = lower_ascii(db_path);
    bool found = false;
    scan_log(files_, file.get(),
             [&](bool, const Txn_log_entry_fmt&, const std::string& path, const std::vector<std::uint8_t>&) {
                 found = found || lower_ascii(path) == wanted;
                 return true;
             });
    return found;
}

void Store2_pager::recover_logs_for(const std::string& db_path) {
    for (const std::string& log : list_txn_logs()) {
        if (!log_names_path(log, db_path))
            continue;
        se_log_warn("Store2_pager::open_db(): replaying %s left by an interrupted commit", log.c_str());
        if (!recover_txn_log(log))
            throw E_store_db_error(db_path, "the transaction log " + log + " cannot be replayed");
    }
}

// Newest first: a later transaction's pre-images are undone before an earlier one's.
std::vector<std::string> Store2_pager::list_txn_logs() const {
    std::vector<std::string> logs = files_.list(log_dir_, txn_log_extension);
    auto txn_of = [](const std::string& path) { return std::strtoll(path_file_name(path).c_str(), nullptr, 10); };
    std::stable_sort(logs.begin(), logs.end(),
                     [&](const std::string& a, const std::string& b) { return txn_of(a) > txn_of(b); });
    return logs;
}

}  // namespace navcore
