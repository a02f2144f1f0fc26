// UTF-8 checks, code-page conversions (through iconv), wildcard matching,
// natural order and Base64.

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "navcore_strings.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// The code page that stands for the platform's ANSI code page.
constexpr unsigned ansi_code_page = 1252;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Picked by the host byte order, so iconv's UTF-16 bytes have the same layout as char16_t. They
// can be copied straight into a std::u16string, and read straight from one.
constexpr const char* utf16_charset = "UTF-16LE";
#else
constexpr const char* utf16_charset = "UTF-16BE";
#endif

// Maps a code page to an iconv charset name. The UTF-8 code page gives "UTF-8", the ANSI code page
// gives "CP1252", and any other number n gives "CP" plus n, e.g. 866 gives "CP866".
std::string iconv_name(unsigned code_page) {
    if (code_page == code_page_utf8)
        return "UTF-8";
    return "CP" + std::to_string(code_page == code_page_ansi ? ansi_code_page : code_page);
}

// One iconv descriptor for the life of a conversion.
class Converter {
public:
    // If iconv_open fails, the descriptor holds (iconv_t)-1. Callers check ok() before run(), and
    // the destructor closes only a descriptor that opened.
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    // Copy and move are deleted, so the one object that opened the descriptor is the one that
    // closes it.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter(Converter&&) = delete;
    Converter& operator=(Converter&&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts [in, in + in_bytes) into out. On a sequence that cannot be
    // converted, `skip` says how many input bytes to drop and the replacement
    // (in the target charset) is written instead.
    template <class Skip>
    void run(const char* in, std::size_t in_bytes, std::string& out,
             const std::string& replacement, Skip skip) {
        // iconv takes a non-const char**. src and left track how much input has been consumed so
        // far.
        char* src = const_cast<char*>(in);
        std::size_t left = in_bytes;
        // The buffer is sized from the input. If iconv still runs out of room, it reports E2BIG,
        // the part already converted is appended, and the loop calls iconv again on an emptied
        // buffer.
        std::vector<char> buffer(4 * in_bytes + 16);
        while (left > 0) {
            char* dst = buffer.data();
            std::size_t room = buffer.size();
            // Whatever iconv wrote is appended before its result is looked at, so converted output
            // is kept on every outcome.
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer.data(), dst);
            // Success leaves left at zero and ends the loop, and E2BIG only needs a fresh buffer.
            // Any other error, such as an invalid or incomplete sequence, falls through to the
            // replacement.
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            out += replacement;
            // The skip is capped at the bytes left, so a sequence cut off at the end cannot move
            // src past the input. E.g. a skip of 4 with 2 bytes left drops 2.
            const std::size_t dropped = std::min(left, skip(src, left));
            src += dropped;
            left -= dropped;
        }
    }

private:
    iconv_t cd_;
};

// Bytes to drop after a UTF-16 unit that iconv rejected. It is 4 for a high surrogate (D800-DBFF)
// followed by a low one (DC00-DFFF), so such a pair becomes a single replacement; every other unit
// gives 2.
std::size_t skip_utf16_unit(const char* at, std::size_t left) {
    char16_t first;
    std::memcpy(&first, at, sizeof first);
    if (first >= 0xD800 && first <= 0xDBFF && left >= 4) {
        char16_t second;
        std::memcpy(&second, at + 2, sizeof second);
        if (second >= 0xDC00 && second <= 0xDFFF)
            return 4;
    }
    return 2;
}

// Folds only ASCII 'A'-'Z'; every other byte, UTF-8 bytes included, compares exactly.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// '?' matches any single character except '.' and the end of the text. Other pattern characters
// match themselves, ignoring ASCII case when Fold is set.
template <bool Fold>
bool chars_match(char pattern, char text) {
    if (pattern == '?')
        return text != '.' && text != '\0';
    return Fold ? fold_ascii(pattern) == fold_ascii(text) : pattern == text;
}

