/*
 * Builds the assertion text, writes it to the error log, and flushes the log before throwing, so
 * the line is kept even when nothing catches the exception.
 */
#include "NSAssert.h"

#include "navcore_log.h"

namespace navsys {

void assertFailed(const char* expression, const char* message, const char* file, int line, const char* detail) {
    CString text;
    if (detail != nullptr)
        text.format("Assertion \"%s\" \"%s\" failed in %s at line %d (%s)", expression, message, file, line, detail);
    else
        text.format("Assertion \"%s\" \"%s\" failed in %s at line %d", expression, message, file, line);
    se_log_err("%s", text.c_str());
    se_log_flush();
    throw NSAssertionFailedException(text);
}

}  // namespace navsys
