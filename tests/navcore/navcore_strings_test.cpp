/*
 * Tests the engine's string helpers: printf_to_string and navcore_vsnprintf for formatting,
 * utf8_to_utf16 and utf16_to_utf8 for conversion, and the stepping functions in navcore::utf. The
 * formatting tests check two things: that the complete text comes back at any length up to a
 * limit, where the result turns empty, and that the bounded form refuses output that does not fit.
 * The conversion tests round-trip well-formed text and map null pointers to empty strings. They
 * also require each ill-formed input to throw a utf8::exception with one exact message. No state
 * is shared between the tests.
 */
#include "navcore_strings.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <functional>
#include <string>

namespace {

// The lengths run from empty, through a short mixed format and 600 characters, up to a million
// characters, and each result must match the expected text exactly.
TEST(EngineStrings, FormattingGivesTheWholeTextAtAnyLength) {
    EXPECT_EQ(printf_to_string("%s", ""), "");
    EXPECT_EQ(printf_to_string("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
    const std::string medium(600, 'm');
    EXPECT_EQ(printf_to_string("%s", medium.c_str()), medium);
    const std::string large(1000000, 'l');
    EXPECT_EQ(printf_to_string("<%s>", large.c_str()), "<" + large + ">");
}

TEST(EngineStrings, FormattingBeyondTheLargestBufferGivesEmptyText) {
    // A field width of 15925247 still gives the full padded text, but one more character gives an
    // empty string instead of a truncated one.
    EXPECT_EQ(printf_to_string("%15925247s", "x").size(), 15925247u);
    EXPECT_EQ(printf_to_string("%15925248s", "x"), "");
}

TEST(EngineStrings, BoundedPrintfRefusesWhatDoesNotFit) {
    char buffer[4];
    auto print = [&buffer](const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int result = navcore_vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return result;
    };
    // The buffer holds 4 bytes, so three characters plus the terminator fit and the call returns
    // the length 3.
    EXPECT_EQ(print("%s", "abc"), 3);
    EXPECT_STREQ(buffer, "abc");
    // Four characters need 5 bytes, so the call returns -1, and the buffer is expected to still
    // read "abc" afterwards.
    EXPECT_EQ(print("%s", "abcd"), -1);
    EXPECT_STREQ(buffer, "abc");
}

TEST(EngineStrings, ValidTextRoundTripsThroughUtf16) {
    const char* texts[] = {"", "plain", "\xC3\xA9t\xC3\xA9", "\xD0\xBF\xD1\x80\xD0\xB8", "\xF0\x9F\x98\x80!",
                           "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"};
    for (const char* text : texts)
        EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text) << text;
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // A null pointer of either character type converts to an empty string rather than throwing.
    EXPECT_EQ(utf8_to_utf16(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(utf16_to_utf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(EngineStrings, IllFormedInputRaisesUtf8CppErrors) {
    struct Case {
        const char* name;
        std::function<void()> convert;
        const char* error;
    } cases[] = {
        {"bad lead byte", [] { utf8_to_utf16("a\xFF"); }, "Invalid UTF-8"},
        {"missing continuation", [] { utf8_to_utf16("\xC3" "a"); }, "Invalid UTF-8"},
        {"overlong form", [] { utf8_to_utf16("\xC0\xAF"); }, "Invalid UTF-8"},
        {"encoded surrogate", [] { utf8_to_utf16("\xED\xA0\x80"); }, "Invalid code point"},
        {"above U+10FFFF", [] { utf8_to_utf16("\xF4\x90\x80\x80"); }, "Invalid code point"},
        {"U+FFFE in UTF-8", [] { utf8_to_utf16("\xEF\xBF\xBE"); }, "Invalid code point"},
        {"U+FFFF in UTF-8", [] { utf8_to_utf16("\xEF\xBF\xBF"); }, "Invalid code point"},
        {"cut off by the end", [] { utf8_to_utf16(std::string("\xE2\x82")); }, "Not enough space"},
        {"lone high surrogate", [] { utf16_to_utf8(std::u16string{0xD800}); }, "Invalid UTF-16"},
        {"high surrogate then text", [] { utf16_to_utf8(std::u16string{0xD800, 'a'}); }, "Invalid UTF-16"},
        {"lone low surrogate", [] { utf16_to_utf8(std::u16string{'a', 0xDC00}); }, "Invalid UTF-16"},
        {"U+FFFE in UTF-16", [] { utf16_to_utf8(std::u16string{0xFFFE}); }, "Invalid code point"},
        {"U+FFFF in UTF-16", [] { utf16_to_utf8(std::u16string{0xFFFF}); }, "Invalid code point"},
    };
    // Each case must throw a utf8::exception whose what() text equals the expected message; a call
    // that returns normally is reported by name, and an exception of another type escapes and
    // fails the whole test.
    for (const Case& c : cases) {
        try {
            c.convert();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const utf8::exception& error) {
            EXPECT_STREQ(error.what(), c.error) << c.name;
        }
    }
}

TEST(EngineStrings, ValidatingStepsFindTheFirstInvalidSequence) {
    const std::string text = "ab\xC3\xA9\xEF\xBF\xBE" "cd";
    // Offsets 0 and 1 hold "ab" and offsets 2 and 3 a two-byte sequence, so the first rejected
    // byte is at offset 4, where the same three bytes as the case named U+FFFE in UTF-8 begin.
    EXPECT_EQ(navcore::utf::find_invalid(text.data(), text.data() + text.size()), text.data() + 4);
    const char* it = text.data() + 4;
    // prior steps back from offset 4 over the two-byte sequence, moves the iterator to offset 2
    // and returns its code point, 0xE9.
    EXPECT_EQ(navcore::utf::prior(it, text.data()), 0xE9u);
    EXPECT_EQ(it, text.data() + 2);
    const char* start = text.data();
    // With nothing before the iterator, prior throws not_enough_room.
    EXPECT_THROW(navcore::utf::prior(start, text.data()), utf8::not_enough_room);
    char out[4];
    // append refuses 0xFFFF, but it writes 0x10FFFF as four bytes and returns the position just
    // past them.
    EXPECT_THROW(navcore::utf::append(0xFFFF, out), utf8::invalid_code_point);
    EXPECT_EQ(navcore::utf::append(0x10FFFF, out), out + 4);
}

}  // namespace
