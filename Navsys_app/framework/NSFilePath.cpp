/*
 * Implements the path operations of CFilePath and the filtered directory walk of CDirEnumerator.
 * Every CFilePath constructor, assignment and join ends in toBackslashes, so the '/'-free form
 * holds after each change. The splitting operations find separators and dots with byte scans that
 * return character indexes, then cut with mid, truncate and removeFirst. CDirEnumerator::open
 * resets its state, builds the upper-case mask list and opens a listing, and next moves to the
 * next entry that matches() accepts.
 */
#include "NSFilePath.h"

#include "NSFileSystem.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace navsys {

namespace {

// Code-point indexes of an ASCII character, found by bytes: in UTF-8 an
// ASCII byte is always that character, so no decoding (and no failure on
// broken text) is needed.
int lastIndexOf(const CString& text, char wanted) {
    int found = -1;
    int index = 0;
    // The index grows by one per UTF-8 sequence; a byte whose sequence length is 0 is stepped over
    // alone and counts as one, so the scan always advances and ends at the terminator.
    for (const char* at = text.c_str(); *at != '\0'; ++index) {
        if (*at == wanted)
            found = index;
        const unsigned length = utf8SequenceLength(static_cast<unsigned char>(*at));
        at += length == 0 ? 1 : length;
    }
    // -1 when the character never occurs, as for empty text.
    return found;
}

int firstIndexOf(const CString& text, char wanted) {
    int index = 0;
    for (const char* at = text.c_str(); *at != '\0'; ++index) {
        // Unlike lastIndexOf, the scan stops at the first hit.
        if (*at == wanted)
            return index;
        const unsigned length = utf8SequenceLength(static_cast<unsigned char>(*at));
        at += length == 0 ? 1 : length;
    }
    return -1;
}

bool endsWithBackslash(const CString& text) {
    return !text.isEmpty() && text.end()[-1] == '\\';
}

bool beginsWithBackslash(const CString& text) {
    // Empty text yields its terminator here, so the answer is false.
    return text.c_str()[0] == '\\';
}

}  // namespace

// ---- CFilePath ------------------------------------------------------------------

CFilePath::CFilePath(const char* text) : CString(text) {
    toBackslashes();
}

CFilePath::CFilePath(const char16_t* text) : CString(text) {
    toBackslashes();
}

CFilePath::CFilePath(const CString& text) : CString(text) {
    toBackslashes();
}

CFilePath& CFilePath::operator=(const char* text) {
    CString::operator=(text);
    toBackslashes();
    return *this;
}

CFilePath& CFilePath::operator=(const CString& text) {
    CString::operator=(text);
    toBackslashes();
    return *this;
}

// Byte by byte: in broken text a '/' may sit inside what the string counts
// as one character, and it must not reach the platform as a separator. A
// text without '/' stays shared; otherwise this path gets its own copy.
void CFilePath::toBackslashes() {
    if (std::strchr(c_str(), '/') == nullptr)
        return;
    std::string text(c_str());
    std::replace(text.begin(), text.end(), '/', '\\');
    CString::operator=(CString(text.c_str()));
}

CFilePath CFilePath::fileName() const {
    // Example: \maps\city.dat has its last backslash at 5 and yields city.dat.
    const int slash = lastIndexOf(*this, '\\');
    if (slash < 0)
        return *this;
    return CFilePath(mid(slash + 1));
}

void CFilePath::removeFileName() {
    const int slash = lastIndexOf(*this, '\\');
    // Example: \maps\city.dat becomes \maps, and \city.dat becomes empty because its backslash is
    // at 0.
    if (slash < 0)
        clear();
    else
        truncate(slash);
}

CFilePath CFilePath::directory() const {
    CFilePath copy(*this);
    copy.removeFileName();
    return copy;
}

void CFilePath::setFileName(const CString& name) {
    const int slash = lastIndexOf(*this, '\\');
    // Without a backslash the whole path is the file name, so name replaces it.
    if (slash < 0) {
        *this = name;
        return;
    }
    truncate(slash);
    // An empty name leaves the directory with its trailing backslash cut: \maps\city.dat becomes
    // \maps.
    if (name.isEmpty())
        return;
    if (!beginsWithBackslash(name))
        appendChar('\\');
    CString::operator+=(name);
    // The added name may carry '/', so the path is converted again.
    toBackslashes();
}

void CFilePath::append(const CString& part) {
    if (part.isEmpty())
        return;
    if (isEmpty()) {
        *this = part;
        return;
    }
    if (!endsWithBackslash(*this) && !beginsWithBackslash(part))
        appendChar('\\');
    CString::operator+=(part);
    toBackslashes();
}

