/*
 * Wraps a platform file handle behind the CFile interface. Paths are turned from UTF-8 into UTF-16
 * only when opening. Each failing operation logs a warning and stores the platform error through
 * failed(), and returns -1 or false. open_ follows whether handle_ is valid, so isOpen() and
 * close() stay consistent with the handle.
 */
#include "NSFile.h"

#include "navcore_log.h"
#include "navcore_strings.h"
#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <cerrno>

namespace navsys {
namespace {

// Longest path handed to the platform, in UTF-16 units with the terminator.
constexpr size_t maxPathUnits = 2048;

// When several creation bits are set, the first match wins: flags 48 (16 | 32) give create_new.
wince::Creation creationOf(int flags)
{
    if (flags & CFile::modeCreateNew) {
        return wince::Creation::create_new;
    }
    if (flags & CFile::modeCreateAlways) {
        return wince::Creation::create_always;
    }
    if (flags & CFile::modeOpenAlways) {
        return wince::Creation::open_always;
    }
    return wince::Creation::open_existing;
}

// Keeps only the low 32 bits of the pointer, so it fits the %x in the log messages.
unsigned addressText(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The offset is unsigned, so it can never move backwards. A -1 failure from seek64 comes back as
// 0xFFFFFFFF.
uint32_t CFile::seek32(uint32_t offset, int origin) { return static_cast<uint32_t>(seek64(offset, origin)); }

// A failed size64 (-1) likewise becomes 0xFFFFFFFF.
uint32_t CFile::size32() { return static_cast<uint32_t>(size64()); }

void CFile::closeAndDelete(CFile* file)
{
    if (!file) {
        return;
    }
    if (file->isOpen()) {
        file->close();
    }
    delete file;
}

CFileWinCE::CFileWinCE() : handle_(wince::invalid_file), lastError_(0) {}

CFileWinCE::~CFileWinCE()
{
    if (handle_ != wince::invalid_file) {
        wince::close_file(handle_);
    }
}

// Reads the platform error once, stores it for lastError() and returns it for the log line. It
// runs while the log call's arguments are evaluated, before the logging itself executes.
int32_t CFileWinCE::failed()
{
    lastError_ = static_cast<int32_t>(wince::last_error());
    return lastError_;
}

bool CFileWinCE::open(const CString& path, int flags)
{
    // An already open file is not reopened; the call simply reports true.
    if (handle_ == wince::invalid_file) {
        const std::u16string wide = utf8_to_utf16(path.c_str());
        // A path that is too long never reaches the platform. Setting the error here lets failed()
        // report it like any platform failure.
        if (wide.size() >= maxPathUnits) {
            wince::set_last_error(ENAMETOOLONG);
        } else {
            // With neither modeRead nor modeWrite set, the access mask is 0.
            const uint32_t access = (flags & modeRead ? wince::access_read : 0) |
                                    (flags & modeWrite ? wince::access_write : 0);
            handle_ = wince::create_file(wide.c_str(), access, creationOf(flags), wince::attribute_normal);
        }
        if (handle_ == wince::invalid_file) {
            se_log_warn("CFileWinCE::open(%s, %x): failed (%d)", path.c_str(), static_cast<unsigned>(flags), failed());
        }
    }
    open_ = handle_ != wince::invalid_file;
    return open_;
}

void CFileWinCE::close()
{
    if (handle_ != wince::invalid_file) {
        wince::close_file(handle_);
    }
    // Reset even when already closed, so close() can be called any number of times.
    handle_ = wince::invalid_file;
    open_ = false;
}

int CFileWinCE::read(void* buffer, int bytes)
{
    uint32_t done = 0;
    // A negative count is rejected before the cast, where it would turn into a huge unsigned
    // length. EINVAL is stored so failed() reports it.
    if (bytes < 0 || !wince::read_file(handle_, buffer, static_cast<uint32_t>(bytes), done)) {
        if (bytes < 0) {
            wince::set_last_error(EINVAL);
        }
        se_log_warn("CFileWinCE::read(%x, %d): failed (%d)", addressText(buffer), bytes, failed());
        return -1;
    }
    return static_cast<int>(done);
}

int CFileWinCE::write(const void* buffer, int bytes)
{
    uint32_t done = 0;
    if (bytes < 0 || !wince::write_file(handle_, buffer, static_cast<uint32_t>(bytes), done)) {
        if (bytes < 0) {
            wince::set_last_error(EINVAL);
        }
        se_log_warn("CFileWinCE::write(%x, %d): failed (%d)", addressText(buffer), bytes, failed());
        return -1;
    }
    return static_cast<int>(done);
}

int64_t CFileWinCE::seek64(int64_t offset, int origin)
{
    // Any origin other than 0 or 1 counts from the end.
    const wince::Origin from = origin == 0 ? wince::Origin::begin
                               : origin == 1 ? wince::Origin::current
                                             : wince::Origin::end;
    uint64_t position = 0;
    if (!wince::seek_file(handle_, offset, from, position)) {
        // Only the low 32 bits of the offset appear in the log line.
        se_log_warn("CFileWinCE::seek(%d, %d): failed (%d)", static_cast<int>(static_cast<uint32_t>(offset)), origin,
                    failed());
        return -1;
    }
    return static_cast<int64_t>(position);
}

int64_t CFileWinCE::size64()
{
    uint64_t size = 0;
    if (!wince::file_size(handle_, size)) {
        se_log_warn("CFileWinCE::size(): failed (%d)", failed());
        return -1;
    }
    return static_cast<int64_t>(size);
}

// A closed file answers false without a platform call.
bool CFileWinCE::flush() { return handle_ != wince::invalid_file && wince::flush_file(handle_); }

}  // namespace navsys
