/*
 * Implements CString, shared UTF-8 text whose m_text points at characters placed right after a
 * 16-byte Header of reference count, code-point count, capacity and bytes used, terminator
 * included. Copies share one block through adopt and release, and default or cleared text points
 * at a static block that is never counted or freed. Every edit goes through splice, which works in
 * place only in an unshared block with room, and otherwise builds an exact new block before
 * dropping the old reference. UTF-8 and UTF-16 input is scanned first, and only whole characters
 * within a byte limit are kept. Case mapping and wide formatting go through UTF-16.
 */
#include "NSString.h"

#include "NSContainer.h"
#include "navcore_log.h"
#include "navcore_strings.h"

#include <utf8.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <locale.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace navsys {

// Sits directly before the text of every block; header() reaches it by stepping back headerSize
// bytes.
struct CString::Header {
    // Only the low 31 bits hold the count (see countMask); a block may be changed in place only
    // while they equal 1.
    std::int32_t refs;
    std::int32_t codePoints;
    // Bytes available after the header for text and terminator; splice grows the text in place up
    // to this size.
    std::int32_t capacity;
    // Bytes of text plus the terminating zero, so an empty block holds 1.
    std::int32_t used;
};
static_assert(sizeof(std::int32_t) * 4 == 16, "the block header is four 32-bit fields");

namespace {

// The top bit of Header::refs is ignored when release and splice test the count.
constexpr std::uint32_t countMask = 0x7FFFFFFF;
constexpr std::size_t headerSize = 16;
// Largest output of format and vformat in bytes, and of formatW in wide characters and UTF-16
// units, terminator included.
constexpr std::size_t formatBufferSize = 4096;
// mapCase uses a stack buffer up to this many UTF-16 units and the heap beyond.
constexpr std::size_t caseStackUnits = 256;

// The shared empty text: constant-initialised, never counted, never freed.
// Its count is fixed above 1 so no change is ever made in it in place.
struct EmptyBlock {
    std::int32_t fields[4];
    char text[16];
};
// codePoints 0 and used 1 make byteSize 1, and end() is the zero at text[0], so the readers work
// on empty text unchanged.
EmptyBlock s_emptyBlock = {{2, 0, 1, 1}, {0}};
static_assert(offsetof(EmptyBlock, text) == headerSize, "text follows the header");

// Finds a terminator inside a sequence, so a sequence cut short by the end of the string is caught
// before anything past its zero is read.
bool hasZeroWithin(const char* at, unsigned count) {
    for (unsigned i = 1; i < count; ++i)
        if (at[i] == '\0')
            return true;
    return false;
}

// Writes the UTF-8 form of a code point without range checks and returns the byte count; any value
// above 0xFFFF takes the four-byte form.
unsigned encodeUnchecked(std::uint32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    // Example: 0xE9 gives 0xC3 0xA9.
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint <= 0xFFFF) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | ((codePoint >> 18) & 0x07));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Result of walking a text the way construction does.
struct Scan {
    unsigned bytes = 0;
    unsigned codePoints = 0;
    // False after a bad lead byte or a cut sequence; construction then keeps the empty text.
    bool valid = true;
};

Scan scanUtf8(const char* text, unsigned byteLimit) {
    Scan scan;
    for (const char* at = text; *at != '\0';) {
        const unsigned length = utf8SequenceLength(static_cast<unsigned char>(*at));
        // Validity is checked before the limit, so a bad sequence that begins exactly at the cut
        // still rejects the whole text, while later ones are never read.
        if (length == 0 || hasZeroWithin(at, length)) {
            scan.valid = false;
            return scan;
        }
        // The >= keeps one byte free for the terminator: with byteLimit 4, "abcd" stops after
        // "abc" because 3 + 1 >= 4.
        if (scan.bytes + length >= byteLimit)
            break;
        scan.bytes += length;
        ++scan.codePoints;
        at += length;
    }
    return scan;
}

