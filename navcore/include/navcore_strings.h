#pragma once
// Engine strings are byte strings holding UTF-8; UTF-16 appears only at
// platform calls. Every function here is stateless and thread-safe.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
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

// Validating UTF-8 steps shared by the engine and the application strings.
// Valid means: well-formed, shortest form, no surrogate, at most U+10FFFF and
// neither U+FFFE nor U+FFFF. Errors are utf8-cpp's exceptions.
namespace navcore::utf {

bool is_valid_code_point(std::uint32_t code_point);
// Decodes the code point at `it` and moves past it.
std::uint32_t next(const char*& it, const char* end);
// Moves `it` back to the start of the previous code point (never before
// `start`) and decodes it.
std::uint32_t prior(const char*& it, const char* start);
// First byte of the first invalid sequence, or end.
const char* find_invalid(const char* begin, const char* end);
// Encodes a valid code point into out (room for 4 bytes); returns the end.
char* append(std::uint32_t code_point, char* out);
// Appends a code point as one UTF-16 unit or a surrogate pair; no check.
void append_utf16(std::uint32_t code_point, std::u16string& out);

}  // namespace navcore::utf
