/*
 * Tests navcore's text helpers, mostly through case tables. These cover wildcard matching with and
 * without case folding, natural ordering of strings with digit runs, base64 encoding and decoding
 * with its buffer bound, charset names and code-page conversion, and cutting off ill-formed UTF-8.
 * Log_capture is started in tests where an assertion fails or a warning is logged, so those lines
 * go to the capture.
 */
#include <gtest/gtest.h>

#include <string>

#include "navcore_exceptions.h"
#include "navcore_tools.h"
#include "runtime_log_capture.h"

using namespace navcore;

// nocase is the expected result of wildcard_match and exact that of wildcard_match_case. The
// pattern must cover the whole text: '*' matches any run including an empty one, and '?' matches
// exactly one character. "b*" fails on "ab" because matching is anchored at the start, and "a?b"
// fails on "ab" because '?' needs one character.
TEST(WildcardMatch, WholeTextMatchesStarAndQuestionMarkPatterns) {
    const struct {
        const char* text;
        const char* pattern;
        bool nocase;
        bool exact;
    } cases[] = {
        {"Map.dat", "*.DAT", true, false},
        {"Map.dat", "map?dat", false, false},
        {"Map.dat", "Map?dat", false, false},
        {"Map1dat", "Map?dat", true, true},
        {"", "*", true, true},
        {"anything.at.all", "*", true, true},
        {"a", "a*", true, true},
        {"", "", true, true},
        {"a", "", false, false},
        {"", "a", false, false},
        {"", "?", false, false},
        {"abab", "*b", true, true},
        {"ab", "b*", false, false},
        {"xaybz", "*a*b*", true, true},
        {"xaybz", "*a*c*", false, false},
        {"roads.ldp", "ro**.l?p", true, true},
        {"Map", "map", true, false},
        {"\xc3\x84rger", "\xc3\xa4rger", false, false},  // only A-Z fold
        {"aXb", "a?b", true, true},
        {"ab", "a?b", false, false},
    };
    for (const auto& c : cases) {
        // wildcard_match is the case-folding variant and wildcard_match_case the exact one.
        EXPECT_EQ(wildcard_match(c.text, c.pattern), c.nocase) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(wildcard_match_case(c.text, c.pattern), c.exact) << c.text << " ~ " << c.pattern;
    }
}

// Results are -1, 0 or +1. Digit runs compare by value ("file9" before "file10"), and at equal
// value the run with more leading zeros sorts first ("x01" before "x1", "012" before "12"). Blanks
// are skipped, so " 10" compares as 10 against 9. Plain comparison puts "ABC" before "abc" by
// byte; the nocase variant makes them equal.
TEST(NaturalCompare, DigitRunsCompareByValueAndBlanksAreSkipped) {
    const struct {
        const char* a;
        const char* b;
        int plain;
        int nocase;
    } cases[] = {
        {"file9", "file10", -1, -1},
        {"x01", "x1", -1, -1},
        {" 10", "9", +1, +1},
        {"a10b", "a10c", -1, -1},
        {"ABC", "abc", -1, 0},
        {"abc", "abc", 0, 0},
        {"a b c", "abc", 0, 0},
        {"", "", 0, 0},
        {"", "a", -1, -1},
        {"12", "012", +1, +1},
        {"1.05", "1.5", -1, -1},
        {"item20", "item3", +1, +1},
        {"\xc3\xa4", "z", +1, +1},  // bytes compare unsigned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(natural_compare(c.a, c.b), c.plain) << c.a << " <> " << c.b;
        // Swapping the arguments must negate the result.
        EXPECT_EQ(natural_compare(c.b, c.a), -c.plain) << c.b << " <> " << c.a;
        EXPECT_EQ(natural_compare_nocase(c.a, c.b), c.nocase) << c.a << " <> " << c.b;
    }
    // natural_less is the strict less-than form, so equal texts give false.
    EXPECT_TRUE(natural_less("file9", "file10"));
    EXPECT_FALSE(natural_less("file10", "file10"));
}