// Units of the UTF-16 text that fit the limit, with their UTF-8 size.
Scan scanUtf16(const char16_t* text, unsigned byteLimit, unsigned& units) {
    Scan scan;
    units = 0;
    // units reports how many UTF-16 units the kept characters use; a surrogate pair is taken or
    // left whole.
    while (text[units] != 0) {
        std::uint32_t codePoint = text[units];
        unsigned width = 1;
        // An unpaired surrogate counts as one unit of three bytes here; fromUtf16 then rejects it.
        if (isHighSurrogate(codePoint) && isLowSurrogate(text[units + 1])) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[units + 1] - 0xDC00);
            width = 2;
        }
        const unsigned length = utf8EncodedLength(codePoint);
        if (scan.bytes + length >= byteLimit)
            break;
        scan.bytes += length;
        ++scan.codePoints;
        units += width;
    }
    return scan;
}

// Lower- and upper-case mapping of UTF-16 units in the C.UTF-8 character
// tables; ASCII only where that locale is missing.
locale_t caseLocale() {
    // newlocale runs once, on the first call; a null result sends the callers to std::towupper and
    // std::towlower.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char16_t upperUnit(char16_t unit) {
    const locale_t locale = caseLocale();
    const wint_t mapped = locale != nullptr ? towupper_l(unit, locale) : std::towupper(unit);
    // A result outside the 16-bit range is refused and the unit is kept as it was.
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

char16_t lowerUnit(char16_t unit) {
    const locale_t locale = caseLocale();
    const wint_t mapped = locale != nullptr ? towlower_l(unit, locale) : std::towlower(unit);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

// Ends a text cut to `size` bytes before a character that the cut split.
void cutAtCharacterBoundary(char* text, std::size_t size) {
    std::size_t lead = size;
    // Steps back over trail bytes to the last lead byte before the cut.
    while (lead > 0 && utf8::internal::is_trail(static_cast<std::uint8_t>(text[lead - 1])))
        --lead;
    // If that lead needs more bytes than remain, it becomes the terminator. Example: size 4095, a
    // three-byte lead at 4093 and one trail at 4094 give lead 4094; 3 > 4095 - 4094 + 1 = 2, so
    // text[4093] is set to zero.
    if (lead > 0 && utf8SequenceLength(static_cast<unsigned char>(text[lead - 1])) > size - lead + 1)
        text[lead - 1] = '\0';
    text[size] = '\0';
}

void logConstructionFailure(const std::exception& error) {
    se_log_err("CString::CString(): std::exception (%s)", error.what());
}

}  // namespace

// ---- blocks -------------------------------------------------------------------

char* CString::emptyText() {
    return s_emptyBlock.text;
}

// Works for the static empty text too, whose header is the fields of s_emptyBlock.
CString::Header* CString::header(const char* text) {
    return reinterpret_cast<Header*>(const_cast<char*>(text) - headerSize);
}

char* CString::newBlock(unsigned capacity) {
    // ::operator new throws std::bad_alloc on failure, which the constructors catch.
    auto* raw = static_cast<char*>(::operator new(headerSize + capacity));
    // Zero-filling terminates the text and leaves codePoints at 0; callers set codePoints and used
    // themselves.
    std::memset(raw, 0, headerSize + capacity);
    char* text = raw + headerSize;
    Header* h = header(text);
    h->refs = 1;
    h->capacity = static_cast<std::int32_t>(capacity);
    h->used = 1;
    return text;
}

// Drops this string's reference and frees the block when its count bits reach 0; the static block
// is skipped. m_text is left unchanged, so every caller stores a new pointer afterwards.
void CString::release() {
    if (m_text == emptyText())
        return;
    Header* h = header(m_text);
    h->refs = static_cast<std::int32_t>(static_cast<std::uint32_t>(h->refs) - 1);
    if ((static_cast<std::uint32_t>(h->refs) & countMask) == 0)
        ::operator delete(reinterpret_cast<char*>(h));
}

// Shares a block by raising its count; the static block is never counted.
void CString::adopt(char* text) {
    if (text != emptyText())
        ++header(text)->refs;
    m_text = text;
}

// ---- construction ---------------------------------------------------------------

CString::CString() : m_text(emptyText()) {}

// Any std::exception, such as std::bad_alloc, is logged and leaves the empty text, because
// fromUtf8 sets m_text only after it succeeds.
CString::CString(const char* text, unsigned byteLimit) : m_text(emptyText()) {
    try {
        fromUtf8(text, byteLimit);
    } catch (const std::exception& error) {
        logConstructionFailure(error);
    }
}

// A lone surrogate makes fromUtf16 throw utf8::invalid_utf16, which ends here and leaves the text
// empty.
CString::CString(const char16_t* text, unsigned byteLimit) : m_text(emptyText()) {
    try {
        fromUtf16(text, byteLimit);
    } catch (const std::exception& error) {
        logConstructionFailure(error);
    }
}

CString::CString(int codePoint) : m_text(emptyText()) {
    // Code point 0 would end the text at once, so it yields the empty text.
    if (codePoint == 0)
        return;
    try {
        char bytes[4];
        const unsigned length = encodeUnchecked(static_cast<std::uint32_t>(codePoint), bytes);
        // The block is exactly the bytes plus the terminator, so a later append allocates again.
        char* text = newBlock(length + 1);
        std::memcpy(text, bytes, length);
        header(text)->codePoints = 1;
        header(text)->used = static_cast<std::int32_t>(length + 1);
        m_text = text;
    } catch (const std::exception& error) {
        logConstructionFailure(error);
    }
}

void CString::fromUtf8(const char* text, unsigned byteLimit) {
    if (text == nullptr)
        return;
    const Scan scan = scanUtf8(text, byteLimit);
    // Invalid input keeps the empty text. Empty input without a limit shares the static block, but
    // with a limit it still gets a block of byteLimit capacity to grow into.
    if (!scan.valid || (scan.bytes == 0 && byteLimit == noLimit))
        return;
    // Every kept sequence satisfies bytes + length < byteLimit, so with a limit the capacity is
    // byteLimit itself; "abcd" with limit 4 keeps 3 bytes in a 4-byte block.
    char* block = newBlock(byteLimit == noLimit ? scan.bytes + 1 : std::max(byteLimit, scan.bytes + 1));
    std::memcpy(block, text, scan.bytes);
    header(block)->codePoints = static_cast<std::int32_t>(scan.codePoints);
    header(block)->used = static_cast<std::int32_t>(scan.bytes + 1);
    m_text = block;
}

void CString::fromUtf16(const char16_t* text, unsigned byteLimit) {
    if (text == nullptr)
        return;
    unsigned units = 0;
    const Scan scan = scanUtf16(text, byteLimit, units);
    std::string utf8;
    utf8.reserve(scan.bytes);
    for (unsigned i = 0; i < units; ++i) {
        std::uint32_t codePoint = text[i];
        // The scan never ends units between the two halves of a pair, so every pair it kept is
        // joined here.
        if (isHighSurrogate(codePoint) && i + 1 < units && isLowSurrogate(text[i + 1])) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
            throw utf8::invalid_utf16(static_cast<std::uint16_t>(codePoint));
        }
        char bytes[4];
        utf8.append(bytes, navcore::utf::append(codePoint, bytes));
    }
    if (utf8.empty() && byteLimit == noLimit)
        return;
    char* block = newBlock(byteLimit == noLimit ? scan.bytes + 1 : std::max(byteLimit, scan.bytes + 1));
    std::memcpy(block, utf8.data(), utf8.size());
    header(block)->codePoints = static_cast<std::int32_t>(scan.codePoints);
    header(block)->used = static_cast<std::int32_t>(utf8.size() + 1);
    m_text = block;
}