// The pattern is matched piece by piece, a piece being the characters between '*'s. Each piece is
// tried at the current text position and, if a '*' precedes it, at each later position until it
// fits; the first fit is kept. A pattern of exactly "*" returns true at once.
template <bool Fold>
bool wildcard(const char* text, const char* pattern) {
    if (std::strcmp(pattern, "*") == 0)
        return true;
    const char* p = pattern;
    const char* t = text;
    for (;;) {
        bool star = false;
        while (*p == '*') {
            ++p;
            star = true;
        }
        // i walks the current piece against the text from t. p and t move forward only when a
        // piece has fully matched up to the next '*', or when the text start shifts by one.
        std::size_t i = 0;
        for (;;) {
            const char pc = p[i];
            if (pc == '*') {
                p += i;
                t += i;
                break;
            }
            // At the end of the pattern, the match succeeds only if the text ends here too. After
            // a '*', the last piece is retried one position further right. E.g. "a*c" against
            // "abcc": "c" first fits the middle 'c' but the text goes on; the retry ends with the
            // text and succeeds.
            if (pc == '\0') {
                if (t[i] == '\0')
                    return true;
                if (!star)
                    return false;
                ++t;
                i = 0;
                continue;
            }
            if (chars_match<Fold>(pc, t[i])) {
                ++i;
                continue;
            }
            // On a mismatch, a piece with no '*' before it had to fit right here. With a '*', it
            // is retried one character further on, until the text runs out.
            if (t[i] == '\0' || !star)
                return false;
            ++t;
            i = 0;
        }
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digit runs that start with '0' compare as fractions.
int compare_left(const char* a, const char* b) {
    // Stops at the first differing digit, so "012" vs "02" gives -1, as 0.12 sorts before 0.2. A
    // run that ends first is smaller.
    for (;; ++a, ++b) {
        const bool da = is_digit(*a);
        const bool db = is_digit(*b);
        if (!da && !db)
            return 0;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (*a != *b)
            return *a < *b ? -1 : +1;
    }
}

// Other digit runs compare as whole numbers.
int compare_right(const char* a, const char* b) {
    // Run length decides first: the longer run is larger. Only runs of equal length fall back to
    // the first differing digit. E.g. "9" vs "10" records +1 for 9 > 1, but "9" ends first, so -1
    // is returned; "25" vs "31" returns the recorded -1.
    int first_difference = 0;
    for (;; ++a, ++b) {
        const bool da = is_digit(*a);
        const bool db = is_digit(*b);
        if (!da && !db)
            return first_difference;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (first_difference == 0 && *a != *b)
            first_difference = *a < *b ? -1 : +1;
    }
}

// Spaces are skipped on both sides, and digit runs are compared by value through the helpers.
// Other characters compare as unsigned bytes. When a digit run compares equal, the loop goes on
// character by character, so "a10b" vs "a10c" is decided by 'b' and 'c'.
template <bool Fold>
int natural(const char* a, const char* b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (a[i] == ' ')
            ++i;
        while (b[j] == ' ')
            ++j;
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[j]);
        if (is_digit(ca) && is_digit(cb)) {
            // A leading zero on either side switches to the fractional comparison, so "x01" vs
            // "x1" compares '0' with '1' and gives -1.
            const int r = ca == '0' || cb == '0' ? compare_left(a + i, b + j)
                                                 : compare_right(a + i, b + j);
            if (r != 0)
                return r;
        }
        // Both strings ended together once spaces were skipped, so they are equal; e.g. "a b" and
        // "ab" give 0.
        if (ca == 0 && cb == 0)
            return 0;
        // With Fold, letters compare as upper case, so they sort before '_' and the other
        // characters that lie between 'Z' and 'a'.
        if (Fold) {
            ca = static_cast<unsigned char>(std::toupper(ca));
            cb = static_cast<unsigned char>(std::toupper(cb));
        }
        if (ca != cb)
            return ca < cb ? -1 : +1;
        ++i;
        ++j;
    }
}

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the character's value in the standard alphabet (0-63), or -1 for anything else, which ends
// decoding.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Calls put(byte) for every decoded byte, up to the first character outside
// the alphabet (the pad character included).
template <class Put>
void base64_decode_each(const std::string& text, Put put) {
    // bits collects up to four 6-bit values (24 bits). Each full quartet yields three bytes, high
    // byte first.
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = base64_value(c);
        if (v < 0)
            break;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            put(static_cast<char>(bits >> 16));
            put(static_cast<char>(bits >> 8));
            put(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Handles a partial group left at the stop. Two characters (12 bits) give one byte, with a
    // shift of 6*2-8 = 4. Three characters (18 bits) give that byte with a shift of 10, plus a
    // second byte from bits >> 2, the char cast keeping the low 8 bits. A single stray character
    // yields nothing.
    if (count >= 2)
        put(static_cast<char>(bits >> (6 * count - 8)));
    if (count == 3)
        put(static_cast<char>(bits >> 2));
}

}  // namespace

