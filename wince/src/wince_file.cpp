// Files, directories and paths on POSIX calls.

#include "wince/wince_file.h"

#include "wince/wince_kernel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utf8.h>
#include <vector>

namespace wince {
namespace {

// Stores the code as the last error and returns false, so that callers can write `ok || failed()`.
// The default argument reads errno at the moment of the call, so nothing may change errno between
// the failing call and this one.
bool failed(int code = errno) {
    set_last_error(static_cast<uint32_t>(code));
    return false;
}

// The POSIX form of a system path; false (with the last error) when bad.
bool posix(const char16_t* path, std::string& out) {
    if (!path) {
        return failed(EINVAL);
    }
    return to_posix_path(path, out);
}

// Invalid UTF-8 in names read from disk is replaced first, so the conversion to UTF-16 always has
// valid input.
std::u16string utf16_of(const std::string& utf8) {
    std::string valid;
    utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid));
    std::u16string out;
    utf8::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
    return out;
}

// Nanoseconds become 100-ns units on the 1601 base; times before 1601 are clamped to 0. Example:
// tv_sec 0 and tv_nsec 0 give file_time_of_unix_epoch.
uint64_t file_time_of(const timespec& t) {
    const int64_t ticks = static_cast<int64_t>(t.tv_sec) * static_cast<int64_t>(file_time_per_second) +
                          t.tv_nsec / 100 + static_cast<int64_t>(file_time_of_unix_epoch);
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

// Trailing slashes are ignored: "/a/b//" gives "b". A path that is empty or made only of slashes
// gives "".
std::string last_component(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::string();
    }
    const size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

uint32_t attributes_of(const struct stat& st, const std::string& name) {
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) {
        a |= attribute_directory;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        a |= attribute_readonly;
    }
    // A leading dot marks a name as hidden, but "." and ".." never count.
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        a |= attribute_hidden;
    }
    return a == 0 ? attribute_normal : a;
}

// Writes at an explicit offset, so the descriptor's own position is not moved. An interrupted call
// is retried, and a zero-byte write counts as EIO so the loop cannot spin forever.
bool transfer_all(File file, const char* buffer, size_t bytes, uint64_t offset) {
    while (bytes > 0) {
        const ssize_t n = pwrite(file, buffer, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failed(n < 0 ? errno : EIO);
        }
        buffer += n;
        bytes -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads `from` in 64 KiB chunks from its current position and writes each chunk into `to` at the
// running offset, starting at 0. Returns true at end of file.
bool copy_contents(int from, int to) {
    std::vector<char> buffer(1 << 16);
    uint64_t offset = 0;
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed();
        }
        if (n == 0) {
            return true;
        }
        if (!transfer_all(to, buffer.data(), static_cast<size_t>(n), offset)) {
            return false;
        }
        offset += static_cast<uint64_t>(n);
    }
}

bool copy_posix(const std::string& from, const std::string& to, bool fail_if_exists) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return failed();
    }
    struct stat st {};
    // If fstat fails, st stays zeroed, so S_ISDIR is false and errno is the code reported.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(in);
        return failed(code);
    }
    // The target gets the source's permission bits. With fail_if_exists, O_EXCL makes an existing
    // target fail with EEXIST.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0),
                         st.st_mode & 07777);
    if (out < 0) {
        const int code = errno;
        close(in);
        return failed(code);
    }
    bool ok = copy_contents(in, out);
    // The copy's error is saved before the closes. A failed close of the target is reported only
    // when the copy itself succeeded.
    const int code = last_error();
    close(in);
    if (close(out) != 0 && ok) {
        return failed();
    }
    return ok || failed(static_cast<int>(code));
}

}  // namespace

// Backslashes become slashes before the UTF-16 to UTF-8 conversion. A malformed surrogate fails
// with EILSEQ, and posix_path is then left unchanged.
bool to_posix_path(const char16_t* system_path, std::string& posix_path) {
    std::u16string text(system_path);
    for (char16_t& c : text) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    std::string out;
    try {
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return failed(EILSEQ);
    }
    posix_path.swap(out);
    return true;
}

std::u16string to_system_path(const std::string& posix_path) {
    std::u16string out = utf16_of(posix_path);
    for (char16_t& c : out) {
        if (c == u'/') {
            c = u'\\';
        }
    }
    return out;
}

std::u16string module_file_name() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the returned length n bounds the string.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        failed();
        return std::u16string();
    }
    return to_system_path(std::string(buffer, static_cast<size_t>(n)));
}