CString::CString(const CString& other) : m_text(emptyText()) {
    // Shares the other block instead of copying its text.
    adopt(other.m_text);
}

CString::CString(CString&& other) noexcept : m_text(other.m_text) {
    // The moved-from string is left as valid empty text.
    other.m_text = emptyText();
}

CString::~CString() {
    release();
}

CString& CString::operator=(const CString& other) {
    return assign(other);
}

CString& CString::operator=(CString&& other) noexcept {
    // Apart from a self-move, the old reference is dropped and the block changes owner without any
    // change to its count.
    if (this != &other) {
        release();
        m_text = other.m_text;
        other.m_text = emptyText();
    }
    return *this;
}

CString& CString::assign(const CString& other) {
    // Strings already sharing one block, or both empty, need no change.
    if (m_text == other.m_text)
        return *this;
    char* text = other.m_text;
    release();
    adopt(text);
    return *this;
}

// A temporary is built and its block shared; the temporary's reference goes at the end of the
// statement.
CString& CString::operator=(const char* text) {
    return assign(CString(text));
}

CString& CString::operator=(const char16_t* text) {
    return assign(CString(text));
}

// ---- access ---------------------------------------------------------------------

unsigned CString::length() const {
    return static_cast<unsigned>(header(m_text)->codePoints);
}

