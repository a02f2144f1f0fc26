/*
 * Checks the text that each engine exception class builds from its arguments and from the thread's
 * last-error code. Also covered are the helpers behind that text: the tag taken from a class name,
 * the blank-padded GUID text and the system message for a code. Every case sets the last error
 * through text_with_last_error first, because the constructor reads it at that moment and puts it
 * into what(). Later tests show that a thrown copy keeps the code it captured, and how the
 * structured-exception filter treats faults and C++ exceptions.
 */
#include <gtest/gtest.h>

#include <string>

#include "navcore_exceptions.h"
#include "runtime_log_capture.h"
#include "wince/wince_kernel.h"

using namespace navcore;

namespace {

// Sets the last error right before construction, so the code in the text is the one given here.
// The remaining arguments go by value straight to the constructor.
template <class Exception, class... Args>
std::string text_with_last_error(std::uint32_t code, Args... args) {
    wince::set_last_error(code);
    return Exception(args...).what();
}

}  // namespace

// The text is "tag: message (code)", and a code of 0 prints only the number. A class with no
// message, such as the charset conversion error, has no colon. E_store_db_error shows its message
// but not its path. E_com_error has an empty description, so two blanks come before the hex code.
// E_ecl_abort prints "?" for a null reason.
TEST(EngineExceptions, TextFollowsTheTagRuleForEveryClass) {
    const Guid clsid{0x1A2B, 0xC, 0xD, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {text_with_last_error<E_fail>(0, "timeout"), "fail-error: timeout (0)"},
        {text_with_last_error<E_fail>(0, ""), "fail-error:  (0)"},
        {text_with_last_error<E_txn_aborted>(0, "timeout"), "txn-aborted-error: timeout (0)"},
        {text_with_last_error<E_tag_mismatch>(0, 3, 5),
         "tag-mismatch-error: provided tag: 3, required: 5 (0)"},
        {text_with_last_error<E_wrong_resource_id>(0, 7),
         "wrong-resource-id-error: resource id: 7 (0)"},
        {text_with_last_error<E_store_db_error>(0, "\\maps\\a.db", "checksum error"),
         "store-db-error-error: checksum error (0)"},
        {text_with_last_error<E_incompatible_store_db_version>(0, 3, 4),
         "incompatible-store-db-version-error: (file: 3, image: 4) (0)"},
        {text_with_last_error<E_unable_to_open_file>(0, "\\maps\\b.db"),
         "unable-to-open-file-error: \\maps\\b.db (0)"},
        {text_with_last_error<E_libpng_error>(0, "unsupported color type 5"),
         "libpng-error-error: unsupported color type 5 (0)"},
        {text_with_last_error<E_bocu1_error>(0, "illegal char"),
         "bocu1-error-error: illegal char (0)"},
        {text_with_last_error<E_sexp_malformed>(0, 2, 9), "sexp-malformed-error: line 2, char 9 (0)"},
        {text_with_last_error<E_socket_error>(0, 10054), "socket-error-error: 10054 (0)"},
        {text_with_last_error<E_com_error>(0, static_cast<std::int32_t>(0x80004005)),
         "com-error-error:  (0x80004005) (0)"},
        {text_with_last_error<E_com_error_ex>(0, 1, reinterpret_cast<const void*>(0x1f0), clsid),
         "com-error-ex-error:  (0x1), this 0x1f0, clsid     1a2b-   c-   d- 1 2- 3 4 5 6 7 8 (0)"},
        {text_with_last_error<E_obj_id_type_mismatch>(0, "(type:hier-obj db:1 page:2 offset:3)"),
         "obj-id-type-mismatch-error: (type:hier-obj db:1 page:2 offset:3) (0)"},
        {text_with_last_error<E_ecl_abort>(0, nullptr), "ecl-abort-error: ? (0)"},
        {text_with_last_error<E_ecl_abort>(0, "stack overflow"),
         "ecl-abort-error: stack overflow (0)"},
        {text_with_last_error<E_assertion_failed>(0, "m"), "assertion-failed-error: m (0)"},
        {text_with_last_error<E_failed_winapi_call>(0, "m"), "failed-winapi-call-error: m (0)"},
        {text_with_last_error<E_failed_com_call>(0, "m"), "failed-com-call-error: m (0)"},
        {text_with_last_error<E_invalid_handle>(0, "m"), "invalid-handle-error: m (0)"},
        {text_with_last_error<E_string_charset_conversion_error>(0),
         "string-charset-conversion-error-error (0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// A nonzero code adds ", " and its system text inside the parentheses. That text must contain no
// CR or LF, and system_error_text must return the same string as wince::error_text.
TEST(EngineExceptions, NonZeroLastErrorAddsItsSystemTextWithoutLineEnd) {
    const std::string system_text = wince::error_text(87);
    ASSERT_FALSE(system_text.empty());
    EXPECT_EQ(text_with_last_error<E_string_charset_conversion_error>(87),
              "string-charset-conversion-error-error (87, " + system_text + ")");
    EXPECT_EQ(text_with_last_error<E_fail>(2, "open"),
              "fail-error: open (2, " + wince::error_text(2) + ")");
    EXPECT_EQ(system_text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(system_error_text(87), system_text);
}

// Only the exact prefix "E_" is removed, so a lone "E" and a lowercase "e_" stay. Underscores
// become hyphens and "-error" is appended, so both "E_" and "" give "-error".
TEST(EngineExceptions, TagRuleDropsOnlyALeadingEPrefix) {
    const struct {
        const char* name;
        const char* tag;
    } cases[] = {
        {"E_txn_aborted", "txn-aborted-error"},
        {"E_store_db_error", "store-db-error-error"},
        {"Xy_z", "Xy-z-error"},
        {"e_lower", "e-lower-error"},
        {"E", "E-error"},
        {"E_", "-error"},
        {"", "-error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exception_tag(c.name), c.tag) << c.name;
}

// The code 5 is captured when original is built. Resetting the last error to 0 before the throw
// shows that the caught copy carries the 5 over and does not read the current value.
TEST(EngineExceptions, CopyKeepsClassCodeAndTextWithoutRereadingLastError) {
    wince::set_last_error(5);
    const E_store_db_error original("\\maps\\c.db", "tag/checksum error");
    wince::set_last_error(0);
    try {
        throw original;
    } catch (const E_base_mixin& caught) {
        const auto* copy = dynamic_cast<const E_store_db_error*>(&caught);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->last_error(), 5u);
        EXPECT_STREQ(copy->what(), original.what());
        // The text is equal but at a different address, so the copy holds its own string.
        EXPECT_NE(copy->what(), original.what());
        EXPECT_EQ(copy->path(), "\\maps\\c.db");
        EXPECT_EQ(copy->message(), "tag/checksum error");
    }
}

// Worked: data1 0x1A2B fills eight columns as "    1a2b", and data2 and data3 take four columns
// each. The first two bytes join as "dead". The last six bytes take two columns each, so 0x0
// prints as " 0".
TEST(EngineExceptions, GuidTextPadsWithBlanks) {
    const Guid guid{0x1A2B, 0x3, 0xABCD, {0xde, 0xad, 0xbe, 0xef, 0x0, 0x1, 0x22, 0x33}};
    EXPECT_EQ(guid_text(guid), "    1a2b-   3-abcd-dead-beef 0 12233");
}

// For an access violation, params[0] picks the verb (1 writing, 0 reading) and params[1] is the
// address. Every call logs its line at level 2, even a C++ exception passed on with 0. Only when
// asked to handle one does the filter return 1 and add a level 1 line with the class name and its
// what() text.
TEST(EngineExceptions, SehFilterLogsFaultsAndPassesThrownExceptionsUnlessAsked) {
    auto& log = runtime_test::Log_capture::start();
    Seh_exception_info fault{seh_access_violation, 0x401000, {1, 0x10}, nullptr};
    EXPECT_EQ(generic_seh_filter(fault, false), 1);
    fault.params[0] = 0;
    EXPECT_EQ(generic_seh_filter(fault, true), 1);
    const Seh_exception_info other{0xC0000094u, 0x402000, {0, 0}, nullptr};
    EXPECT_EQ(generic_seh_filter(other, false), 1);

    wince::set_last_error(0);
    const Seh_exception_info thrown{seh_cpp_exception, 0x403000, {0, 0},
                                    std::make_exception_ptr(E_fail("boom"))};
    EXPECT_EQ(generic_seh_filter(thrown, false), 0);
    EXPECT_TRUE(log.lines_with("C++ exception").empty());
    EXPECT_EQ(generic_seh_filter(thrown, true), 1);

    // Level 0 events are flushes and are left out.
    std::vector<std::string> messages;
    for (const auto& e : log.events())
        if (e.level != 0)
            messages.push_back(std::to_string(e.level) + " " + runtime_test::message_of(e.line));
    const std::vector<std::string> expected = {
        "2 generic_seh_filter(): exception 0xc0000005 (access violation) at 0x401000 while "
        "writing address 0x10",
        "2 generic_seh_filter(): exception 0xc0000005 (access violation) at 0x401000 while "
        "reading address 0x10",
        "2 generic_seh_filter(): exception 0xc0000094 at 0x402000",
        "2 generic_seh_filter(): exception 0xe06d7363 at 0x403000",
        "2 generic_seh_filter(): exception 0xe06d7363 at 0x403000",
        "1 C++ exception navcore::E_fail (fail-error: boom (0))",
    };
    EXPECT_EQ(messages, expected);
}
