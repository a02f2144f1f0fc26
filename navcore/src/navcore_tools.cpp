// The engine's failure routines. The log line is written and flushed before
// the exception is built, so a crash right after the throw still leaves the
// reason on disk. The platform's last error is put back before the exception
// reads it: writing the log must not replace the code of the failed call.

#include "navcore_tools.h"

#include <cstdio>
#include <cstdlib>

#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "navcore_strings.h"
#include "wince/wince_kernel.h"

namespace navcore {

namespace {

class Last_error_keeper {
public:
    Last_error_keeper() : saved_(wince::last_error()) {}
    void restore() const { wince::set_last_error(saved_); }

private:
    std::uint32_t saved_;
};

template <class Exception, class... Args>
[[noreturn]] void log_and_throw(const char* format, Args... args) {
    const Last_error_keeper last_error;
    se_log_err(format, args...);
    se_log_flush();
    std::string text = printf_to_string(format, args...);
    last_error.restore();
    throw Exception(text);
}

}  // namespace

void navcore_assertion_failed(const char* expression, const char* file, int line) {
    log_and_throw<E_assertion_failed>("Assertion \"%s\" failed in %s at line %d", expression,
                                      file, line);
}

void navcore_winapi_failed(const char* expression, const char* file, int line) {
    log_and_throw<E_failed_winapi_call>("\"%s\" failed in %s at line %d", expression, file, line);
}

void navcore_com_failed(std::int32_t hresult, const char* expression, const char* file,
                        int line) {
    const std::string description = hresult_text(hresult);
    log_and_throw<E_failed_com_call>("\"%s\" failed with HRESULT of 0x%x (%s) in %s at line %d",
                                     expression, static_cast<unsigned>(hresult),
                                     description.c_str(), file, line);
}

void navcore_invalid_handle(const char* expression, const char* file, int line) {
    log_and_throw<E_invalid_handle>("\"%s\" resulted in invalid handle in %s at line %d",
                                    expression, file, line);
}

void navcore_abort(const char* reason, const char* file, int line) {
    se_log_err("navcore_abort(): %s in %s line %d", reason, file, line);
    se_log_flush();
    const std::string box = printf_to_string(
        "The program has performed an illegal operation and will be shut down.\n\n"
        "Reason: %s\n\n%s(%d)",
        reason, file, line);
    std::fprintf(stderr, "System error\n\n%s\n", box.c_str());
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace navcore
