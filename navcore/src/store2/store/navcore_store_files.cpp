/*
 * Gives the store its file operations through the Store_files interface, backed by the platform's
 * wince file functions. Os_store_files turns each UTF-8 path to UTF-16 and forwards the call, and
 * a path that does not convert makes the call fail instead of throwing. os_store_files returns one
 * instance that lives for the whole program, which the pager uses unless another Store_files is
 * given.
 */
#include "navcore_store_files.h"

#include <algorithm>

#include "navcore_strings.h"

namespace navcore {

namespace {

// A path that is not valid UTF-8 names no file.
bool system_path(const std::string& path, std::u16string& out) {
    try {
        out = utf8_to_utf16(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Gives a folder with a trailing separator so a file name can be appended; an empty folder means
// the current one. For example, "logs" becomes "logs\\" and "logs/" stays as it is.
std::string folder_prefix(const std::string& folder) {
    if (folder.empty())
        return ".\\";
    return folder.back() == '\\' || folder.back() == '/' ? folder : folder + '\\';
}

class Os_store_files : public Store_files {
public:
    wince::File open(const std::string& path, bool writable, bool create) override {
        std::u16string name;
        if (!system_path(path, name))
            return wince::invalid_file;
        const std::uint32_t access = wince::access_read | (writable ? wince::access_write : 0);
        // Creating truncates or makes a new file; otherwise the file must already exist.
        return wince::create_file(name.c_str(), access,
                                  create ? wince::Creation::create_always : wince::Creation::open_existing, 0);
    }

    bool close(wince::File file) override { return wince::close_file(file); }

    bool read_at(wince::File file, void* buffer, std::size_t bytes, std::uint64_t offset,
                 std::size_t& done) override {
        return wince::read_file_at(file, buffer, bytes, offset, done);
    }

    bool write_at(wince::File file, const void* buffer, std::size_t bytes, std::uint64_t offset) override {
        return wince::write_file_at(file, buffer, bytes, offset);
    }

    bool size(wince::File file, std::uint64_t& size) override { return wince::file_size(file, size); }

    bool resize(wince::File file, std::uint64_t size) override { return wince::set_file_size(file, size); }

    bool sync(wince::File file) override { return wince::flush_file(file); }

    // An empty folder means the current folder, as in folder_prefix.
    bool sync_folder(const std::string& folder) override {
        std::u16string name;
        return system_path(folder.empty() ? std::string(".") : folder, name) &&
               wince::flush_directory(name.c_str());
    }

    bool remove(const std::string& path) override {
        std::u16string name;
        return system_path(path, name) && wince::delete_file(name.c_str());
    }

    // Returns full paths rather than bare names, so a result can be opened directly. For example,
    // folder "logs" and extension "txn" search "logs\\*.txn" and return entries such as
    // "logs\\12.txn". Directories are skipped, and the list comes back sorted by byte value.
    std::vector<std::string> list(const std::string& folder, const std::string& extension) override {
        std::vector<std::string> paths;
        const std::string prefix = folder_prefix(folder);
        std::u16string pattern;
        if (!system_path(prefix + "*." + extension, pattern))
            return paths;
        wince::Find_data data;
        wince::Find* search = wince::find_first(pattern.c_str(), data);
        if (!search)
            return paths;
        do {
            if (!(data.attributes & wince::attribute_directory))
                paths.push_back(prefix + utf16_to_utf8(data.name));
        } while (wince::find_next(search, data));
        wince::find_close(search);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

}  // namespace

// A function-local static is built on first use, once, even with several threads calling.
Store_files& os_store_files() {
    static Os_store_files files;
    return files;
}

}  // namespace navcore
