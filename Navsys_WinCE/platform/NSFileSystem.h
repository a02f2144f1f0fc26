#pragma once
// The platform side of files and directories: the application directory,
// absolute paths, existence and directory tests, directory creation, copy,
// move and delete, the temporary folder, file objects by path, and the
// directory search under CDirEnumerator (CDirListing / SDirFind).
//
// Paths are UTF-8 CString / CFilePath values in the system's form
// (backslashes; absolute ones begin with one); they become UTF-16 only at
// the platform call. Operations report failure by their result (false, an
// empty path, a closed file object) and log nothing.
//
// CFileSystem is a function-local singleton. Its one field, the application
// directory, is filled on first use without a lock: the program entry asks
// for it (or sets it) before other threads start.

#include "NSString.h"

#include <cstdint>

namespace navsys {

class CFile;
class CFilePath;

// One directory search: not started, then standing on an entry, then
// ended. Owned by whoever opened it; closeFind frees it.
struct SDirFind;

class CFileSystem {
public:
    static CFileSystem& instance();

    // The directory of the program file, without a trailing backslash.
    CFilePath getAppDirectory();
    void GetModuleDirectory(CFilePath& directory);
    // Replaces the cached directory; an empty path changes nothing.
    bool setAppDirectory(const CFilePath& directory);

    // "" -> app dir + "\"; "x" -> app dir + "\x"; "\x" unchanged.
    static void MakeAbsolute(CFilePath& path);
    // The path relative to `base` (CFilePath::makeRelative), or to the
    // application directory.
    static void MakeRelative(CFilePath& path, const CFilePath& base);
    static void MakeRelative(CFilePath& path);
    // Case-insensitive comparison of the UTF-16 forms: <0, 0, >0.
    static int comparePaths(const CFilePath& a, const CFilePath& b);
    // Keeps the text before the first ':'; empty when there is none.
    static void devicePart(CFilePath& path);
    static void normaliseSeparators(CString& path);
    static bool hasWildcards(const CString& path);
    // The platform has no drive letters: always false.
    static bool isDriveRoot(const CString& path);
    // Exactly two code points, the second ':'.
    static bool IsDriveName(const CString& path);

    static bool Exists(const CFilePath& path);
    // False for wildcards; trailing backslashes are ignored ("\" is kept).
    static bool IsDirectory(const CFilePath& path);
    // Makes the path absolute and creates that one directory.
    bool CreateDirectoryImpl(CFilePath path);
    static bool CreateDirectory(CFilePath path);
    // Deletes the file at the path as given (not made absolute).
    static bool Remove(const CFilePath& path);
    // Both made absolute; replaces an existing target.
    static bool Copy(CFilePath source, CFilePath target);
    // Both made absolute; fails when the target exists.
    static bool Move(CFilePath source, CFilePath target);
    // The temporary folder with a trailing backslash; empty on failure.
    static CFilePath getTempPath();
    static CFilePath GetTempPath();

    // Always a file object (the caller tests isOpen and deletes it, see
    // CFile::closeAndDelete); opened when the path is not empty. A relative
    // path is taken from the application directory.
    static CFile* OpenFile(const CFilePath& path, int mode);
    static CFile* OpenFile(const CString& path, int mode);
    static CFile* OpenFile(const char* path, int mode);

    // Directory search: a new search, not yet started.
    static SDirFind* openFind(const CFilePath& directory, bool directories);
    // Advances to the next entry ("." never appears); false when none is left.
    static bool findNext(SDirFind* search);
    // Ends the search and frees the state; nothing for null.
    static void closeFind(SDirFind* search);
    // The current entry: directory + name; 1 file or 2 directory, plus 8
    // read-only, plus 16 hidden; bytes; last-write time (UTC) as second,
    // minute, hour, day, month 1..12, year - 1900, then three zeros.
    static const CFilePath& findPath(const SDirFind* search);
    static int32_t findKind(const SDirFind* search);
    static uint64_t findSize(const SDirFind* search);
    static void findTime(const SDirFind* search, int32_t time[9]);

private:
    CFileSystem() = default;

    CString appDirectory_;
};

// The listing of one directory that a CDirEnumerator owns: the first next()
// starts the search, later ones continue it; deleting it ends the search.
class CDirListing {
public:
    // The directory as UTF-8 text; the flag is kept for the search.
    CDirListing(const char* directory, bool directories);
    ~CDirListing();
    CDirListing(const CDirListing&) = delete;
    CDirListing& operator=(const CDirListing&) = delete;
    CDirListing(CDirListing&&) = delete;
    CDirListing& operator=(CDirListing&&) = delete;

    // Moves to the next entry; false when the search cannot start or no
    // entry is left.
    bool next();
    // Of the current entry: full path with backslashes, and the kind flags.
    const CFilePath& path() const;
    int32_t kind() const;
    uint64_t size() const;

private:
    SDirFind* find_;
};

}  // namespace navsys
