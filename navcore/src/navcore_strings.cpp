/*
 * Formats printf-style text into std::string and converts between UTF-8 and UTF-16 in both
 * directions on top of the utf8 library. The navcore::utf helpers wrap that library and also
 * reject the code points U+FFFE and U+FFFF. Both converters go through them, so bad input of
 * either kind throws the library's exceptions instead of being replaced.
 */
#include "navcore_strings.h"

#include <utf8.h>

#include <cstdio>
#include <iterator>
#include <memory>

namespace {

// Largest buffer the formatter grows to (512 tripled from 65,536 while the
// size stays within 16 MiB).
constexpr std::size_t largest_format_buffer = 15925248;

bool is_noncharacter(std::uint32_t code_point) {
    return code_point == 0xFFFE || code_point == 0xFFFF;
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::u16string decode_utf8(const char* begin, const char* end) {
    std::u16string out;
    while (begin != end) {
        navcore::utf::append_utf16(navcore::utf::next(begin, end), out);
    }
    return out;
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <typename Iterator>
std::string decode_utf16(Iterator begin, Iterator end) {
    std::string out;
    while (begin != end) {
        std::uint32_t code_point = static_cast<std::uint16_t>(*begin++);
        if (is_high_surrogate(code_point)) {
            // A high surrogate at the end or not followed by a low one, and a low one on its own,
            // throw invalid_utf16.
            if (begin == end || !is_low_surrogate(static_cast<std::uint16_t>(*begin)))
                throw utf8::invalid_utf16(static_cast<std::uint16_t>(code_point));
            const std::uint32_t low = static_cast<std::uint16_t>(*begin++);
            // Combines the pair; 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        } else if (is_low_surrogate(code_point)) {
            throw utf8::invalid_utf16(static_cast<std::uint16_t>(code_point));
        }
        char bytes[4];
        out.append(bytes, navcore::utf::append(code_point, bytes));
    }
    return out;
}

}  // namespace

int navcore_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args) {
    const int needed = std::vsnprintf(buffer, size, format, args);
    // Truncation also gives -1, so a non-negative result means the whole text fit.
    if (needed < 0 || static_cast<std::size_t>(needed) >= size)
        return -1;
    return needed;
}

std::string vformat_to_string(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // args can be walked only once per copy, so each formatting pass gets a fresh va_copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    // Errors and texts of largest_format_buffer bytes or more give an empty string; needing 600
    // bytes allocates 601, for the terminator.
    if (static_cast<std::size_t>(needed) >= largest_format_buffer)
        return std::string();
    std::unique_ptr<char[]> large(new char[static_cast<std::size_t>(needed) + 1]);
    va_copy(copy, args);
    const int written = navcore_vsnprintf(large.get(), static_cast<std::size_t>(needed) + 1, format, copy);
    va_end(copy);
    return written < 0 ? std::string() : std::string(large.get(), static_cast<std::size_t>(written));
}

std::string printf_to_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_to_string(format, args);
    va_end(args);
    return text;
}

std::u16string utf8_to_utf16(const std::string& text) {
    return decode_utf8(text.data(), text.data() + text.size());
}

std::u16string utf8_to_utf16(const char* text) {
    if (text == nullptr)
        return std::u16string();
    return utf8_to_utf16(std::string(text));
}

std::string utf16_to_utf8(const std::u16string& text) {
    return decode_utf16(text.begin(), text.end());
}

std::string utf16_to_utf8(const char16_t* text) {
    if (text == nullptr)
        return std::string();
    return utf16_to_utf8(std::u16string(text));
}

namespace navcore::utf {

bool is_valid_code_point(std::uint32_t code_point) {
    return utf8::internal::is_code_point_valid(code_point) && !is_noncharacter(code_point);
}

std::uint32_t next(const char*& it, const char* end) {
    const char* start = it;
    const std::uint32_t code_point = utf8::next(it, end);
    if (is_noncharacter(code_point)) {
        // The iterator is put back, so a caller that catches the error is still at the
        // noncharacter.
        it = start;
        throw utf8::invalid_code_point(code_point);
    }
    return code_point;
}

std::uint32_t prior(const char*& it, const char* start) {
    if (it == start)
        throw utf8::not_enough_room();
    const char* end = it;
    // Steps back over continuation bytes to the lead byte, or to start.
    do {
        --it;
    } while (it != start && is_continuation(*it));
    const char* probe = it;
    const std::uint32_t code_point = next(probe, end);
    // The sequence must end exactly where the search began; stray continuation bytes or a short
    // sequence throw invalid_utf8.
    if (probe != end)
        throw utf8::invalid_utf8(static_cast<std::uint8_t>(*it));
    return code_point;
}

const char* find_invalid(const char* begin, const char* end) {
    for (const char* it = begin; it != end;) {
        const char* start = it;
        std::uint32_t code_point = 0;
        // Returns the start of the first bad sequence or noncharacter, or end when everything is
        // valid.
        if (utf8::internal::validate_next(it, end, code_point) != utf8::internal::UTF8_OK ||
            is_noncharacter(code_point))
            return start;
    }
    return end;
}

char* append(std::uint32_t code_point, char* out) {
    if (!is_valid_code_point(code_point))
        throw utf8::invalid_code_point(code_point);
    return utf8::unchecked::append(code_point, out);
}

void append_utf16(std::uint32_t code_point, std::u16string& out) {
    if (code_point <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    // Splits into a surrogate pair; 0x1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

}  // namespace navcore::utf