unsigned CString::byteSize() const {
    return static_cast<unsigned>(header(m_text)->used);
}

// A block made with a byte limit but no characters counts as empty too.
bool CString::isEmpty() const {
    return header(m_text)->codePoints == 0;
}

const char* CString::end() const {
    // Points at the terminator, the end bound passed to the decoding helpers.
    return m_text + byteSize() - 1;
}

// Steps over lead-byte lengths from the start, at least one byte per step so a stray trail byte
// cannot stall the walk; an index past the end gives the terminator's offset. Example: "aé" (61 C3
// A9, byteSize 4) gives 3 for index 2 and also for 5.
unsigned CString::byteOffset(unsigned index) const {
    const unsigned last = byteSize() - 1;
    unsigned offset = 0;
    for (unsigned i = 0; i < index && offset < last; ++i)
        offset += std::max(1u, utf8SequenceLength(static_cast<unsigned char>(m_text[offset])));
    return std::min(offset, last);
}

unsigned CString::at(int index) const {
    // A negative index becomes a large unsigned value and returns 0 like any index past the end.
    const auto i = static_cast<unsigned>(index);
    if (i >= length())
        return 0;
    const char* it = m_text + byteOffset(i);
    return navcore::utf::next(it, end());
}

bool CString::operator==(const CString& other) const {
    // Sharing one block means equal; otherwise the sizes, terminator included, and then every byte
    // must match.
    return m_text == other.m_text ||
           (byteSize() == other.byteSize() && std::memcmp(m_text, other.m_text, byteSize()) == 0);
}

bool CString::operator<(const CString& other) const {
    // One byte past the shorter text is its terminator, which sorts below any other byte, so a
    // prefix comes first: "ab" < "abc" since 0 < 'c'. Bytewise UTF-8 order matches code-point
    // order.
    const unsigned common = std::min(byteSize(), other.byteSize());
    const int order = std::memcmp(m_text, other.m_text, common);
    if (order != 0)
        return order < 0;
    return length() < other.length();
}

// ---- changes --------------------------------------------------------------------

// Replaces `removed` bytes at byte offset `at` by `inserted` bytes, in place
// when the block is unshared and large enough, else in a new exact block.
// `bytes` may point into this string's own text.
void CString::splice(unsigned at, unsigned removed, const char* bytes, unsigned inserted, int codePointDelta) {
    Header* h = header(m_text);
    const unsigned used = byteSize();
    // Sizes count the terminator, and tail is everything after the removed range, terminator
    // included. Example: "abc" (used 4) with at 1, removed 1, inserted 2 gives newUsed 5 and tail
    // 2.
    const unsigned newUsed = used - removed + inserted;
    const unsigned tail = used - at - removed;
    const int newCodePoints = h->codePoints + codePointDelta;
    // Only a sole owner may write in place; the static block always leads to a new block.
    const bool unshared = m_text != emptyText() && (static_cast<std::uint32_t>(h->refs) & countMask) == 1;
    if (unshared && newUsed <= static_cast<unsigned>(h->capacity)) {
        // The tail moves first so the inserted bytes land in the freed gap; memmove allows
        // overlapping ranges.
        std::memmove(m_text + at + inserted, m_text + at + removed, tail);
        std::memmove(m_text + at, bytes, inserted);
        // Bytes freed by shrinking are zeroed, so the block past used stays zero as newBlock left
        // it.
        if (newUsed < used)
            std::memset(m_text + newUsed, 0, used - newUsed);
        h->used = static_cast<std::int32_t>(newUsed);
        h->codePoints = newCodePoints;
        return;
    }
    char* block = newBlock(newUsed);
    std::memcpy(block, m_text, at);
    std::memcpy(block + at, bytes, inserted);
    std::memcpy(block + at + inserted, m_text + at + removed, tail);
    header(block)->used = static_cast<std::int32_t>(newUsed);
    header(block)->codePoints = newCodePoints;
    // The old reference is dropped only after the copies, so bytes taken from the old block are
    // still readable.
    release();
    m_text = block;
}

