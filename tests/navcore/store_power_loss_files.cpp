/*
 * Stands in for the store's file layer during tests. Every call goes on to the real files of one
 * folder, while a model keeps, for each path, what a disk would hold durably and what is still
 * pending. A name maps a path to a chain of inodes: the durable one, plus one for each create or
 * removal since its folder's last sync. Each inode holds its durable bytes plus the writes and
 * resizes made since its last file sync. issue numbers each changing operation and sets
 * power_failed_ at fail_at_; later calls then fail, and write_power_loss_image replays a drawn
 * part of that history onto the folder.
 */
#include "store_power_loss_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "navcore_strings.h"

namespace store_test {

namespace {

// Torn writes are cut at these boundaries, which fall at multiples of 512 in the file rather than
// at the write's start.
constexpr std::uint64_t sector = 512;

// The size comes from opening at the end; tellg gives -1 when the file could not be opened, and
// max turns that into an empty result.
std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(std::size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A lone "/" is kept so the root stays a path.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Example: "d/x/a.db" gives "d/x", "/a.db" gives "/", and a bare name gives ".", which matches
// sync_folder's value for an empty folder.
std::string parent_of(const std::string& posix_path) {
    const std::size_t slash = posix_path.rfind('/');
    return slash == std::string::npos ? "." : without_trailing_slash(posix_path.substr(0, slash + 1));
}

// When conversion fails the path comes back unchanged, so the model's key is then the raw path.
std::string posix_of(const std::string& path) {
    std::string posix;
    if (!wince::to_posix_path(::utf8_to_utf16(path).c_str(), posix))
        return path;
    return without_trailing_slash(posix);
}

// Copies data[from - offset, to - offset) to bytes[from, to), first growing bytes with zeros up to
// to; callers keep offset <= from <= to <= offset + data length.
void put_write(std::vector<std::uint8_t>& bytes, std::uint64_t offset, const std::uint8_t* data,
               std::uint64_t from, std::uint64_t to) {
    if (bytes.size() < to)
        bytes.resize(to, 0);
    std::copy(data + (from - offset), data + (to - offset), bytes.begin() + std::ptrdiff_t(from));
}

// One write as power loss may leave it: each sector old, new or garbage.
void put_torn_write(std::vector<std::uint8_t>& bytes, std::uint64_t offset, const std::vector<std::uint8_t>& data,
                    std::mt19937& rng) {
    // The file grows to the write's end whatever each sector draws, so an "old" sector past the
    // former end reads as zeros.
    const std::uint64_t end = offset + data.size();
    if (bytes.size() < end)
        bytes.resize(end, 0);
    // Example: 400 bytes at offset 700 end at 1100 and give two pieces, [700, 1024) and [1024,
    // 1100), each drawn on its own.
    for (std::uint64_t start = offset / sector * sector; start < end; start += sector) {
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min(start + sector, end);
        // 0 puts the new bytes, 1 leaves what was there, and 2 fills the piece with random bytes.
        switch (rng() % 3) {
        case 0:
            put_write(bytes, offset, data.data(), from, to);
            break;
        case 1:
            break;
        default:
            for (std::uint64_t i = from; i < to; ++i)
                bytes[i] = std::uint8_t(rng());
        }
    }
}

}  // namespace

// Every regular file already in the folder is registered here, so its present content becomes its
// durable state.
Power_loss_files::Power_loss_files(const std::string& folder) : folder_(without_trailing_slash(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        if (entry.is_regular_file())
            name(entry.path().string());
}

// A path with no file on disk gets a null durable inode, meaning no file yet; once an entry exists
// it is never read from disk again.
Power_loss_files::Name& Power_loss_files::name(const std::string& posix_path) {
    auto found = names_.find(posix_path);
    if (found != names_.end())
        return found->second;
    Name& added = names_[posix_path];
    if (std::filesystem::is_regular_file(posix_path)) {
        added.durable = std::make_shared<Inode>();
        added.durable->durable = read_whole(posix_path);
    }
    return added;
}

// The operation that reaches fail_at_ is still recorded and reported as issued, so its effect
// reaches the real files; only later calls are refused here. Callers test power_failed_ afterwards
// and fail that operation themselves.
bool Power_loss_files::issue(const std::string& what) {
    if (power_failed_)
        return false;
    power_failed_ = operations_.size() == fail_at_;
    operations_.push_back(what);
    return true;
}

std::string Power_loss_files::file_name(wince::File file) const {
    const auto found = open_paths_.find(file);
    return found == open_paths_.end() ? "?" : found->second.substr(found->second.rfind('/') + 1);
}

wince::File Power_loss_files::open(const std::string& path, bool writable, bool create) {
    if (power_failed_)
        return wince::invalid_file;
    const std::string posix = posix_of(path);
    Name& entry = name(posix);
    // The model changes before the real open. Creating an existing name keeps the same inode and
    // adds a resize to 0, so handles already open share the emptied file. A new name gets a fresh
    // empty inode, which stays pending until its folder is synced.
    if (create) {
        if (!issue("create " + posix.substr(posix.rfind('/') + 1)))
            return wince::invalid_file;
        if (Inode_ptr existing = entry.current())
            existing->pending.push_back({false, 0, {}});
        else
            entry.pending.push_back(std::make_shared<Inode>());
    }
    const wince::File file = navcore::os_store_files().open(path, writable, create);
    if (file == wince::invalid_file)
        return file;
    // The create was the failing operation: it reached the files, but the caller gets no handle.
    if (power_failed_) {
        navcore::os_store_files().close(file);
        return wince::invalid_file;
    }
    // This is null when the file did not exist and was not created; write, resize and sync then
    // fail for this handle.
    open_files_[file] = entry.current();
    open_paths_[file] = posix;
    return file;
}

bool Power_loss_files::close(wince::File file) {
    // Closing is not counted, and the model forgets the handle even after the power has failed.
    open_files_.erase(file);
    open_paths_.erase(file);
    return navcore::os_store_files().close(file) && !power_failed_;
}

bool Power_loss_files::read_at(wince::File file, void* buffer, std::size_t bytes, std::uint64_t offset,
                               std::size_t& done) {
    return !power_failed_ && navcore::os_store_files().read_at(file, buffer, bytes, offset, done);
}

bool Power_loss_files::write_at(wince::File file, const void* buffer, std::size_t bytes, std::uint64_t offset) {
    const auto found = open_files_.find(file);
    // A handle the model does not track, or one with no inode, is refused before anything is
    // counted.
    if (found == open_files_.end() || !found->second ||
        !issue("write " + std::to_string(bytes) + " bytes at " + std::to_string(offset) + " of " + file_name(file)))
        return false;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // The bytes are copied, because the caller's buffer may change before a sync or an image.
    found->second->pending.push_back({true, offset, std::vector<std::uint8_t>(data, data + bytes)});
    return navcore::os_store_files().write_at(file, buffer, bytes, offset) && !power_failed_;
}

bool Power_loss_files::size(wince::File file, std::uint64_t& size) {
    return !power_failed_ && navcore::os_store_files().size(file, size);
}

bool Power_loss_files::resize(wince::File file, std::uint64_t size) {
    const auto found = open_files_.find(file);
    if (found == open_files_.end() || !found->second ||
        !issue("resize " + file_name(file) + " to " + std::to_string(size)))
        return false;
    found->second->pending.push_back({false, size, {}});
    return navcore::os_store_files().resize(file, size) && !power_failed_;
}

bool Power_loss_files::sync(wince::File file) {
    const auto found = open_files_.find(file);
    // A sync that is itself the failing operation returns false and moves nothing to durable.
    if (found == open_files_.end() || !found->second || !issue("sync " + file_name(file)) || power_failed_)
        return false;
    Inode& inode = *found->second;
    // Pending changes are applied in issue order, so a resize after a write cuts it short, and a
    // write after a resize extends the file again.
    for (const Change& change : inode.pending) {
        if (change.is_write)
            put_write(inode.durable, change.offset, change.bytes.data(), change.offset,
                      change.offset + change.bytes.size());
        else
            inode.durable.resize(change.offset);
    }
    inode.pending.clear();
    return true;
}

bool Power_loss_files::sync_folder(const std::string& folder) {
    // An empty folder means the current one, matching the "." that parent_of gives for bare names.
    const std::string posix = posix_of(folder.empty() ? "." : folder);
    if (!issue("sync folder " + posix) || power_failed_)
        return false;
    // Only names directly in this folder are settled. Their current inode, which is null after a
    // removal, becomes durable. The inodes' own pending writes wait for file syncs.
    for (auto& entry : names_) {
        if (parent_of(entry.first) != posix)
            continue;
        entry.second.durable = entry.second.current();
        entry.second.pending.clear();
    }
    return true;
}

bool Power_loss_files::remove(const std::string& path) {
    if (power_failed_)
        return false;
    const std::string posix = posix_of(path);
    Name& entry = name(posix);
    // Removing a name that has no file in the model fails without counting an operation.
    if (!entry.current() || !issue("remove " + posix.substr(posix.rfind('/') + 1)))
        return false;
    // A null entry in the chain marks the name as having no file from here on.
    entry.pending.push_back(nullptr);
    return navcore::os_store_files().remove(path) && !power_failed_;
}

std::vector<std::string> Power_loss_files::list(const std::string& folder, const std::string& extension) {
    if (power_failed_)
        return {};
    return navcore::os_store_files().list(folder, extension);
}

void Power_loss_files::write_power_loss_image(std::uint32_t seed) const {
    std::mt19937 rng(seed);
    // Seed 0 makes every name take its last chain entry and every inode apply every change.
    const bool everything = seed == 0;
    std::map<const Inode*, std::vector<std::uint8_t>> images;
    // Each inode's image is built once per call and cached, so names whose chains share an inode
    // see the same bytes, and no draw is repeated.
    auto image_of = [&](const Inode& inode) -> const std::vector<std::uint8_t>& {
        auto found = images.find(&inode);
        if (found != images.end())
            return found->second;
        std::vector<std::uint8_t>& bytes = images[&inode];
        bytes = inode.durable;
        for (const Change& change : inode.pending) {
            // For a resize, 0 and 1 apply it and 2 and 3 skip it. For a write, 0 and 1 apply it
            // whole, 2 drops it and 3 tears it.
            const std::uint32_t draw = everything ? 0 : rng() % 4;
            if (!change.is_write) {
                if (draw < 2)
                    bytes.resize(change.offset);
            } else if (draw < 2) {
                put_write(bytes, change.offset, change.bytes.data(), change.offset,
                          change.offset + change.bytes.size());
            } else if (draw == 3) {
                put_torn_write(bytes, change.offset, change.bytes, rng);
            }
        }
        return bytes;
    };
    std::set<std::string> present;
    for (const auto& entry : names_) {
        const Name& name = entry.second;
        // kept counts the chain entries that survived: 0 falls back to the durable inode, and k
        // takes pending[k - 1]. Example: with two pending entries the draw is 0, 1 or 2.
        const std::size_t kept = everything ? name.pending.size() : rng() % (name.pending.size() + 1);
        const Inode_ptr inode = kept == 0 ? name.durable : name.pending[kept - 1];
        std::error_code ignored;
        // The old file is removed first, with the error ignored when it is absent, so a null inode
        // leaves the name missing.
        std::filesystem::remove(entry.first, ignored);
        if (inode) {
            write_whole(entry.first, image_of(*inode));
            present.insert(entry.first);
        }
    }
    // Any file in the folder that this image did not write is deleted, including files the model
    // never registered.
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        if (entry.is_regular_file() && !present.count(entry.path().string()))
            std::filesystem::remove(entry.path());
}

}  // namespace store_test
