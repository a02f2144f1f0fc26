/*
 * Builds the text carried by navcore's exception classes and logs structured exceptions. Each
 * exception constructor passes a class name and an optional message to E_base_mixin. It combines a
 * tag derived from the class name, the message, the error code from last_error() and that code's
 * system text into one string. Constructors with numeric arguments first format them into the
 * message. generic_seh_filter logs a structured exception and chooses a result from its code and
 * handle_thrown, also logging the type and what() of a wrapped C++ exception.
 */
#include "navcore_exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "navcore_log.h"
#include "navcore_strings.h"
#include "wince/wince_kernel.h"

namespace navcore {

namespace {

// Example: class 'E_unable_to_open_file', message 'a.dat' and code 2 give
// 'unable-to-open-file-error: a.dat (2, <system text>)'. With code 0 neither the comma nor a
// system text is added, giving '... (0)'.
std::string assemble_text(const char* class_name, const std::string* message,
                          std::uint32_t code) {
    const std::string tag = exception_tag(class_name);
    const std::string sys = code != 0 ? system_error_text(code) : std::string();
    const char* sep = code != 0 ? ", " : "";
    // Printed signed, so a code of 0xFFFFFFFF shows as -1.
    const int signed_code = static_cast<int>(code);
    if (message)
        return printf_to_string("%s: %s (%d%s%s)", tag.c_str(), message->c_str(),
                                signed_code, sep, sys.c_str());
    return printf_to_string("%s (%d%s%s)", tag.c_str(), signed_code, sep, sys.c_str());
}

std::string demangled_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer or null, and status 0 means success; otherwise the
    // mangled name is kept. free on null does nothing.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    std::free(name);
    return result;
}

void log_thrown_exception(const std::exception_ptr& thrown) {
    if (!thrown) {
        se_log_info("C++ exception %s (%s)", "?", "");
        return;
    }
    // Rethrowing is the only way to reach the object inside an exception_ptr. A std::exception
    // yields its dynamic type and what(); anything else yields only its type, which the ABI can
    // report only inside the catch where the exception is current.
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        se_log_info("C++ exception %s (%s)", demangled_name(typeid(e)).c_str(), e.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        se_log_info("C++ exception %s (%s)", type ? demangled_name(*type).c_str() : "?", "");
    }
}

}  // namespace

// Captures the platform's last error at construction, before later calls can change it.
Win32_env_state::Win32_env_state() : last_error_(wince::last_error()) {}

E_base_mixin::E_base_mixin(const char* class_name)
    : text_(assemble_text(class_name, nullptr, last_error())) {}

E_base_mixin::E_base_mixin(const char* class_name, const std::string& message)
    : text_(assemble_text(class_name, &message, last_error())) {}

// Example: 'E_txn_aborted' loses its 'E_' prefix and has underscores turned into hyphens, giving
// 'txn-aborted-error'; a null name gives '-error'.
std::string exception_tag(const char* class_name) {
    std::string tag = class_name ? class_name : "";
    if (tag.size() >= 2 && tag.compare(0, 2, "E_") == 0)
        tag.erase(0, 2);
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag + "-error";
}