// Returns to the shared static block and gives up any reserved capacity.
void CString::clear() {
    if (isEmpty())
        return;
    release();
    m_text = emptyText();
}

CString& CString::operator+=(const CString& other) {
    if (other.isEmpty())
        return *this;
    const CString keep(other);  // appending to itself must survive a new block
    // Inserts at the terminator's offset without the other's terminator, so this string's own zero
    // stays as the tail.
    splice(byteSize() - 1, 0, keep.m_text, keep.byteSize() - 1, static_cast<int>(keep.length()));
    return *this;
}

CString& CString::operator+=(const char* text) {
    // A temporary is built first, so invalid UTF-8 appends nothing.
    return *this += CString(text);
}

// Code point 0 builds empty text and appends nothing.
void CString::appendChar(int codePoint) {
    *this += CString(codePoint);
}

CString operator+(const CString& left, const CString& right) {
    // result first shares left's block, so unless right is empty the append builds a new block and
    // left is untouched.
    CString result(left);
    result += right;
    return result;
}

void CString::insert(int index, const CString& other) {
    const auto i = static_cast<unsigned>(index);
    // Only indexes of existing characters are accepted, so this cannot append at the end; a string
    // sharing this block is ignored.
    if (i >= length() || m_text == other.m_text)
        return;
    splice(byteOffset(i), 0, other.m_text, other.byteSize() - 1, static_cast<int>(other.length()));
}

void CString::setAt(int index, int codePoint) {
    const auto i = static_cast<unsigned>(index);
    // Code point 0 is refused because it would cut the text.
    if (i >= length() || codePoint == 0)
        return;
    char bytes[4];
    const unsigned newLength = encodeUnchecked(static_cast<std::uint32_t>(codePoint), bytes);
    const unsigned at = byteOffset(i);
    const unsigned oldLength = utf8SequenceLength(static_cast<unsigned char>(m_text[at]));
    if (oldLength != newLength) {
        const char* it = m_text + at;
        navcore::utf::next(it, end());
    }
    // The character count is unchanged and only the bytes differ: 'a' to 0xE9 replaces one byte by
    // two.
    splice(at, oldLength, bytes, newLength, 0);
}

// Removes the characters from index from up to, but not including, to; to is capped at the length,
// and an empty or reversed range does nothing. Example: remove(1, 3) on "abcd" leaves "ad".
void CString::remove(int from, int to) {
    const unsigned first = static_cast<unsigned>(from);
    const unsigned last = std::min(static_cast<unsigned>(to), length());
    if (first >= last)
        return;
    const unsigned begin = byteOffset(first);
    const unsigned finish = byteOffset(last);
    splice(begin, finish - begin, nullptr, 0, -static_cast<int>(last - first));
}

void CString::truncate(int count) {
    remove(count, static_cast<int>(length()));
}

void CString::removeFirst(int count) {
    remove(0, count);
}

void CString::keepRange(int from, int to) {
    // Cutting the end first keeps to in the original numbering: "abcdef" with 1, 4 becomes "abcd"
    // and then "bcd".
    truncate(to);
    removeFirst(from);
}

