#pragma once
// Engine checks and failure routines, and the engine's small text, time,
// file and platform tools. Everything here is stateless and callable from any
// thread.
//
// A failure routine writes one line at level err, flushes every log sink and
// throws the matching engine exception carrying the same text. The checks take
// the failed expression's text and the caller's source position; use the
// NAVCORE_ASSERT / NAVCORE_CHECK_PTR / NAVCORE_CHECK_WINAPI macros to fill
// them in.

#include <cstddef>
#include <cstdint>
#include <string>

namespace wince {
struct System_time;
}

namespace navcore {

// --- failure routines ------------------------------------------------------

// "Assertion \"%s\" failed in %s at line %d" -> E_assertion_failed
[[noreturn]] void navcore_assertion_failed(const char* expression, const char* file, int line);
// "\"%s\" failed in %s at line %d" -> E_failed_winapi_call
[[noreturn]] void navcore_winapi_failed(const char* expression, const char* file, int line);
// "\"%s\" failed with HRESULT of 0x%x (%s) in %s at line %d" -> E_failed_com_call
[[noreturn]] void navcore_com_failed(std::int32_t hresult, const char* expression,
                                     const char* file, int line);
// "\"%s\" resulted in invalid handle in %s at line %d" -> E_invalid_handle
[[noreturn]] void navcore_invalid_handle(const char* expression, const char* file, int line);

// Logs "navcore_abort(): %s in %s line %d", flushes the log, writes the
// "System error" report to standard error and exits the process with code 1.
[[noreturn]] void navcore_abort(const char* reason, const char* file, int line);

inline bool navcore_assert(bool condition, const char* expression, const char* file, int line) {
    if (!condition)
        navcore_assertion_failed(expression, file, line);
    return condition;
}

// Returns a non-null pointer (or non-zero count) unchanged; fails otherwise.
template <class T>
T navcore_check_ptr(T value, const char* expression, const char* file, int line) {
    if (!value)
        navcore_assertion_failed(expression, file, line);
    return value;
}

// Wraps a platform call that reports failure by a zero result.
template <class T>
T navcore_check_winapi(T result, const char* expression, const char* file, int line) {
    if (!result)
        navcore_winapi_failed(expression, file, line);
    return result;
}

// --- UTF-8 and code pages ----------------------------------------------------

constexpr unsigned code_page_utf8 = 65001;
constexpr unsigned code_page_ansi = 0;

// The well-formed UTF-8 prefix of text; logs a warn line when it had to cut.
std::string sanitize_utf8(const std::string& text);

// "", "utf8", "UTF8", "utf-8", "UTF-8" -> 65001; "cp<digits>" (c and p in
// either case) -> the number (0, the ANSI code page, without digits); any
// other name fails the engine assertion "false".
unsigned charset_code_page(const std::string& name);

std::string charset_to_utf8(const std::string& text, const std::string& charset);
std::string charset_to_utf8(const char* text, const char* charset);
std::string utf8_to_charset(const std::string& text, const std::string& charset);
std::string utf8_to_charset(const char* text, const char* charset);

// Throw E_string_charset_conversion_error when the code page is unknown.
// Bytes or characters the code page cannot map become U+FFFD or '?'.
std::u16string code_page_to_utf16(unsigned code_page, const char* begin, const char* end);
std::string utf16_to_code_page(unsigned code_page, const char16_t* begin, const char16_t* end);

// --- matching and ordering ---------------------------------------------------

// '*' any run, '?' one character other than '.'; the whole text must match.
bool wildcard_match(const char* text, const char* pattern);       // ASCII case folded
bool wildcard_match_case(const char* text, const char* pattern);  // exact bytes

// Natural order: blanks skipped, digit runs compared by value (a run that
// starts with '0' digit by digit). Return -1, 0 or +1.
int natural_compare(const char* a, const char* b);
int natural_compare_nocase(const char* a, const char* b);
bool natural_less(const std::string& a, const std::string& b);

// --- Base64 (RFC 4648, standard alphabet, padded) ------------------------------

std::string base64_encode(const void* data, std::size_t count);
// Decoding stops at the end, the first '=' or the first character outside the
// alphabet; the rest is ignored.
std::string base64_decode_to_string(const std::string& text);
// Fills buffer; fails the engine assertion "p != buffer + buf_len" before
// writing past buf_len bytes.
void base64_decode(const std::string& text, void* buffer, std::size_t buf_len);

// --- date, time, files and platform ------------------------------------------

// The date and the time in the user's locale formats (LC_TIME of the
// environment), joined by one blank.
std::string date_time_text(const wince::System_time& time);

// Paths are engine strings in the system's form: '\' separators, an absolute
// path begins with '\'. '/' in arguments is read as '\'.
std::string get_module_file_name();
std::string get_app_dir();
bool path_is_file(const std::string& path);
bool path_is_directory(const std::string& path);
// Reads the whole file (its 32-bit size, one read) into bytes. False, with
// bytes empty, when it does not open, its size cannot be read or the read fails.
bool read_whole_file(const std::string& path, std::string& bytes);
std::string path_file_name(const std::string& path);
std::string path_parent_dir(const std::string& path);
std::string path_replace_extension(const std::string& path, const std::string& extension);
// The Linux file of a font path: an existing file as it is; a font of the
// device's "\windows\" folder from the system font folders, DejaVu Sans
// standing in for a face that is not there. Empty when nothing is found.
std::string host_font_file(const std::string& path);

// Creates a new directory "navcore-temp-XXXXXXXX" (unpredictable name, owner
// access only) under the platform's temporary folder and returns its path.
// The caller owns its contents and its removal.
std::string make_engine_temp_dir();

std::uint32_t get_page_size();
std::uint32_t get_allocation_granularity();

struct Platform_info {
    std::string platform_type;  // "generic-wince" when the platform gives none
    std::string oem_info;       // empty when the platform gives none
    std::int32_t value = 0;
    std::int32_t type = 3;      // 1 pocketpc, 2 smartphone, 3 anything else
};

std::string get_platform_type();
std::string get_oem_info();
// 1 for "pocketpc", 2 for "smartphone" (compared lower-cased), else 3.
std::int32_t platform_type_number(const std::string& platform_type);
Platform_info get_platform_info(std::int32_t value);

constexpr int navcore_default_dpi() { return 192; }

}  // namespace navcore

#define NAVCORE_ASSERT(cond) \
    ::navcore::navcore_assert(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define NAVCORE_CHECK_PTR(expr) ::navcore::navcore_check_ptr((expr), #expr, __FILE__, __LINE__)
#define NAVCORE_CHECK_WINAPI(expr) \
    ::navcore::navcore_check_winapi((expr), #expr, __FILE__, __LINE__)
#define NAVCORE_ABORT(reason) ::navcore::navcore_abort((reason), __FILE__, __LINE__)

#define NAVCORE_STRINGIFY_(x) #x
#define NAVCORE_STRINGIFY(x) NAVCORE_STRINGIFY_(x)
// "file:line" of the code that uses it, for Timed_mutex_lock.
#define NAVCORE_SOURCE_POS (__FILE__ ":" NAVCORE_STRINGIFY(__LINE__))
