#pragma once
// The file interface of the application (CFile) and its platform
// implementation (CFileWinCE).
//
// States: closed (no handle, isOpen false) <-> open (valid handle, isOpen
// true); a failed open leaves the object closed and usable for another open.
// Operations on a closed file fail (-1 / false). A file object is used by
// one thread at a time.

#include "NSString.h"

#include <cstdint>

namespace navsys {

class CFile {
public:
    // Open mode flags. Creation: the first of 16, 32, 64 that is set decides;
    // none of them opens an existing file.
    static constexpr int modeRead = 1;
    static constexpr int modeWrite = 2;
    static constexpr int modeHiddenSystem = 4;  // no such attributes on Linux: ignored
    static constexpr int modeCreateNew = 16;    // fails when the file exists
    static constexpr int modeCreateAlways = 32; // truncates an existing file
    static constexpr int modeOpenAlways = 64;   // creates a missing file

    CFile() : open_(false) {}
    virtual ~CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&&) = delete;
    CFile& operator=(CFile&&) = delete;

    // path: UTF-8 in the system's form. True when the file is open after the
    // call (an already open file stays as it is).
    virtual bool open(const CString& path, int flags) = 0;
    virtual void close() = 0;
    // Bytes transferred (0 at the end of the file), or -1.
    virtual int read(void* buffer, int bytes) = 0;
    virtual int write(const void* buffer, int bytes) = 0;
    // The offset counts 0 .. 2^32 - 1 from the origin (never backwards); the
    // low 32 bits of the new position.
    virtual uint32_t seek32(uint32_t offset, int origin);
    // Low 32 bits of the size.
    virtual uint32_t size32();
    // origin 0 begin, 1 current, else end. The new position, or -1.
    virtual int64_t seek64(int64_t offset, int origin) = 0;
    virtual int64_t size64() = 0;
    // Writes buffered data through to the device; this version has none to write.
    virtual bool flush() { return false; }

    bool isOpen() const { return open_; }
    // Closes an open file and deletes it; nothing for null.
    static void closeAndDelete(CFile* file);

protected:
    bool open_;
};

class CFileWinCE : public CFile {
public:
    CFileWinCE();
    // Closes a file its owner left open, so no handle outlives the object.
    ~CFileWinCE() override;

    bool open(const CString& path, int flags) override;
    void close() override;
    int read(void* buffer, int bytes) override;
    int write(const void* buffer, int bytes) override;
    int64_t seek64(int64_t offset, int origin) override;
    int64_t size64() override;
    bool flush() override;

    // The platform error of the last failed operation, 0 before any.
    int32_t lastError() const { return lastError_; }

private:
    int32_t failed();

    int handle_;
    int32_t lastError_;
};

}  // namespace navsys