CString CString::mid(int from) const {
    if (static_cast<unsigned>(from) >= length())
        return CString();
    // The copy shares this block, so its edits build a new one and this string stays unchanged.
    CString copy(*this);
    copy.removeFirst(from);
    return copy;
}

CString CString::mid(int from, int count) const {
    CString copy(*this);
    // Example: "abcdef".mid(2, 3) truncates to "abcde" and drops two characters, giving "cde".
    copy.truncate(static_cast<int>(static_cast<unsigned>(from) + static_cast<unsigned>(count)));
    copy.removeFirst(from);
    return copy;
}

// Rebuilds the whole text even when nothing matches; the byte limit passed to the constructor is
// at least the old size and always one past the new bytes, so every character of the result is
// kept.
void CString::replace(int oldCodePoint, int newCodePoint) {
    std::string result;
    result.reserve(byteSize());
    const char* it = m_text;
    const char* stop = end();
    while (it != stop) {
        std::uint32_t codePoint = navcore::utf::next(it, stop);
        if (codePoint == static_cast<std::uint32_t>(oldCodePoint))
            codePoint = static_cast<std::uint32_t>(newCodePoint);
        char bytes[4];
        result.append(bytes, navcore::utf::append(codePoint, bytes));
    }
    *this = CString(result.c_str(), std::max<unsigned>(byteSize(), static_cast<unsigned>(result.size()) + 1));
}

void CString::trimRight(int codePoint) {
    const unsigned count = length();
    const char* it = end();
    unsigned steps = 0;
    // The walk stops one character short of the start, so at least one character remains. Example:
    // "a  " with ' ' counts 2 steps and truncates to "a", while "   " keeps one space.
    while (steps + 1 < count && navcore::utf::prior(it, m_text) == static_cast<std::uint32_t>(codePoint))
        ++steps;
    if (steps > 0)
        truncate(static_cast<int>(count - steps));
}

void CString::trimLeft(int codePoint) {
    const unsigned count = length();
    const char* it = m_text;
    const char* stop = end();
    unsigned steps = 0;
    // Same rule from the front: a text made only of codePoint keeps one of them.
    while (steps + 1 < count && navcore::utf::next(it, stop) == static_cast<std::uint32_t>(codePoint))
        ++steps;
    if (steps > 0)
        removeFirst(static_cast<int>(steps));
}

void CString::split(int separator, Container<CString>& pieces) const {
    // Empty text gives no pieces at all, not one empty piece.
    if (isEmpty())
        return;
    const char* piece = m_text;
    for (;;) {
        // after points just past the separator, or is null when none remains or the rest cannot be
        // decoded; the rest then becomes the last piece.
        const char* after = utf8FindNext(piece, static_cast<unsigned>(separator));
        if (after == nullptr)
            break;
        // The limit stops the scan before the separator whatever its width. Example: "a,b" gives
        // after at 'b', limit 2 and the piece "a", then "b". Adjacent separators or a trailing one
        // yield empty pieces.
        pieces.add(CString(piece, static_cast<unsigned>(after - piece)));
        piece = after;
    }
    pieces.add(CString(piece));
}

// ---- searches -------------------------------------------------------------------

