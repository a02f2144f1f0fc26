/*
 * Maps CFileSystem's path, file and directory operations onto the platform calls. Paths are made
 * absolute against a cached application directory and converted to UTF-16 only at the call. A
 * directory search lives in a heap SDirFind. openFind creates it, the first findNext starts the
 * platform search with directory + "*.*", later calls continue it, and closeFind ends and frees
 * it. CDirListing wraps that cycle in a constructor, next() and a destructor.
 */
#include "NSFileSystem.h"

#include "NSFile.h"
#include "NSFilePath.h"
#include "navcore_strings.h"
#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <algorithm>

namespace navsys {

// Holds the search's settings, the platform search handle (null until started or after a failed
// start), and the current entry's path, kind flags, size and nine time fields.
struct SDirFind {
    CFilePath directory;
    bool directories = false;
    bool started = false;
    wince::Find* search = nullptr;
    CFilePath path;
    int32_t kind = 0;
    uint64_t size = 0;
    int32_t time[9] = {};
};

namespace {

std::u16string wide(const CString& path) { return utf8_to_utf16(path.c_str()); }

CFilePath pathOf(const std::u16string& text) { return CFilePath(CString(text.c_str())); }

// Without trailing backslashes; a path made only of them keeps one.
CFilePath withoutTrailingBackslashes(const CFilePath& path)
{
    // "\a\b\\" becomes "\a\b"; "\\" is emptied by the trim and restored to "\".
    CFilePath trimmed = path;
    trimmed.trimRight('\\');
    if (trimmed.isEmpty() && !path.isEmpty()) {
        trimmed = "\\";
    }
    return trimmed;
}

int32_t kindOf(uint32_t attributes)
{
    // Example: a read-only, hidden directory gives 2 + 8 + 16 = 26.
    int32_t kind = (attributes & wince::attribute_directory) ? 2 : 1;
    if (attributes & wince::attribute_readonly) {
        kind += 8;
    }
    if (attributes & wince::attribute_hidden) {
        kind += 16;
    }
    return kind;
}

void storeEntry(SDirFind& s, const wince::Find_data& data)
{
    s.path = s.directory;
    s.path.append(CString(data.name.c_str()));
    s.kind = kindOf(data.attributes);
    s.size = data.size;
    wince::System_time t{};
    wince::file_time_to_system_time(data.last_write_time, t);
    // The layout runs seconds first with the year offset by 1900 (2000 gives 100). The month is
    // kept 1..12, and the last three slots are zero.
    const int32_t fields[9] = {t.second, t.minute, t.hour, t.day, t.month, t.year - 1900, 0, 0, 0};
    std::copy(fields, fields + 9, s.time);
}

}  // namespace

CFileSystem& CFileSystem::instance()
{
    // Function-local static: built on first call, with C++11 thread-safe initialisation.
    static CFileSystem fileSystem;
    return fileSystem;
}

CFilePath CFileSystem::getAppDirectory()
{
    // Filled once from the program file's path with the file name removed; later calls return the
    // cached copy.
    if (appDirectory_.isEmpty()) {
        CFilePath module = pathOf(wince::module_file_name());
        module.removeFileName();
        appDirectory_ = module;
    }
    return CFilePath(appDirectory_);
}

void CFileSystem::GetModuleDirectory(CFilePath& directory) { directory = getAppDirectory(); }

bool CFileSystem::setAppDirectory(const CFilePath& directory)
{
    // An empty path is ignored, and the result is true in every case.
    if (!directory.isEmpty()) {
        appDirectory_ = directory;
    }
    return true;
}

void CFileSystem::MakeAbsolute(CFilePath& path)
{
    // A leading backslash marks the path as absolute. "maps" becomes app dir + "\maps", and ""
    // becomes app dir + "\".
    if (!path.isEmpty() && path.at(0) == '\\') {
        return;
    }
    CString absolute = instance().getAppDirectory();
    absolute += "\\";
    absolute += path;
    path = absolute;
}

void CFileSystem::MakeRelative(CFilePath& path, const CFilePath& base) { path.makeRelative(base); }

void CFileSystem::MakeRelative(CFilePath& path) { path.makeRelative(instance().getAppDirectory()); }

int CFileSystem::comparePaths(const CFilePath& a, const CFilePath& b)
{
    CString upperA = a;
    CString upperB = b;
    upperA.makeUpper();
    upperB.makeUpper();
    // Both paths are uppercased before conversion, so only case differs between equal paths.
    // u16string::compare gives the <0, 0, >0 result.
    return wide(upperA).compare(wide(upperB));
}

void CFileSystem::devicePart(CFilePath& path)
{
    // "SD:\x" keeps "SD"; a path without ':' becomes empty.
    const int colon = path.findChar(':');
    if (colon < 0) {
        path.clear();
    } else {
        path.truncate(colon);
    }
}

void CFileSystem::normaliseSeparators(CString& path) { path.replace('/', '\\'); }

bool CFileSystem::hasWildcards(const CString& path) { return path.findChar('*') >= 0 || path.findChar('?') >= 0; }

bool CFileSystem::isDriveRoot(const CString&) { return false; }

bool CFileSystem::IsDriveName(const CString& path) { return path.length() == 2 && path.at(1) == ':'; }

bool CFileSystem::Exists(const CFilePath& path)
{
    // An empty path answers false without asking the platform.
    return !path.isEmpty() && wince::file_attributes(wide(path).c_str()) != wince::invalid_attributes;
}

bool CFileSystem::IsDirectory(const CFilePath& path)
{
    // A pattern is never a directory, so the platform is not asked.
    if (hasWildcards(path)) {
        return false;
    }
    const uint32_t attributes = wince::file_attributes(wide(withoutTrailingBackslashes(path)).c_str());
    return attributes != wince::invalid_attributes && (attributes & wince::attribute_directory);
}

bool CFileSystem::CreateDirectoryImpl(CFilePath path)
{
    MakeAbsolute(path);
    return wince::create_directory(wide(withoutTrailingBackslashes(path)).c_str());
}

bool CFileSystem::CreateDirectory(CFilePath path) { return instance().CreateDirectoryImpl(path); }

// Unlike Copy and Move, the path is not made absolute first.
bool CFileSystem::Remove(const CFilePath& path) { return wince::delete_file(wide(path).c_str()); }

bool CFileSystem::Copy(CFilePath source, CFilePath target)
{
    MakeAbsolute(source);
    MakeAbsolute(target);
    // The false flag lets an existing target be overwritten.
    return wince::copy_file(wide(source).c_str(), wide(target).c_str(), false);
}

bool CFileSystem::Move(CFilePath source, CFilePath target)
{
    MakeAbsolute(source);
    MakeAbsolute(target);
    return wince::move_file(wide(source).c_str(), wide(target).c_str());
}

CFilePath CFileSystem::getTempPath() { return pathOf(wince::temp_path()); }

CFilePath CFileSystem::GetTempPath() { return getTempPath(); }

CFile* CFileSystem::OpenFile(const CFilePath& path, int mode)
{
    // The object is returned even when the path is empty or the open fails; the caller tests
    // isOpen and deletes it.
    CFileWinCE* file = new CFileWinCE;
    if (!path.isEmpty()) {
        CFilePath absolute = path;
        MakeAbsolute(absolute);
        file->open(absolute, mode);
    }
    return file;
}

CFile* CFileSystem::OpenFile(const CString& path, int mode) { return OpenFile(CFilePath(path), mode); }

CFile* CFileSystem::OpenFile(const char* path, int mode) { return OpenFile(CFilePath(path), mode); }

SDirFind* CFileSystem::openFind(const CFilePath& directory, bool directories)
{
    // No platform call here; the search starts on the first findNext.
    SDirFind* search = new SDirFind;
    search->directory = directory;
    search->directories = directories;
    return search;
}

bool CFileSystem::findNext(SDirFind* search)
{
    if (!search) {
        return false;
    }
    wince::Find_data data;
    bool found;
    // started is set before the attempt, so a failed start is not retried. Later calls see a null
    // handle and answer false.
    if (!search->started) {
        search->started = true;
        CFilePath pattern = search->directory;
        pattern.append(CString("*.*"));
        search->search = wince::find_first(wide(pattern).c_str(), data);
        found = search->search != nullptr;
    } else {
        found = search->search && wince::find_next(search->search, data);
    }
    if (found) {
        // The entry fields change only on success; after the end they keep the last entry.
        storeEntry(*search, data);
    }
    return found;
}

void CFileSystem::closeFind(SDirFind* search)
{
    if (search) {
        wince::find_close(search->search);
        delete search;
    }
}

// These accessors need a non-null search. Before the first successful findNext they give the
// defaults: empty path, 0 kind, 0 size, zero times.
const CFilePath& CFileSystem::findPath(const SDirFind* search) { return search->path; }
int32_t CFileSystem::findKind(const SDirFind* search) { return search->kind; }
uint64_t CFileSystem::findSize(const SDirFind* search) { return search->size; }

void CFileSystem::findTime(const SDirFind* search, int32_t time[9])
{
    std::copy(search->time, search->time + 9, time);
}

// Only records the directory and flag; the first next() starts the search.
CDirListing::CDirListing(const char* directory, bool directories)
    : find_(CFileSystem::openFind(CFilePath(directory), directories))
{
}

// Ends the platform search and frees the state, including a search that never started.
CDirListing::~CDirListing() { CFileSystem::closeFind(find_); }

bool CDirListing::next() { return CFileSystem::findNext(find_); }
const CFilePath& CDirListing::path() const { return CFileSystem::findPath(find_); }
int32_t CDirListing::kind() const { return CFileSystem::findKind(find_); }
uint64_t CDirListing::size() const { return CFileSystem::findSize(find_); }

}  // namespace navsys