std::string system_error_text(std::uint32_t code) {
    // The code is looked up as given; assemble_text calls this only for nonzero codes.
    std::string result = wince::error_text(code);
    // Platform texts may end with a line end; the exception text must not.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

std::string guid_text(const Guid& g) {
    return printf_to_string("%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", g.data1, g.data2,
                            g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                            g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
}

std::string hresult_text(std::int32_t) { return std::string(); }

E_unable_to_open_file::E_unable_to_open_file(const std::string& path)
    : E_base_mixin("E_unable_to_open_file", path) {}

E_incompatible_store_db_version::E_incompatible_store_db_version(int file_version,
                                                                 int image_version)
    : E_base_mixin("E_incompatible_store_db_version",
                   printf_to_string("(file: %d, image: %d)", file_version, image_version)) {}

// Keeps the database path and message separately, beside the combined text in the base.
E_store_db_error::E_store_db_error(const std::string& db_path, const std::string& message)
    : E_base_mixin("E_store_db_error", message), path_(db_path), message_(message) {}

E_libpng_error::E_libpng_error(const std::string& message)
    : E_base_mixin("E_libpng_error", message) {}

E_assertion_failed::E_assertion_failed(const std::string& message)
    : E_base_mixin("E_assertion_failed", message) {}

E_failed_winapi_call::E_failed_winapi_call(const std::string& message)
    : E_base_mixin("E_failed_winapi_call", message) {}

E_failed_com_call::E_failed_com_call(const std::string& message)
    : E_base_mixin("E_failed_com_call", message) {}

E_invalid_handle::E_invalid_handle(const std::string& message)
    : E_base_mixin("E_invalid_handle", message) {}

E_string_charset_conversion_error::E_string_charset_conversion_error()
    : E_base_mixin("E_string_charset_conversion_error") {}

E_fail::E_fail(const std::string& message) : E_base_mixin("E_fail", message) {}

E_txn_aborted::E_txn_aborted(const std::string& message)
    : E_base_mixin("E_txn_aborted", message) {}

E_bocu1_error::E_bocu1_error(const std::string& message)
    : E_base_mixin("E_bocu1_error", message) {}

// The HRESULT is printed as unsigned hex, so -1 shows as 0xffffffff.
E_com_error::E_com_error(std::int32_t hresult)
    : E_base_mixin("E_com_error", printf_to_string("%s (0x%x)", hresult_text(hresult).c_str(),
                                                   static_cast<unsigned>(hresult))) {}

// The object address is printed as 64-bit hex, and the class id goes through guid_text.
E_com_error_ex::E_com_error_ex(std::int32_t hresult, const void* object, const Guid& clsid)
    : E_base_mixin("E_com_error_ex",
                   printf_to_string("%s (0x%x), this 0x%llx, clsid %s",
                                    hresult_text(hresult).c_str(),
                                    static_cast<unsigned>(hresult),
                                    static_cast<unsigned long long>(
                                        reinterpret_cast<std::uintptr_t>(object)),
                                    guid_text(clsid).c_str())) {}

E_socket_error::E_socket_error(int socket_error)
    : E_base_mixin("E_socket_error", printf_to_string("%d", socket_error)) {}

E_tag_mismatch::E_tag_mismatch(int provided_tag, int required_tag)
    : E_base_mixin("E_tag_mismatch", printf_to_string("provided tag: %d, required: %d",
                                                      provided_tag, required_tag)) {}

E_wrong_resource_id::E_wrong_resource_id(int resource_id)
    : E_base_mixin("E_wrong_resource_id", printf_to_string("resource id: %d", resource_id)) {}

E_sexp_malformed::E_sexp_malformed(int line, int character)
    : E_base_mixin("E_sexp_malformed", printf_to_string("line %d, char %d", line, character)) {}

E_obj_id_type_mismatch::E_obj_id_type_mismatch(const std::string& obj_id_text)
    : E_base_mixin("E_obj_id_type_mismatch", obj_id_text) {}

// A null message becomes '?' because a std::string cannot be built from a null pointer.
E_ecl_abort::E_ecl_abort(const char* message)
    : E_base_mixin("E_ecl_abort", message ? std::string(message) : std::string("?")) {}

// Logs every exception it sees, then returns 1 for any code other than a C++ exception. A C++
// exception gives 0 unless handle_thrown is set; then its type and text are logged and 1 is
// returned.
int generic_seh_filter(const Seh_exception_info& info, bool handle_thrown) {
    // For an access violation, params[0] is nonzero on a write and params[1] holds the data
    // address that was accessed.
    if (info.code == seh_access_violation) {
        se_log_warn("generic_seh_filter(): exception 0x%x (access violation) at 0x%llx while %s "
                    "address 0x%llx",
                    info.code, static_cast<unsigned long long>(info.address),
                    info.params[0] != 0 ? "writing" : "reading",
                    static_cast<unsigned long long>(info.params[1]));
    } else {
        se_log_warn("generic_seh_filter(): exception 0x%x at 0x%llx", info.code,
                    static_cast<unsigned long long>(info.address));
    }
    if (info.code != seh_cpp_exception)
        return 1;
    if (!handle_thrown)
        return 0;
    log_thrown_exception(info.thrown);
    return 1;
}

}  // namespace navcore
