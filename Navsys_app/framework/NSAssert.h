#pragma once
// Failed application checks: one err log line, flushed to every sink, then
// NSAssertionFailedException carrying the same text.

#include "NSString.h"

#include <exception>

namespace navsys {

class NSAssertionFailedException : public std::exception {
public:
    explicit NSAssertionFailedException(const CString& text) : m_text(text) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    CString m_text;
};

// Logs "Assertion "expression" "message" failed in file at line N" (with
// " (detail)" when detail is not null), flushes the log and throws.
[[noreturn]] void assertFailed(const char* expression, const char* message, const char* file, int line,
                               const char* detail);

}  // namespace navsys

// Checks a condition at the call site; the message field stays empty.
#define NS_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::navsys::assertFailed(#condition, "", __FILE__, __LINE__, nullptr))