// Returns the text unchanged when utf::find_invalid returns the end. Otherwise it logs a warning
// and returns only the part before the returned position, dropping everything from there on.
std::string sanitize_utf8(const std::string& text) {
    const char* begin = text.data();
    const char* bad = utf::find_invalid(begin, begin + text.size());
    if (bad == begin + text.size())
        return text;
    std::string prefix(begin, bad);
    se_log_warn("sanitize_utf8(): '%s' has invalid byte sequence at index %d", prefix.c_str(),
                static_cast<int>(bad - begin));
    return prefix;
}

// Empty and the four listed UTF-8 spellings map to the UTF-8 code page. A name starting with "cp"
// in either case yields the number formed by the digits right after it: "CP1251" gives 1251,
// "cp866x" gives 866, and "cpx" gives 0. Other names reach the assertion.
unsigned charset_code_page(const std::string& name) {
    if (name.empty() || name == "utf8" || name == "UTF8" || name == "utf-8" || name == "UTF-8")
        return code_page_utf8;
    if (name.size() >= 3 && (name[0] == 'c' || name[0] == 'C') && (name[1] == 'p' || name[1] == 'P')) {
        unsigned value = 0;
        for (std::size_t i = 2; i < name.size() && is_digit(name[i]); ++i)
            value = value * 10 + static_cast<unsigned>(name[i] - '0');
        return value;
    }
    navcore_assert(false, "false", __FILE__, __LINE__);
    return 0;
}

// This overload returns UTF-8 input as it is, unchecked; other code pages go through UTF-16.
std::string charset_to_utf8(const std::string& text, const std::string& charset) {
    const unsigned cp = charset_code_page(charset);
    if (cp == code_page_utf8)
        return text;
    return utf16_to_utf8(code_page_to_utf16(cp, text.data(), text.data() + text.size()));
}

// Null text or a null charset counts as empty, and an empty charset means UTF-8. Unlike the
// std::string overload, UTF-8 input here is cut at its first invalid sequence by sanitize_utf8.
std::string charset_to_utf8(const char* text, const char* charset) {
    const std::string source = text ? text : "";
    const unsigned cp = charset_code_page(charset ? charset : "");
    if (cp == code_page_utf8)
        return sanitize_utf8(source);
    return utf16_to_utf8(code_page_to_utf16(cp, source.data(), source.data() + source.size()));
}

std::string utf8_to_charset(const std::string& text, const std::string& charset) {
    const unsigned cp = charset_code_page(charset);
    if (cp == code_page_utf8)
        return text;
    // For non-UTF-8 targets, the text goes from UTF-8 to UTF-16 and then to the code page.
    const std::u16string wide = utf8_to_utf16(text);
    return utf16_to_code_page(cp, wide.data(), wide.data() + wide.size());
}