std::u16string temp_path() {
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path, and a trailing separator is added. Example:
    // "/var/tmp" becomes "\var\tmp\".
    std::string path = dir && dir[0] == '/' ? dir : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    return to_system_path(path);
}

uint32_t file_attributes(const char16_t* path) {
    std::string p;
    struct stat st {};
    if (!posix(path, p) || stat(p.c_str(), &st) != 0) {
        // When p is empty, the conversion failed and its error is kept, not overwritten with
        // errno.
        if (!p.empty()) {
            failed();
        }
        return invalid_attributes;
    }
    return attributes_of(st, last_component(p));
}

bool set_file_attributes(const char16_t* path, uint32_t attributes) {
    std::string p;
    struct stat st {};
    if (!posix(path, p) || stat(p.c_str(), &st) != 0) {
        return p.empty() ? false : failed();
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only clears the write bits for every class; clearing read-only gives back only the
    // owner's write bit.
    if (attributes & attribute_readonly) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    return chmod(p.c_str(), mode) == 0 || failed();
}

bool create_directory(const char16_t* path) {
    std::string p;
    return posix(path, p) && (mkdir(p.c_str(), 0777) == 0 || failed());
}

bool remove_directory(const char16_t* path) {
    std::string p;
    return posix(path, p) && (rmdir(p.c_str()) == 0 || failed());
}

bool delete_file(const char16_t* path) {
    std::string p;
    return posix(path, p) && (unlink(p.c_str()) == 0 || failed());
}

bool copy_file(const char16_t* source, const char16_t* target, bool fail_if_exists) {
    std::string from;
    std::string to;
    return posix(source, from) && posix(target, to) && copy_posix(from, to, fail_if_exists);
}

bool move_file(const char16_t* source, const char16_t* target) {
    std::string from;
    std::string to;
    if (!posix(source, from) || !posix(target, to)) {
        return false;
    }
    struct stat st {};
    // An existing target, even a dangling symbolic link (lstat), is refused with EEXIST, because
    // rename would otherwise replace it silently.
    if (lstat(to.c_str(), &st) == 0) {
        return failed(EEXIST);
    }
    if (rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    // copy_posix refuses directories, so a directory can only be moved within one file system.
    if (errno != EXDEV) {
        return failed();
    }
    // Another file system: a file is copied, then removed.
    return copy_posix(from, to, true) && (unlink(from.c_str()) == 0 || failed());
}

bool replace_file(const char16_t* source, const char16_t* target) {
    std::string from;
    std::string to;
    if (!posix(source, from) || !posix(target, to)) {
        return false;
    }
    // Unlike move_file, rename here replaces an existing target.
    return rename(from.c_str(), to.c_str()) == 0 || failed();
}

bool disk_free_space(const char16_t* path, uint64_t& free_to_caller, uint64_t& total, uint64_t& total_free) {
    std::string p;
    struct statvfs vfs {};
    if (!posix(path, p) || statvfs(p.c_str(), &vfs) != 0) {
        return p.empty() ? false : failed();
    }
    // f_bavail leaves out the blocks reserved for the superuser, while f_bfree counts them. All
    // counts are in f_frsize units.
    free_to_caller = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    total_free = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

File create_file(const char16_t* path, uint32_t access, Creation creation, uint32_t attributes) {
    std::string p;
    if (!posix(path, p)) {
        return invalid_file;
    }
    int flags = O_CLOEXEC;
    const bool reads = access & access_read;
    const bool writes = access & access_write;
    // Access with neither bit set still opens the file read-only.
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (creation) {
    case Creation::create_new:
        flags |= O_CREAT | O_EXCL;
        break;
    case Creation::create_always:
        flags |= O_CREAT | O_TRUNC;
        break;
    case Creation::open_always:
        flags |= O_CREAT;
        break;
    case Creation::truncate_existing:
        flags |= O_TRUNC;
        break;
    case Creation::open_existing:
        break;
    }
    // The mode takes effect only when the file is created, and the umask reduces it further.
    const mode_t mode = (attributes & attribute_readonly) ? 0444 : 0666;
    int fd;
    do {
        fd = open(p.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failed();
        return invalid_file;
    }
    struct stat st {};
    // Opening a directory can succeed on POSIX, so it is closed again and reported as EISDIR.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        failed(EISDIR);
        return invalid_file;
    }
    return fd;
}

bool close_file(File file) { return close(file) == 0 || failed(); }

namespace {

// One read or write, repeated while a signal interrupts it; the byte count
// goes to done (0 on failure).
template <class Call>
bool transfer_once(Call call, uint32_t& done) {
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        done = 0;
        return failed();
    }
    done = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

bool read_file(File file, void* buffer, uint32_t bytes, uint32_t& done) {
    return transfer_once([&] { return read(file, buffer, bytes); }, done);
}

bool write_file(File file, const void* buffer, uint32_t bytes, uint32_t& done) {
    return transfer_once([&] { return write(file, buffer, bytes); }, done);
}

// Repeats pread until `bytes` are read or end of file. Stopping short at end of file still returns
// true, and `done` tells how far it got.
bool read_file_at(File file, void* buffer, size_t bytes, uint64_t offset, size_t& done) {
    done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < bytes) {
        const ssize_t n = pread(file, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed();
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_file_at(File file, const void* buffer, size_t bytes, uint64_t offset) {
    return transfer_all(file, static_cast<const char*>(buffer), bytes, offset);
}

bool seek_file(File file, int64_t offset, Origin origin, uint64_t& position) {
    const int whence = origin == Origin::begin ? SEEK_SET : origin == Origin::current ? SEEK_CUR : SEEK_END;
    const off_t p = lseek(file, static_cast<off_t>(offset), whence);
    if (p < 0) {
        return failed();
    }
    position = static_cast<uint64_t>(p);
    return true;
}

bool file_size(File file, uint64_t& size) {
    struct stat st {};
    if (fstat(file, &st) != 0) {
        return failed();
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool set_file_size(File file, uint64_t size) {
    return ftruncate(file, static_cast<off_t>(size)) == 0 || failed();
}

bool flush_file(File file) { return fsync(file) == 0 || failed(); }

// Calling fsync on the directory itself is what makes its entries, such as new or renamed files,
// durable.
bool flush_directory(const char16_t* system_path) {
    std::string posix;
    if (!to_posix_path(system_path, posix)) {
        return false;
    }
    const int fd = open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failed();
    }
    const bool synced = fsync(fd) == 0 || failed();
    close(fd);
    return synced;
}

// State kept between find_first, find_next and find_close. Because `directory` ends with '/',
// entry names can be appended to it directly.
struct Find {
    DIR* dir = nullptr;
    std::string directory;   // POSIX, ends with '/'
    std::string pattern;     // UTF-8, for fnmatch
};

namespace {

// Fills `data` with the next matching entry; false at the end.
bool next_match(Find& search, Find_data& data) {
    while (dirent* entry = readdir(search.dir)) {
        const std::string name = entry->d_name;
        // The match ignores case, and the "." and ".." entries never match.
        if (name == "." || name == ".." || fnmatch(search.pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) {
            continue;
        }
        struct stat st {};
        const std::string full = search.directory + name;
        // stat follows symbolic links; lstat is the fallback so that a dangling link is still
        // listed.
        if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) {
            continue;  // vanished meanwhile
        }
        data.attributes = attributes_of(st, name);
        data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        // The status-change time stands in for the creation time.
        data.creation_time = file_time_of(st.st_ctim);
        data.last_access_time = file_time_of(st.st_atim);
        data.last_write_time = file_time_of(st.st_mtim);
        data.name = utf16_of(name);
        return true;
    }
    return false;
}

}  // namespace

Find* find_first(const char16_t* pattern, Find_data& data) {
    std::string p;
    if (!posix(pattern, p)) {
        return nullptr;
    }
    const size_t slash = p.rfind('/');
    Find* search = new Find;
    // Example: "\dir\*.txt" gives directory "/dir/" and pattern "*.txt". A pattern with no slash
    // searches "./".
    search->directory = slash == std::string::npos ? "./" : p.substr(0, slash + 1);
    search->pattern = slash == std::string::npos ? p : p.substr(slash + 1);
    // "*.*" becomes "*" so that names without a dot also match.
    if (search->pattern == "*.*") {
        search->pattern = "*";
    }
    search->dir = opendir(search->directory.c_str());
    if (!search->dir || !next_match(*search, data)) {
        // The code is taken before find_close, whose closedir could change errno. No match gives
        // ENOENT; otherwise opendir's error is reported.
        const int code = search->dir ? ENOENT : errno;
        find_close(search);
        failed(code);
        return nullptr;
    }
    return search;
}

bool find_next(Find* search, Find_data& data) {
    if (!search) {
        return failed(EINVAL);
    }
    // At the end of the listing, the search stays open and the last error is ENOENT.
    return next_match(*search, data) || failed(ENOENT);
}

void find_close(Find* search) {
    if (search && search->dir) {
        closedir(search->dir);
    }
    // A null search is accepted.
    delete search;
}

}  // namespace wince