CString CFilePath::extension() const {
    const int dot = lastIndexOf(*this, '.');
    // A dot before the last backslash belongs to a folder: in \v1.2\readme the dot at 2 lies
    // before the backslash at 4, so there is no extension.
    if (dot < 0 || lastIndexOf(*this, '\\') > dot)
        return CString();
    return mid(dot + 1);
}

void CFilePath::removeExtension() {
    const int dot = lastIndexOf(*this, '.');
    // Same test as extension(): only a dot in the last component is cut, together with the dot
    // itself.
    if (dot >= 0 && lastIndexOf(*this, '\\') < dot)
        truncate(dot);
}

void CFilePath::addExtension(const CString& extension) {
    if (extension.isEmpty())
        return;
    // The dot is always added, so the extension is passed without one: city plus dat gives
    // city.dat.
    appendChar('.');
    CString::operator+=(extension);
    toBackslashes();
}

void CFilePath::setExtension(const CString& extension) {
    removeExtension();
    addExtension(extension);
}

void CFilePath::makeRelative(CFilePath base) {
    // A relative base names a folder below the application directory, so it
    // is made absolute before it is tested.
    const bool driveName = CFileSystem::IsDriveName(base);
    CFileSystem::MakeAbsolute(base);
    // A base naming a file, or nothing that exists, is cut to its folder; a drive name is kept
    // whole.
    if (!driveName && !CFileSystem::IsDirectory(base))
        base.removeFileName();
    CFileSystem::MakeAbsolute(*this);
    // At least one component is dropped from both, for absolute paths the empty text before the
    // leading backslash; shared components then go while they match. Example: base \a\b and path
    // \a\c\d.txt leave b and c\d.txt.
    do {
        dropFirstComponent();
        base.dropFirstComponent();
    } while (!base.isEmpty() && firstComponent(*this) == firstComponent(base));
    while (!base.isEmpty()) {
        CFilePath climbed("..");
        climbed.append(*this);
        *this = climbed;
        base.dropFirstComponent();
    }
}

CFilePath CFilePath::firstComponent(CFilePath path) {
    // Example: maps\city.dat gives maps; \maps gives empty.
    const int slash = firstIndexOf(path, '\\');
    if (slash >= 0)
        path.truncate(slash);
    return path;
}

void CFilePath::dropFirstComponent() {
    const int slash = firstIndexOf(*this, '\\');
    // The count runs through the backslash: maps\city.dat drops 5 characters and keeps city.dat.
    if (slash < 0)
        clear();
    else
        removeFirst(slash + 1);
}

// ---- CDirEnumerator ---------------------------------------------------------------

CDirEnumerator::CDirEnumerator(const CFilePath& directory, const CString& maskText, bool filesOnly) {
    open(directory, maskText, filesOnly);
}

CDirEnumerator::~CDirEnumerator() = default;

void CDirEnumerator::open(const CFilePath& directory, const CString& maskText, bool filesOnly) {
    // Everything from an earlier walk is dropped first, so open can be called again on the same
    // enumerator.
    m_listing.reset();
    m_hasCurrent = false;
    m_filesOnly = filesOnly;
    m_directory = directory;
    CFileSystem::MakeAbsolute(m_directory);
    m_masks.clear();
    // No masks means every file passes; masks are stored upper-case because matches() compares
    // them with the upper-cased extension.
    if (!maskText.isEmpty() && !(maskText == CString("*"))) {
        CString upper(maskText);
        upper.makeUpper();
        upper.split('|', m_masks);
    }
    m_listing.reset(new CDirListing(m_directory.c_str(), !filesOnly));
    // Moves onto the first entry that passes the filter, so hasCurrent tells at once whether there
    // is any.
    next();
}

void CDirEnumerator::next() {
    if (!m_listing) {
        m_hasCurrent = false;
        return;
    }
    // Entries the filter refuses are skipped; when the listing runs out, the loop leaves
    // m_hasCurrent false.
    for (m_hasCurrent = m_listing->next(); m_hasCurrent; m_hasCurrent = m_listing->next()) {
        m_currentPath = m_listing->path();
        m_kind = m_listing->kind();
        if (matches())
            return;
    }
}

bool CDirEnumerator::matches() const {
    // Directories ignore the masks and pass just when directories are wanted.
    if ((m_kind & kindDirectory) != 0)
        return !m_filesOnly;
    if (m_masks.isEmpty())
        return true;
    CString extension = m_currentPath.extension();
    extension.makeUpper();
    // With masks MP3 and an empty piece, song.mp3 and song both pass, as their upper-cased
    // extensions are MP3 and empty.
    for (int i = 0; i < m_masks.size(); ++i)
        if (*m_masks.at(i) == extension)
            return true;
    return false;
}

}  // namespace navsys
