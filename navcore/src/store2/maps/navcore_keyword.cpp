/*
 * Prepares keyword text for matching: trims leading separators, lowercases, folds U+0451 to U+0435
 * and turns each run of separators into one tab. It also splits text into words at separators.
 * Text is walked code point by code point with the utf8 library, which throws on malformed UTF-8
 * everywhere except inside make_lower_string. Lowercasing uses a C.UTF-8 locale for non-ASCII text
 * and a plain A-Z mapping for ASCII.
 */
#include "navcore_keyword.h"

#include <locale.h>
#include <utf8.h>
#include <wctype.h>

#include <iterator>

namespace navcore {

namespace {

// The locale is created once, on first use; when the system lacks C.UTF-8, the code point comes
// back unchanged.
char32_t wide_lower(char32_t c) {
    static const locale_t utf8_ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return utf8_ctype ? char32_t(towlower_l(wint_t(c), utf8_ctype)) : c;
}

bool is_ascii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) & 0x80)
            return false;
    return true;
}

}  // namespace

// Whitespace, no-break space, U+2116 and the listed ASCII punctuation all separate words.
bool is_keyword_separator(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case '/': case '\\': case ',': case '.': case ':': case ';': case '-':
    case 0x2116: case '"': case '\'': case '?': case '(': case ')': case '#':
        return true;
    default:
        return false;
    }
}

// Only leading separators are removed; trailing ones stay. Text made only of separators gives an
// empty string.
std::string trim_keyword_separators(const char* begin, const char* end) {
    const char* it = begin;
    while (it != end) {
        const char* here = it;
        if (!is_keyword_separator(utf8::next(it, end)))
            return std::string(here, end);
    }
    return std::string();
}

// ASCII text maps only A-Z, byte by byte; any other text goes through the locale one code point at
// a time.
std::string make_lower_string(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    if (is_ascii(text)) {
        for (const char c : text)
            out.push_back(c >= 'A' && c <= 'Z' ? char(c + 0x20) : c);
        return out;
    }
    // Text up to a malformed sequence is kept and ended with U+FFFD.
    auto it = text.begin();
    try {
        while (it != text.end())
            utf8::append(wide_lower(utf8::next(it, text.end())), std::back_inserter(out));
    } catch (const utf8::exception&) {
        utf8::append(char32_t(0xFFFD), std::back_inserter(out));
    }
    return out;
}

// Each run of separators becomes one tab, and all other code points are copied, with U+0451
// written as U+0435. E.g. "a, b." gives "a\tb\t", because the tab for a trailing run stays.
std::string normalize_keyword_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool previous_separator = false;
    bool any_previous = false;
    for (auto it = text.begin(); it != text.end();) {
        const char32_t c = utf8::next(it, text.end());
        const bool separator = is_keyword_separator(c);
        if (separator) {
            if (!any_previous || !previous_separator)
                out.push_back('\t');
        } else {
            utf8::append(c == 0x451 ? char32_t(0x435) : c, std::back_inserter(out));
        }
        previous_separator = separator;
        any_previous = true;
    }
    return out;
}

// Trimming comes first, so a leading run of separators leaves no tab.
std::string normalize_keyword(const std::string& text) {
    const char* begin = text.data();
    return normalize_keyword_text(make_lower_string(trim_keyword_separators(begin, begin + text.size())));
}

// Moves it past the code points for which is_keyword_separator equals separators.
static const char* skip_while(const char* it, const char* end, bool separators) {
    while (it != end) {
        const char* here = it;
        if (is_keyword_separator(utf8::next(it, end)) != separators)
            return here;
    }
    return it;
}

// Calls word with the byte offset and length of each maximal run of non-separators; e.g. "(A-b)"
// gives (1, 1) and (3, 1).
void for_each_keyword_word(const std::string& text, const std::function<void(std::size_t, std::size_t)>& word) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* it = begin;
    while (it != end) {
        const char* start = skip_while(it, end, true);
        it = skip_while(start, end, false);
        if (it != start)
            word(std::size_t(start - begin), std::size_t(it - start));
    }
}

// Words are appended, so out keeps what it already held; each word is normalized on its own.
void split_keyword_words(const std::string& text, std::vector<std::string>& out) {
    for_each_keyword_word(text, [&](std::size_t offset, std::size_t length) {
        out.push_back(normalize_keyword(text.substr(offset, length)));
    });
}

}  // namespace navcore