int CString::find(const CString& pattern, int start) const {
    const auto first = static_cast<unsigned>(start);
    const unsigned count = length();
    // Rejects an empty pattern and a start at or past the end.
    if (pattern.isEmpty() || first >= count || first > count - pattern.length())
        return -1;
    const char* text = m_text + byteOffset(first);
    const std::size_t textSize = static_cast<std::size_t>(end() - text);
    const std::size_t m = pattern.byteSize() - 1;
    if (textSize == 0)
        return -1;
    // Bytes are matched with the Knuth–Morris–Pratt method; border[i] is the length of the longest
    // proper border of the first i pattern bytes, and border[0] is -1.
    std::vector<std::int32_t> border(m + 1);  // failure table, rebuilt per call
    border[0] = -1;
    for (std::size_t i = 0; i < m; ++i) {
        std::int32_t j = border[i];
        while (j >= 0 && pattern.m_text[j] != pattern.m_text[i])
            j = border[static_cast<std::size_t>(j)];
        border[i + 1] = j + 1;
    }
    std::int32_t matched = 0;
    // matched counts the pattern bytes matched so far; a mismatch falls back along border without
    // rereading text bytes.
    for (std::size_t i = 0; i < textSize; ++i) {
        while (matched >= 0 && pattern.m_text[matched] != text[i])
            matched = border[static_cast<std::size_t>(matched)];
        ++matched;
        if (static_cast<std::size_t>(matched) != m)
            continue;
        // The first full match is turned into a character index by decoding from the search start
        // up to it. Example: "aéb" searched for "b" from 0 matches at byte 3, and decoding 'a' and
        // 'é' gives 2.
        const char* matchAt = text + i + 1 - m;
        int index = start;
        try {
            for (const char* it = text; it != matchAt; ++index)
                navcore::utf::next(it, matchAt);
        } catch (const utf8::exception&) {
            // A match that decoding cannot reach gives -1.
            return -1;
        }
        return index;
    }
    return -1;
}

int CString::findChar(int codePoint) const {
    // Code point 0 makes an empty pattern, so the result is -1.
    return find(CString(codePoint), 0);
}

int CString::reverseFind(int codePoint) const {
    return reverseFind(codePoint, static_cast<int>(length()));
}

int CString::reverseFind(int codePoint, int before) const {
    // A before of -1 gives -1; larger values are capped at the length.
    if (static_cast<unsigned>(before) == 0xFFFFFFFFu || isEmpty())
        return -1;
    // Returns the highest index below before that holds codePoint: "abab" searched for 'b' with
    // before 4 returns 3.
    unsigned index = std::min(static_cast<unsigned>(before), length());
    const char* it = m_text + byteOffset(index);
    while (index > 0) {
        --index;
        if (navcore::utf::prior(it, m_text) == static_cast<std::uint32_t>(codePoint))
            return static_cast<int>(index);
    }
    return -1;
}

// ---- conversions ----------------------------------------------------------------

unsigned CString::toWide(char16_t* buffer, unsigned n) const {
    // Stops before a character that does not fit, so no pair is ever split; the terminator is
    // written only when room remains, and the returned count excludes it.
    unsigned written = 0;
    const char* it = m_text;
    const char* stop = end();
    while (it != stop) {
        const std::uint32_t codePoint = navcore::utf::next(it, stop);
        if (codePoint > 0xFFFF) {
            if (written + 2 > n)
                break;
            // 0xD7C0 is 0xD800 minus (0x10000 >> 10), so subtracting 0x10000 is folded in.
            // Example: 0x1F600 gives 0xD83D and 0xDE00.
            buffer[written++] = static_cast<char16_t>(0xD7C0 + (codePoint >> 10));
            buffer[written++] = static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
        } else {
            if (written + 1 > n)
                break;
            buffer[written++] = static_cast<char16_t>(codePoint);
        }
    }
    if (written < n)
        buffer[written] = 0;
    return written;
}

template <class Mapping>
void CString::mapCase(Mapping mapping) {
    // Each character takes at most two UTF-16 units, plus one for the terminator.
    const std::size_t units = 2 * static_cast<std::size_t>(length()) + 1;
    char16_t stackBuffer[caseStackUnits];
    std::unique_ptr<char16_t[]> heapBuffer;
    char16_t* buffer = stackBuffer;
    if (units > caseStackUnits) {
        heapBuffer.reset(new char16_t[units]);
        buffer = heapBuffer.get();
    }
    const char* stop = end();
    // Everything from the first undecodable byte on becomes a single U+FFFD.
    const char* invalid = navcore::utf::find_invalid(m_text, stop);
    char16_t* out = utf8::unchecked::utf8to16(static_cast<const char*>(m_text), invalid, buffer);
    if (invalid != stop)
        *out++ = 0xFFFD;
    *out = 0;
    // Units are mapped one at a time, so each surrogate half reaches the mapping alone; the UTF-16
    // constructor then rebuilds the text.
    for (char16_t* unit = buffer; unit != out; ++unit)
        *unit = mapping(*unit);
    *this = CString(buffer);
}

