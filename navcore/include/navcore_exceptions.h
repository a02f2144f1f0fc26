#pragma once
// The engine's exception family. Every engine error derives from
// E_base_mixin: a standard exception plus the platform's last-error code,
// captured when the exception is built. The whole text is formed once in the
// constructor:
//   "<tag>: <message> (<code><, system text>)"   or, without a message,
//   "<tag> (<code><, system text>)"
// where the tag is the class name without "E_", '_' turned into '-', plus
// "-error". The constructors never log; the failure routines of
// navcore_tools.h log before they throw.

#include <cstdint>
#include <exception>
#include <string>

namespace navcore {

// The calling thread's last platform error, read once at construction.
class Win32_env_state {
public:
    Win32_env_state();
    std::uint32_t last_error() const { return last_error_; }

private:
    std::uint32_t last_error_;
};

class E_base_mixin : public std::exception, public Win32_env_state {
public:
    explicit E_base_mixin(const char* class_name);
    E_base_mixin(const char* class_name, const std::string& message);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// "E_txn_aborted" -> "txn-aborted-error".
std::string exception_tag(const char* class_name);

// The platform's description of a last-error code, UTF-8, without a line
// end; empty when the platform has none.
std::string system_error_text(std::uint32_t code);

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", padded with blanks.
std::string guid_text(const Guid& guid);

// Description of an HRESULT for messages: always empty here.
std::string hresult_text(std::int32_t hresult);

class E_unable_to_open_file : public E_base_mixin {
public:
    explicit E_unable_to_open_file(const std::string& path);
};

class E_incompatible_store_db_version : public E_base_mixin {
public:
    E_incompatible_store_db_version(int file_version, int image_version);
};

class E_store_db_error : public E_base_mixin {
public:
    E_store_db_error(const std::string& db_path, const std::string& message);
    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }

private:
    std::string path_;
    std::string message_;
};

class E_libpng_error : public E_base_mixin {
public:
    explicit E_libpng_error(const std::string& message);
};

class E_assertion_failed : public E_base_mixin {
public:
    explicit E_assertion_failed(const std::string& message);
};

class E_failed_winapi_call : public E_base_mixin {
public:
    explicit E_failed_winapi_call(const std::string& message);
};

class E_failed_com_call : public E_base_mixin {
public:
    explicit E_failed_com_call(const std::string& message);
};

class E_invalid_handle : public E_base_mixin {
public:
    explicit E_invalid_handle(const std::string& message);
};

class E_string_charset_conversion_error : public E_base_mixin {
public:
    E_string_charset_conversion_error();
};

class E_fail : public E_base_mixin {
public:
    explicit E_fail(const std::string& message);
};

class E_txn_aborted : public E_base_mixin {
public:
    explicit E_txn_aborted(const std::string& message);
};

class E_bocu1_error : public E_base_mixin {
public:
    explicit E_bocu1_error(const std::string& message);
};

class E_com_error : public E_base_mixin {
public:
    explicit E_com_error(std::int32_t hresult);
};

class E_com_error_ex : public E_base_mixin {
public:
    E_com_error_ex(std::int32_t hresult, const void* object, const Guid& clsid);
};

class E_socket_error : public E_base_mixin {
public:
    explicit E_socket_error(int socket_error);
};

class E_tag_mismatch : public E_base_mixin {
public:
    E_tag_mismatch(int provided_tag, int required_tag);
};

class E_wrong_resource_id : public E_base_mixin {
public:
    explicit E_wrong_resource_id(int resource_id);
};

class E_sexp_malformed : public E_base_mixin {
public:
    E_sexp_malformed(int line, int character);
};

// The engine runtime does not know the map-object id layout, so the caller
// passes the id's log text (as the map-object code formats it).
class E_obj_id_type_mismatch : public E_base_mixin {
public:
    explicit E_obj_id_type_mismatch(const std::string& obj_id_text);
};

class E_ecl_abort : public E_base_mixin {
public:
    // A null message (the Lisp abort handler may pass none) reads "?".
    explicit E_ecl_abort(const char* message);
};

// What the platform reports about a processor fault or a thrown exception
// caught by a guard (the stand-in of a structured-exception record).
struct Seh_exception_info {
    std::uint32_t code;          // 0xC0000005 access violation, 0xE06D7363 thrown
    std::uintptr_t address;      // faulting instruction
    std::uintptr_t params[2];    // access violation: write flag, accessed address
    std::exception_ptr thrown;   // the thrown object for 0xE06D7363
};

constexpr std::uint32_t seh_access_violation = 0xC0000005u;
constexpr std::uint32_t seh_cpp_exception = 0xE06D7363u;

// Logs the fault; returns 1 (run the guard's handler) or 0 (let the search
// continue, for a thrown exception when handle_thrown is false).
int generic_seh_filter(const Seh_exception_info& info, bool handle_thrown);

}  // namespace navcore
