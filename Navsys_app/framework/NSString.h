#pragma once
// CString: the application's text. UTF-8, one pointer wide, copy-on-write.
//
// The pointer addresses the first text byte of a block laid out as
//
//   offset  size  meaning
//   -16     4     reference count (bits 0-30; bit 31 marks a block that may
//                 not be shared and is never set)
//   -12     4     code points of the text
//    -8     4     capacity: bytes of the text area
//    -4     4     used bytes, terminating zero included (the empty text has 1)
//     0     used  the text and its zero; bytes up to capacity are zero when new
//
// Invariants: used <= capacity, text[used - 1] == 0, code points counts the
// lead bytes of the text. Every index, count and length counts code points;
// an index or count passed as a negative int acts as a very large one.
// A change is made in place only when the block is not shared and is large
// enough; otherwise the string gets a new block of exactly the needed size.
//
// Threads: the count is not interlocked, so a string and its copies are used
// by one thread at a time; strings that cross threads are copied under the
// lock of the place they lie in. The shared empty text is an exception: it is
// never counted nor freed, so any thread may copy it.

#include <cstdarg>
#include <cstdint>

namespace navsys {

template <class T>
class Container;

class CString {
public:
    static constexpr unsigned noLimit = 0xFFFFFFFFu;

    CString();
    // UTF-8 text; byteLimit counts the terminating zero and never splits a
    // character; a limit above the text's size leaves room for appends. A
    // null text, an invalid lead byte or a character cut short by the end
    // gives the empty string.
    CString(const char* text, unsigned byteLimit = noLimit);
    // UTF-16 text; byteLimit applies to the UTF-8 result. A lone surrogate or
    // U+FFFE/U+FFFF gives the empty string and an err log line.
    CString(const char16_t* text, unsigned byteLimit = noLimit);
    // One code point, encoded without checks; 0 gives the empty string.
    explicit CString(int codePoint);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& assign(const CString& other);
    CString& operator=(const char* text);
    CString& operator=(const char16_t* text);

    unsigned length() const;
    unsigned byteSize() const;
    bool isEmpty() const;
    const char* c_str() const { return m_text; }
    const char* end() const;
    // Code point at index, 0 when index is not below the length.
    unsigned at(int index) const;

    bool operator==(const CString& other) const;
    bool operator!=(const CString& other) const { return !(*this == other); }
    bool operator<(const CString& other) const;

    void clear();
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    void appendChar(int codePoint);
    // Inserts before the code point at index; nothing at or past the end or
    // when other shares this string's text.
    void insert(int index, const CString& other);
    // Code point 0 is ignored (the text cannot hold it).
    void setAt(int index, int codePoint);
    void remove(int from, int to);
    void truncate(int count);
    void removeFirst(int count);
    void keepRange(int from, int to);
    CString mid(int from) const;
    CString mid(int from, int count) const;
    void replace(int oldCodePoint, int newCodePoint);
    void trimRight(int codePoint);
    void trimLeft(int codePoint);
    // Appends the pieces between separators, empty ones included.
    void split(int separator, Container<CString>& pieces) const;

    int find(const CString& pattern, int start = 0) const;
    int findChar(int codePoint) const;
    int reverseFind(int codePoint) const;
    int reverseFind(int codePoint, int before) const;

    // Writes at most n UTF-16 units (a pair only whole) and a zero when fewer
    // than n were written; returns the units written.
    unsigned toWide(char16_t* buffer, unsigned n) const;
    void makeUpper();
    void makeLower();

    // printf into the string; output beyond 4095 bytes is cut at a character
    // boundary.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vformat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Wide printf (the C library's rules: %ls takes a wchar_t text) of a
    // UTF-16 format; output beyond 4095 units is cut.
    void formatW(const char16_t* format, ...);

private:
    struct Header;
    static char* emptyText();
    static char* newBlock(unsigned capacity);
    static Header* header(const char* text);
    void release();
    void adopt(char* text);
    unsigned byteOffset(unsigned index) const;
    void splice(unsigned at, unsigned removed, const char* bytes, unsigned inserted, int codePointDelta);
    void fromUtf8(const char* text, unsigned byteLimit);
    void fromUtf16(const char16_t* text, unsigned byteLimit);
    template <class Mapping>
    void mapCase(Mapping mapping);

    char* m_text;
};

CString operator+(const CString& left, const CString& right);

// Bytes of a code point's UTF-8 form: 1..4, 0 above U+10FFFF.
unsigned utf8EncodedLength(unsigned codePoint);
// Bytes announced by a lead byte: 1..4, 0 for a continuation byte or 0xF8-0xFF.
unsigned utf8SequenceLength(unsigned char leadByte);
// Position just after the first occurrence of codePoint in a zero-terminated
// text, decoding with validation; null when absent or after invalid UTF-8.
const char* utf8FindNext(const char* text, unsigned codePoint);
// Position of the last occurrence, stepping back from the end; null when absent.
const char* utf8FindLast(const char* text, unsigned codePoint);

}  // namespace navsys