void CString::makeUpper() {
    mapCase(upperUnit);
}

void CString::makeLower() {
    mapCase(lowerUnit);
}

void CString::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat(format, args);
    va_end(args);
}

void CString::vformat(const char* format, va_list args) {
    char buffer[formatBufferSize];
    // A negative result gives empty text. Output that does not fit leaves the first 4095 bytes,
    // which are cut back to a character boundary.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        buffer[0] = '\0';
    else if (static_cast<std::size_t>(written) >= sizeof buffer)
        cutAtCharacterBoundary(buffer, sizeof buffer - 1);
    *this = CString(buffer);
}

void CString::formatW(const char16_t* format, ...) {
    // Each char16_t unit is widened on its own, so surrogate pairs in the format are not joined.
    std::wstring wideFormat;
    for (const char16_t* unit = format; *unit != 0; ++unit)
        wideFormat.push_back(static_cast<wchar_t>(*unit));
    wchar_t buffer[formatBufferSize];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(buffer, formatBufferSize, wideFormat.c_str(), args);
    va_end(args);
    // Forces a terminator whatever vswprintf left in the buffer.
    buffer[formatBufferSize - 1] = L'\0';
    // A negative result with text in the buffer keeps that text; only an empty buffer gives empty
    // output.
    if (written < 0 && buffer[0] == L'\0') {
        *this = CString();
        return;
    }
    std::u16string utf16;
    for (const wchar_t* it = buffer; *it != L'\0'; ++it) {
        const auto codePoint = static_cast<std::uint32_t>(*it);
        const std::size_t width = codePoint > 0xFFFF ? 2 : 1;
        // Stops before a character that would pass 4095 units, never splitting a pair; values
        // above 0xFFFF use the same pair arithmetic as toWide.
        if (utf16.size() + width > formatBufferSize - 1)
            break;
        if (width == 2) {
            utf16.push_back(static_cast<char16_t>(0xD7C0 + (codePoint >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(codePoint));
        }
    }
    *this = CString(utf16.c_str());
}

// ---- UTF-8 helpers ----------------------------------------------------------------

unsigned utf8EncodedLength(unsigned codePoint) {
    // Surrogate values get 3, and anything above 0x10FFFF gets 0.
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint <= 0xFFFF)
        return 3;
    return codePoint <= 0x10FFFF ? 4 : 0;
}

// Returns 0 for a trail byte or any byte from 0xF8 up.
unsigned utf8SequenceLength(unsigned char leadByte) {
    if (leadByte < 0x80)
        return 1;
    if ((leadByte & 0xE0) == 0xC0)
        return 2;
    if ((leadByte & 0xF0) == 0xE0)
        return 3;
    if ((leadByte & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Returns the position just after the first codePoint, not its start; null when it is absent or
// decoding fails.
const char* utf8FindNext(const char* text, unsigned codePoint) {
    const char* stop = text + std::strlen(text);
    try {
        for (const char* it = text; it != stop;)
            if (navcore::utf::next(it, stop) == codePoint)
                return it;
    } catch (const utf8::exception&) {
        return nullptr;
    }
    return nullptr;
}

// Walks back one character at a time and compares encoded bytes, so it returns the start of the
// last match and never decodes.
const char* utf8FindLast(const char* text, unsigned codePoint) {
    char wanted[4];
    const unsigned wantedLength = encodeUnchecked(codePoint, wanted);
    const char* it = text + std::strlen(text);
    while (it != text) {
        const char* next = it;
        do {
            --it;
        } while (it != text && utf8::internal::is_trail(static_cast<std::uint8_t>(*it)));
        if (static_cast<unsigned>(next - it) == wantedLength && std::memcmp(it, wanted, wantedLength) == 0)
            return it;
    }
    return nullptr;
}

}  // namespace navsys