// Encoding pads to a multiple of four with '='. Decoding stops at the first character outside the
// alphabet: "YW Jj" stops at the blank and gives "a", and "YWJj=YWJj" stops at '=' and gives
// "abc". A lone "Y" holds too few bits for a byte and gives nothing.
TEST(Base64, EncodesAndDecodesUpToTheFirstForeignCharacter) {
    EXPECT_EQ(base64_encode("abc", 3), "YWJj");
    EXPECT_EQ(base64_encode("ab", 2), "YWI=");
    EXPECT_EQ(base64_encode("a", 1), "YQ==");
    EXPECT_EQ(base64_encode("", 0), "");
    const unsigned char bytes[] = {0xfb, 0xff, 0x00, 0x3e};
    EXPECT_EQ(base64_encode(bytes, 4), "+/8APg==");
    const struct {
        const char* text;
        std::string decoded;
    } cases[] = {
        {"YWJj", "abc"}, {"YW", "a"},        {"Y", ""},          {"YW Jj", "a"},
        {"YWI=", "ab"},  {"YWJjZA==", "abcd"}, {"+/8APg==", std::string("\xfb\xff\x00\x3e", 4)},
        {"", ""},        {"YWJj=YWJj", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64_decode_to_string(c.text), c.decoded) << c.text;
}

TEST(Base64, DecodingIntoAShortBufferFailsBeforeTheOverflowingByte) {
    runtime_test::Log_capture::start();
    char buffer[4] = {'.', '.', 'x', 'x'};
    try {
        // "YWJj" decodes to 3 bytes but the bound is 2. The assertion fires before the third byte
        // is written, so only the first two bytes of buffer change.
        base64_decode("YWJj", buffer, 2);
        FAIL() << "no exception";
    } catch (const E_assertion_failed& e) {
        EXPECT_NE(std::string(e.what()).find("Assertion \"p != buffer + buf_len\" failed"),
                  std::string::npos);
    }
    EXPECT_EQ(std::string(buffer, 4), "abxx");
    std::uint32_t words[2] = {0, 0};
    // The round trip into two 32-bit words expects 1 and 2, which holds on a little-endian host.
    base64_decode(base64_encode("\x01\x00\x00\x00\x02\x00\x00\x00", 8), words, sizeof words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
}

// An empty name and four spellings of UTF-8 give 65001, and a "cp" prefix in any case is read as
// the digits that follow, up to the first non-digit: "cp12ab" gives 12 and "cpx" gives 0. Other
// names, including "Utf-8" in mixed case, a bare "cp" and "c", fail the assertion.
TEST(Charsets, NamesMapToCodePagesAndOthersFailTheAssertion) {
    runtime_test::Log_capture::start();
    const struct {
        const char* name;
        unsigned code_page;
    } cases[] = {{"", 65001},      {"utf8", 65001},  {"UTF8", 65001},  {"utf-8", 65001},
                 {"UTF-8", 65001}, {"cp1251", 1251}, {"CP1252", 1252}, {"cP437", 437},
                 {"cpx", 0},       {"cp12ab", 12}};
    for (const auto& c : cases)
        EXPECT_EQ(charset_code_page(c.name), c.code_page) << c.name;
    for (const char* bad : {"Utf-8", "latin1", "cp", "c"})
        EXPECT_THROW(charset_code_page(bad), E_assertion_failed) << bad;
}

TEST(Charsets, ConvertThroughCodePagesBothWays) {
    const std::string cyrillic_1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";  // "Привет"
    const std::string cyrillic_utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    EXPECT_EQ(charset_to_utf8(cyrillic_1251, "cp1251"), cyrillic_utf8);
    EXPECT_EQ(utf8_to_charset(cyrillic_utf8, "CP1251"), cyrillic_1251);
    EXPECT_EQ(charset_to_utf8("caf\xe9", "cp1252"), "caf\xc3\xa9");
    // "cpx" maps to code page 0, used as the ANSI code page.
    EXPECT_EQ(utf8_to_charset("caf\xc3\xa9", "cpx"), "caf\xe9") << "cp0 is the ANSI code page";
    EXPECT_EQ(utf8_to_charset(cyrillic_utf8.c_str(), "UTF-8"), cyrillic_utf8);
    // Characters the code page lacks become '?', as the platform's converter does.
    EXPECT_EQ(utf8_to_charset("a\xe2\x82\xac" "b", "cp437"), "a?b");
    // An unknown code page falls back to the ANSI one on the way out ...
    EXPECT_EQ(utf8_to_charset("caf\xc3\xa9", "cp99999"), "caf\xe9");
    // ... and cannot be read on the way in.
    EXPECT_THROW(charset_to_utf8(std::string("abc"), "cp99999"), E_string_charset_conversion_error);
    // A null range converts to an empty result, even for a code page that cannot be read.
    EXPECT_EQ(code_page_to_utf16(99999, nullptr, nullptr), u"");
    EXPECT_EQ(utf16_to_code_page(1251, nullptr, nullptr), "");
}

// sanitize_utf8 keeps the text before the first ill-formed sequence and logs, at level 2, the kept
// text and the byte index where it cut.
TEST(Sanitize, CutsAtTheFirstIllFormedSequenceAndLogsIt) {
    auto& log = runtime_test::Log_capture::start();
    EXPECT_EQ(sanitize_utf8("ab\xff" "c"), "ab");
    const auto lines = log.lines_with("sanitize_utf8(): 'ab' has invalid byte sequence at index 2");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 2);
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {"plain", "plain"},
        {"\xc3\xa4\xf0\x9f\x98\x80", "\xc3\xa4\xf0\x9f\x98\x80"},
        {"x\xc0\xaf", "x"},          // overlong
        {"y\xed\xa0\x80", "y"},      // surrogate
        {"z\xef\xbf\xbe", "z"},      // U+FFFE
        {"w\xf4\x90\x80\x80", "w"},  // above U+10FFFF
        {"v\xe2\x82", "v"},          // cut off by the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_utf8(c.text), c.kept);
    // Only the zero-terminated overload of charset_to_utf8 sanitizes UTF-8 input; the std::string
    // overload returns the bytes unchanged.
    EXPECT_EQ(charset_to_utf8("ok\xff", "utf8"), "ok") << "the zero-terminated form cuts";
    EXPECT_EQ(charset_to_utf8(std::string("ok\xff"), "utf8"), "ok\xff") << "the string form does not";
}
