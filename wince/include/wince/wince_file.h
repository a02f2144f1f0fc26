#pragma once
// Files and directories of the Windows CE stand-in on POSIX calls.
//
// Paths arrive in the system's own form: UTF-16, backslash separators, an
// absolute path begins with a backslash. "\home\me\nav\maps\a.db" is the
// Linux file "/home/me/nav/maps/a.db"; a relative path stays relative to the
// working directory. Failures return false / invalid_file / null and store
// the platform error (errno) as the thread's last error.
//
// Attributes on Linux: directory from the file type; read-only when the
// owner may not write; hidden when the name begins with '.'. Hidden and
// system cannot be given to a file, only read-only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace wince {

// ---- paths ----------------------------------------------------------------

// False (EILSEQ) for text that is not valid UTF-16.
bool to_posix_path(const char16_t* system_path, std::string& posix_path);
std::u16string to_system_path(const std::string& posix_path);

// The program file ("\usr\lib\navsys\navsys"); empty when unknown.
std::u16string module_file_name();
// The temporary folder with a trailing backslash ($TMPDIR, else "\tmp\").
std::u16string temp_path();

// ---- attributes and whole-file operations ------------------------------------

constexpr uint32_t attribute_readonly = 0x01;
constexpr uint32_t attribute_hidden = 0x02;
constexpr uint32_t attribute_system = 0x04;
constexpr uint32_t attribute_directory = 0x10;
constexpr uint32_t attribute_archive = 0x20;
constexpr uint32_t attribute_normal = 0x80;
constexpr uint32_t invalid_attributes = 0xFFFFFFFFu;

uint32_t file_attributes(const char16_t* path);
// Only attribute_readonly has an effect (write permission off or on).
bool set_file_attributes(const char16_t* path, uint32_t attributes);

bool create_directory(const char16_t* path);     // the last component only
bool remove_directory(const char16_t* path);     // an empty one
bool delete_file(const char16_t* path);
bool copy_file(const char16_t* source, const char16_t* target, bool fail_if_exists);
// Moves or renames a file or directory; fails (EEXIST) when the target exists.
bool move_file(const char16_t* source, const char16_t* target);
// Renames a file over an existing target in one step (the target is
// either the old or the new file, never missing); same file system only.
bool replace_file(const char16_t* source, const char16_t* target);
bool disk_free_space(const char16_t* path, uint64_t& free_to_caller, uint64_t& total, uint64_t& total_free);

// ---- open files -------------------------------------------------------------------

using File = int;
constexpr File invalid_file = -1;

constexpr uint32_t access_read = 1;
constexpr uint32_t access_write = 2;

enum class Creation {
    create_new,          // fails when it exists
    create_always,       // truncates an existing file
    open_existing,       // fails when it is missing
    open_always,         // creates a missing file
    truncate_existing,   // fails when it is missing
};

// `attributes`: attribute_readonly makes a new file read-only; others are ignored.
File create_file(const char16_t* path, uint32_t access, Creation creation, uint32_t attributes);
bool close_file(File file);

// One read or write at the file position; `done` is what was transferred
// (0 at the end of the file).
bool read_file(File file, void* buffer, uint32_t bytes, uint32_t& done);
bool write_file(File file, const void* buffer, uint32_t bytes, uint32_t& done);
// Positioned transfers that leave the file position alone. A read stops
// early only at the end of the file; a write writes everything or fails.
bool read_file_at(File file, void* buffer, size_t bytes, uint64_t offset, size_t& done);
bool write_file_at(File file, const void* buffer, size_t bytes, uint64_t offset);

enum class Origin { begin, current, end };
bool seek_file(File file, int64_t offset, Origin origin, uint64_t& position);
bool file_size(File file, uint64_t& size);
bool set_file_size(File file, uint64_t size);
// Writes the file's data through to the device (fsync).
bool flush_file(File file);
// Writes a directory's entries through to the device, so that a file just
// created or removed in it stays so after a power loss.
bool flush_directory(const char16_t* system_path);

// ---- directory search ------------------------------------------------------------

struct Find_data {
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t creation_time = 0;      // file times (wince_kernel.h), UTC
    uint64_t last_access_time = 0;
    uint64_t last_write_time = 0;
    std::u16string name;             // the entry's name without its directory
};

// `pattern` is a directory and a name pattern ("\maps\*.db", "\maps\*.*"),
// matched without regard to case; "*.*" matches every name. "." and ".." are
// never returned. Null (ENOENT) when nothing matches or the directory is
// missing; else the first entry is in `data`.
struct Find;
Find* find_first(const char16_t* pattern, Find_data& data);
bool find_next(Find* search, Find_data& data);
void find_close(Find* search);

}  // namespace wince
