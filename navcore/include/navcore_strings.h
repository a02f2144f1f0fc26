#pragma once
// Engine strings are byte strings holding UTF-8; UTF-16 appears only at
// platform calls. Every function here is stateless and thread-safe.

#include <cstdarg>
#include <cstddef>
#include <string>

// printf into a buffer of `size` characters: the count written, or -1 (and a
// NUL-terminated cut text when size > 0) when the text does not fit.
int navcore_vsnprintf(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// printf into a new string; a text longer than 15,925,247 characters, or one
// that cannot be formatted, gives the empty string.
std::string vformat_to_string(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string printf_to_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Validating conversions. Ill-formed input raises utf8-cpp's errors:
// utf8::invalid_utf8 (bad or cut sequence, overlong form, surrogate),
// utf8::invalid_code_point (above U+10FFFF, U+FFFE, U+FFFF) and
// utf8::invalid_utf16 (lone surrogate). Pairs stand for code points above U+FFFF.
std::u16string utf8_to_utf16(const std::string& text);
std::u16string utf8_to_utf16(const char* text);  // null gives the empty string
std::string utf16_to_utf8(const std::u16string& text);
std::string utf16_to_utf8(const char16_t* text);  // null gives the empty string
