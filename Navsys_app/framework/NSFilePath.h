#pragma once
// CFilePath: a CString in the system's path form. Invariant: it never holds
// '/'; every construction, assignment and join turns '/' into a backslash.
// Absolute paths begin with a backslash. Path operations never fail: on a
// path without separator or dot they answer with the whole path, the empty
// text or an unchanged path.
//
// CDirEnumerator: walks one directory, reporting the entries that pass its
// filter. States: no listing (nothing current) -> listing open, standing on a
// matching entry -> listing exhausted (nothing current). Used by one thread.

#include "NSContainer.h"
#include "NSString.h"

#include <cstdint>
#include <memory>

namespace navsys {

class CDirListing;

class CFilePath : public CString {
public:
    CFilePath() = default;
    CFilePath(const char* text);
    CFilePath(const char16_t* text);
    CFilePath(const CString& text);
    CFilePath(const CFilePath& other) = default;
    CFilePath(CFilePath&& other) noexcept = default;
    ~CFilePath() = default;
    CFilePath& operator=(const CFilePath& other) = default;
    CFilePath& operator=(CFilePath&& other) noexcept = default;
    CFilePath& operator=(const char* text);
    CFilePath& operator=(const CString& text);

    void toBackslashes();

    // The part after the last backslash; the whole path when it has none.
    CFilePath fileName() const;
    // Cuts at the last backslash (which goes too); no backslash: empty.
    void removeFileName();
    CFilePath directory() const;
    void setFileName(const CString& name);
    // Joins with exactly the backslashes the two sides bring, adding one
    // when neither has it; an empty part changes nothing.
    void append(const CString& part);

    // Text after the last '.' not followed by a backslash; else empty.
    CString extension() const;
    void removeExtension();
    void addExtension(const CString& extension);
    void setExtension(const CString& extension);

    // Relative to the base directory (a base that is not an existing
    // directory or drive name loses its file name first); both are made
    // absolute first. "..\" steps climb out of the base.
    void makeRelative(CFilePath base);
    // Text before the first backslash; empty when the path begins with one.
    static CFilePath firstComponent(CFilePath path);
    // Removes up to and including the first backslash; none: empty.
    void dropFirstComponent();
};

class CDirEnumerator {
public:
    static constexpr int32_t kindFile = 1;
    static constexpr int32_t kindDirectory = 2;
    static constexpr int32_t kindReadOnly = 8;
    static constexpr int32_t kindHidden = 0x10;

    // maskText: '|'-separated extensions compared without regard to case
    // ("mp3|ogg"; an empty piece matches files without extension); "*" or
    // empty lists every file. Directories are listed unless filesOnly.
    CDirEnumerator(const CFilePath& directory, const CString& maskText, bool filesOnly);
    ~CDirEnumerator();
    CDirEnumerator(const CDirEnumerator&) = delete;
    CDirEnumerator& operator=(const CDirEnumerator&) = delete;
    CDirEnumerator(CDirEnumerator&&) = delete;
    CDirEnumerator& operator=(CDirEnumerator&&) = delete;

    void open(const CFilePath& directory, const CString& maskText, bool filesOnly);
    void next();
    bool hasCurrent() const { return m_hasCurrent; }
    const CFilePath& currentPath() const { return m_currentPath; }
    CFilePath currentName() const { return m_currentPath.fileName(); }
    bool isDirectory() const { return (m_kind & kindDirectory) != 0; }
    bool isHidden() const { return (m_kind & kindHidden) != 0; }
    // The filter for the current entry.
    bool matches() const;

private:
    bool m_hasCurrent = false;
    bool m_filesOnly = false;
    CFilePath m_directory;
    Container<CString> m_masks;
    std::unique_ptr<CDirListing> m_listing;
    CFilePath m_currentPath;
    int32_t m_kind = 0;
};

}  // namespace navsys