std::string utf8_to_charset(const char* text, const char* charset) {
    return utf8_to_charset(std::string(text ? text : ""), std::string(charset ? charset : ""));
}

std::u16string code_page_to_utf16(unsigned code_page, const char* begin, const char* end) {
    // Empty input returns without opening a converter. Each input byte iconv rejects becomes
    // U+FFFD and is skipped on its own; a failed iconv_open throws.
    if (begin == end)
        return std::u16string();
    Converter converter(utf16_charset, iconv_name(code_page));
    if (!converter.ok())
        throw E_string_charset_conversion_error();
    // The replacement is written as the raw bytes of a char16_t, which matches the byte order of
    // utf16_charset.
    const char16_t replacement = 0xFFFD;
    std::string bytes;
    converter.run(begin, static_cast<std::size_t>(end - begin), bytes,
                  std::string(reinterpret_cast<const char*>(&replacement), sizeof replacement),
                  [](const char*, std::size_t) { return std::size_t{1}; });
    // bytes holds native-order UTF-16 at two bytes per unit, so it is copied straight in. The
    // division leaves out any odd trailing byte.
    std::u16string result(bytes.size() / 2, u'\0');
    std::memcpy(&result[0], bytes.data(), result.size() * 2);
    return result;
}

std::string utf16_to_code_page(unsigned code_page, const char16_t* begin, const char16_t* end) {
    if (begin == end)
        return std::string();
    // Both converters are opened up front. If the requested code page has no iconv converter, the
    // ANSI one (CP1252) is used, and the call throws only if that also fails. Rejected input
    // becomes "?", with a surrogate pair counting as one.
    Converter requested(iconv_name(code_page), utf16_charset);
    Converter ansi(iconv_name(code_page_ansi), utf16_charset);
    Converter& converter = requested.ok() ? requested : ansi;
    if (!converter.ok())
        throw E_string_charset_conversion_error();
    std::string result;
    converter.run(reinterpret_cast<const char*>(begin),
                  static_cast<std::size_t>(end - begin) * sizeof(char16_t), result, "?",
                  skip_utf16_unit);
    return result;
}

// The default wildcard_match ignores ASCII case; wildcard_match_case compares exactly.
bool wildcard_match(const char* text, const char* pattern) { return wildcard<true>(text, pattern); }

bool wildcard_match_case(const char* text, const char* pattern) {
    return wildcard<false>(text, pattern);
}

int natural_compare(const char* a, const char* b) { return natural<false>(a, b); }

int natural_compare_nocase(const char* a, const char* b) { return natural<true>(a, b); }

// Builds on the case-sensitive natural_compare, for use as a sort predicate.
bool natural_less(const std::string& a, const std::string& b) {
    return natural_compare(a.c_str(), b.c_str()) < 0;
}

// Every 3 input bytes give 4 characters. A final group of n bytes (1 or 2) gives n + 1 characters
// and is padded with '=' to 4, e.g. the single byte 0x4D gives "TQ==". The reserve uses this
// rounded-up size.
std::string base64_encode(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, count - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? base64_alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// Decodes up to the first character outside the alphabet; '=' padding, whitespace or a line break
// all end it.
std::string base64_decode_to_string(const std::string& text) {
    std::string out;
    base64_decode_each(text, [&out](char byte) { out += byte; });
    return out;
}

// The assertion is checked before every byte, so decoded data longer than buf_len stops the loop
// before any byte is written past the buffer.
void base64_decode(const std::string& text, void* buffer, std::size_t buf_len) {
    char* const start = static_cast<char*>(buffer);
    char* p = start;
    base64_decode_each(text, [&](char byte) {
        navcore_assert(p != start + buf_len, "p != buffer + buf_len", __FILE__, __LINE__);
        *p++ = byte;
    });
}

}  // namespace navcore
