/*
 * Tests the text class that keeps UTF-8 in a reference-counted block with a header in front of the
 * text, along with its free UTF-8 helpers. Most tests run a table of cases through one loop, so
 * each row checks text, code-point length, byte size and emptiness together. Small helpers read
 * the block header through c_str() to see sharing and room. A log sink, installed once for the
 * process, gathers error lines so a row can check what its construction logged, and the sink is
 * drained before each check so lines stay with the row that wrote them.
 */
#include "NSString.h"

#include "NSContainer.h"
#include "navcore_log.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using navsys::CString;

// Block header fields, read at their documented offsets before the text.
std::int32_t headerField(const CString& s, int offset) {
    std::int32_t value;
    // memcpy copies the four bytes whatever their alignment, so the header can be read without
    // casting the char pointer to an int32 pointer.
    std::memcpy(&value, s.c_str() + offset, sizeof value);
    return value;
}
// The reference count sits 16 bytes before the text and the byte capacity 8 bytes before it. For
// example, CString("abc") has capacity 4: three bytes plus the zero.
std::int32_t refs(const CString& s) { return headerField(s, -16); }
std::int32_t capacity(const CString& s) { return headerField(s, -8); }

class ErrorLines : public navcore::Se_log_sink {
public:
    // The lambda runs only on the first call, so the sink is created and added once even though
    // several tests ask for it. Logging is enabled again on every call, not just the first.
    static ErrorLines& instance() {
        static ErrorLines* sink = [] {
            auto* s = new ErrorLines;  // stays registered for the process
            se_log_init();
            se_log_add_sink(s);
            return s;
        }();
        se_log_enable(true);
        return *sink;
    }
    // Lines may come from any thread that logs, so each append takes the mutex. The level argument
    // is ignored and every line is kept.
    void write(int, const char* line) override {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.emplace_back(line);
    }
    void flush() override {}
    // Swapping under the lock hands back everything written since the previous take and leaves the
    // sink empty, so each caller sees only new lines.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One row of the construction table: make builds the string, text holds the expected bytes (not
// checked when null) and length counts code points.
struct TextCase {
    const char* name;
    std::function<CString()> make;
    const char* text;
    unsigned length;
    const char* logged;  // part of the err line construction writes, or null
};

// Applies a change to a fresh string and returns the result, so a mutating call can sit in a table
// row as one expression.
CString changed(const char* text, const std::function<void(CString&)>& change) {
    CString s(text);
    change(s);
    return s;
}

// 200 code points: more than the case mapping's stack buffer holds
const std::string& longLower() {
    // Two two-byte characters followed by 198 ASCII letters make 200 code points in 202 bytes.
    // longUpper has the same layout with the upper-case forms.
    static const std::string text = std::string("\xD0\xB6\xD0\xB6") + std::string(198, 'q');
    return text;
}
const std::string& longUpper() {
    static const std::string text = std::string("\xD0\x96\xD0\x96") + std::string(198, 'Q');
    return text;
}

// Invalid UTF-8 or UTF-16 gives the empty string, not a partial one. A byte limit drops any
// character that would not fit whole: limit 3 on "h", a two-byte character and "llo" keeps only
// "h", while limit 4 keeps two code points in three bytes.
TEST(CString, InvalidInputGivesEmptyTextAndLimitsNeverSplitACharacter) {
    // Among the rows, makeUpper stops at an invalid sequence. It writes one three-byte replacement
    // character and drops the rest, so "ab", a bad lead byte and "(cd" become "AB" plus the
    // replacement, 3 code points. Code points above U+FFFF are left as they are.
    const TextCase cases[] = {
        {"default", [] { return CString(); }, "", 0, nullptr},
        {"null text", [] { return CString(static_cast<const char*>(nullptr)); }, "", 0, nullptr},
        {"limit 3 keeps h", [] { return CString("h\xC3\xA9llo", 3); }, "h", 1, nullptr},
        {"limit 4 keeps h and e acute", [] { return CString("h\xC3\xA9llo", 4); }, "h\xC3\xA9", 2, nullptr},
        {"continuation byte first", [] { return CString("\x80" "abc"); }, "", 0, nullptr},
        {"invalid lead byte later", [] { return CString("ab\xFF"); }, "", 0, nullptr},
        {"character cut short by the end", [] { return CString("ab\xE2\x82"); }, "", 0, nullptr},
        {"utf16 surrogate pair", [] { return CString(u"\U0001F600"); }, "\xF0\x9F\x98\x80", 1, nullptr},
        {"utf16 lone high surrogate", [] { const char16_t t[] = {0xD83D, 'a', 0}; return CString(t); }, "", 0,
         "CString::CString(): std::exception (Invalid UTF-16)"},
        {"utf16 U+FFFE", [] { return CString(u"a\uFFFE"); }, "", 0, "CString::CString(): std::exception (Invalid code point)"},
        {"utf16 limit never splits a pair", [] { return CString(u"ab\U0001F600", 6); }, "ab", 2, nullptr},
        {"one code point", [] { return CString(0x20AC); }, "\xE2\x82\xAC", 1, nullptr},
        {"code point zero", [] { return CString(0); }, "", 0, nullptr},
        {"mid(1, 2)", [] { return CString("abcd").mid(1, 2); }, "bc", 2, nullptr},
        {"mid(5)", [] { return CString("abcd").mid(5); }, "", 0, nullptr},
        {"mid(0, -1)", [] { return CString("abcd").mid(0, -1); }, "abcd", 4, nullptr},
        {"mid(1, -1)", [] { return CString("abcd").mid(1, -1); }, "", 0, nullptr},
        {"mid counts code points", [] { return CString("\xC3\xA9\xE2\x82\xAC" "x").mid(1); }, "\xE2\x82\xAC" "x", 2, nullptr},
        {"remove(1, 100)", [] { return changed("abcd", [](CString& s) { s.remove(1, 100); }); }, "a", 1, nullptr},
        {"remove(3, 1)", [] { return changed("abcd", [](CString& s) { s.remove(3, 1); }); }, "abcd", 4, nullptr},
        {"keepRange(1, 3)", [] { return changed("abcd", [](CString& s) { s.keepRange(1, 3); }); }, "bc", 2, nullptr},
        {"truncate(-1) keeps all", [] { return changed("ab", [](CString& s) { s.truncate(-1); }); }, "ab", 2, nullptr},
        {"insert at the length", [] { return changed("ab", [](CString& s) { s.insert(2, CString("x")); }); }, "ab", 2, nullptr},
        {"insert a copy of itself", [] { return changed("ab", [](CString& s) { s.insert(0, CString(s)); }); }, "ab", 2, nullptr},
        {"insert before a code point",
         [] { return changed("a\xC3\xA9", [](CString& s) { s.insert(1, CString("XY")); }); }, "aXY\xC3\xA9", 4, nullptr},
        {"append itself", [] { return changed("ab", [](CString& s) { s += s; }); }, "abab", 4, nullptr},
        {"append text and a code point",
         [] { return changed("a", [](CString& s) { s += "b"; s.appendChar(0x1F600); }); }, "ab\xF0\x9F\x98\x80", 3, nullptr},
        {"operator+", [] { return CString("ab") + CString("c"); }, "abc", 3, nullptr},
        {"setAt with a longer encoding",
         [] { return changed("abc", [](CString& s) { s.setAt(1, 0x20AC); }); }, "a\xE2\x82\xAC" "c", 3, nullptr},
        {"setAt past the end", [] { return changed("abc", [](CString& s) { s.setAt(3, 'x'); }); }, "abc", 3, nullptr},
        {"replace by a longer code point",
         [] { return changed("abab", [](CString& s) { s.replace('b', 0xE9); }); }, "a\xC3\xA9" "a\xC3\xA9", 4, nullptr},
        {"trimRight of axx", [] { return changed("axx", [](CString& s) { s.trimRight('x'); }); }, "a", 1, nullptr},
        {"trimRight of xxx", [] { return changed("xxx", [](CString& s) { s.trimRight('x'); }); }, "x", 1, nullptr},
        {"trimLeft of xxa", [] { return changed("xxa", [](CString& s) { s.trimLeft('x'); }); }, "a", 1, nullptr},
        {"trimLeft of xx", [] { return changed("xx", [](CString& s) { s.trimLeft('x'); }); }, "x", 1, nullptr},
        {"clear", [] { return changed("abc", [](CString& s) { s.clear(); }); }, "", 0, nullptr},
        {"makeUpper Cyrillic",
         [] { return changed("привет", [](CString& s) { s.makeUpper(); }); }, "ПРИВЕТ", 6, nullptr},
        {"makeLower Latin-1", [] { return changed("ÀÉ Ü", [](CString& s) { s.makeLower(); }); }, "àé ü", 4, nullptr},
        {"makeUpper beyond the stack buffer",
         [] { return changed(longLower().c_str(), [](CString& s) { s.makeUpper(); }); }, longUpper().c_str(), 200, nullptr},
        {"makeUpper ends at an invalid sequence",
         [] { return changed("ab\xC3(cd", [](CString& s) { s.makeUpper(); }); }, "AB\xEF\xBF\xBD", 3, nullptr},
        {"makeUpper leaves code points above U+FFFF",
         [] { return changed("\xF0\x90\x90\xA8" "a", [](CString& s) { s.makeUpper(); }); }, "\xF0\x90\x90\xA8" "A", 2, nullptr},
        {"format", [] { return changed("", [](CString& s) { s.format("%d-%s-%%", 7, "x"); }); }, "7-x-%", 5, nullptr},
        {"formatW", [] { return changed("", [](CString& s) { s.formatW(u"%d %ls", 5, L"w\u00E9"); }); }, "5 w\xC3\xA9", 4, nullptr},
    };
    ErrorLines& errors = ErrorLines::instance();
    // Drains whatever earlier tests logged, so the first row sees only its own lines.
    errors.take();
    for (const TextCase& c : cases) {
        // make runs inside the loop, after the drain, so any line it logs is attributed to this
        // row by the take below.
        const CString s = c.make();
        if (c.text != nullptr) {
            EXPECT_STREQ(s.c_str(), c.text) << c.name;
        }
        EXPECT_EQ(s.length(), c.length) << c.name;
        // byteSize counts the terminating zero, so it is one more than strlen of the text.
        EXPECT_EQ(s.byteSize(), std::strlen(s.c_str()) + 1) << c.name;
        EXPECT_EQ(s.isEmpty(), c.length == 0) << c.name;
        const std::vector<std::string> lines = errors.take();
        if (c.logged == nullptr) {
            // gtest evaluates the streamed message only when the check fails, so front() is
            // reached only when lines is not empty.
            EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
        } else {
            // ASSERT ends the test on a wrong count, so lines[0] below is read only when exactly
            // one line exists.
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
    }
}

// Default, null and cleared strings all point at one shared empty block that holds just the zero.
// An empty text given a limit still gets its own block with that many bytes of room.
TEST(CString, EmptyStringsShareOneBlockAndLimitsGiveRoom) {
    CString cleared("abc");
    cleared.clear();
    const CString fromNull(static_cast<const char*>(nullptr));
    const CString byDefault;
    EXPECT_EQ(byDefault.c_str(), cleared.c_str());
    EXPECT_EQ(byDefault.c_str(), fromNull.c_str());
    EXPECT_EQ(byDefault.byteSize(), 1u);

    const CString roomy("", 100);
    EXPECT_NE(roomy.c_str(), byDefault.c_str());
    EXPECT_EQ(capacity(roomy), 100);
    // The block is sized by the limit, 3, not by the one byte of text kept.
    EXPECT_EQ(capacity(CString("h\xC3\xA9llo", 3)), 3);
    EXPECT_EQ(capacity(CString("abc")), 4);

    CString grown = roomy;  // shared: appending copies into an exact block
    grown += "xy";
    // The copy of the shared block holds exactly "xy" and its zero, 3 bytes, not roomy's 100.
    EXPECT_EQ(capacity(grown), 3);
    CString own("", 100);
    const char* block = own.c_str();
    own += "xy";  // unshared with room: in place
    // The same pointer shows that no new block was made, because the block was unshared and had
    // room.
    EXPECT_EQ(own.c_str(), block);
    EXPECT_STREQ(own.c_str(), "xy");
}

// Copies share one block with a count of 2. The first change to either one copies the text out, so
// the other keeps its content and both counts drop to 1.
TEST(CString, CopiesShareUntilOneChanges) {
    CString a("abc");
    CString b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(refs(a), 2);
    b.setAt(0, 'x');
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "xbc");
    EXPECT_EQ(refs(a), 1);
    EXPECT_EQ(refs(b), 1);

    const char* own = b.c_str();
    b.setAt(1, 'y');  // unshared, same length: in place
    EXPECT_EQ(b.c_str(), own);
    // b = a shares the block again. truncate(0) then detaches b, which brings a's count back to 1
    // and leaves a's text untouched.
    b = a;
    EXPECT_EQ(refs(a), 2);
    b.truncate(0);
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_EQ(refs(a), 1);
}

// Eight threads each run 100000 rounds of copying, assigning and clearing empty strings, all
// touching the count of the one shared empty block. The count read after the joins must equal the
// one read before, so every increment made by a copy was matched by a decrement.
TEST(CString, SharedEmptyTextIsSafeToCopyFromManyThreads) {
    // The temporary CString() adds to the count while it lives, and the final read at the end
    // includes it in the same way.
    const std::int32_t before = refs(CString());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100000; ++i) {
                CString a;
                CString b(a);
                a = b;
                b.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(refs(CString()), before);
    EXPECT_STREQ(CString().c_str(), "");
}

// Results are computed when the array is initialised. Every index and result counts code points,
// and -1 means not found.
TEST(CString, SearchesCountCodePoints) {
    struct Case {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"find empty", CString("abc").find(CString("")), -1},
        {"find bc from 2", CString("abcbc").find(CString("bc"), 2), 3},
        {"find bc from 0", CString("abcbc").find(CString("bc")), 1},
        {"find longer than the rest", CString("abcbc").find(CString("bcx"), 3), -1},
        {"find from past the end", CString("abc").find(CString("c"), 3), -1},
        {"find after multibyte", CString("\xC3\xA9\xE2\x82\xAC" "ab").find(CString("ab")), 2},
        {"find periodic pattern", CString("aabaabaaab").find(CString("aabaaab")), 3},
        {"find absent", CString("abc").find(CString("d")), -1},
        {"find after invalid UTF-8", CString("\xC3(ab").find(CString("ab")), -1},
        {"findChar", CString("x\xE2\x82\xAC" "y").findChar(0x20AC), 1},
        {"reverseFind a", CString("abca").reverseFind('a'), 3},
        {"reverseFind x", CString("abca").reverseFind('x'), -1},
        {"reverseFind first", CString("abc").reverseFind('a'), 0},
        {"reverseFind empty", CString().reverseFind('a'), -1},
        {"reverseFind c before 2", CString("abc").reverseFind('c', 2), -1},
        {"reverseFind a before 10", CString("abca").reverseFind('a', 10), 3},
        {"reverseFind before -1", CString("abca").reverseFind('a', -1), -1},
        {"reverseFind multibyte", CString("\xC3\xA9x\xC3\xA9y").reverseFind(0xE9), 2},
    };
    // Worked rows: in "aabaabaaab" the pattern "aabaaab" matches six characters at 0 and then
    // fails, and the real match starts at 3, inside that partial match. reverseFind with a start
    // looks only before it, so 'c' before 2 in "abc" is -1, a start of 10 still finds 3, and a
    // start of -1 finds nothing.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

// Each run puts "kept" in the container first, so the checks show that split appends to what is
// already there. Empty pieces between and after separators are kept: "a||b|" gives a, empty, b,
// empty, while empty text adds nothing.
TEST(CString, SplitAppendsEveryPieceIncludingEmptyOnes) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a|b|", {"a", "b", ""}},
        {"a||b|", {"a", "", "b", ""}},
        {"|", {"", ""}},
        {"no separator", {"no separator"}},
        {"\xC3\xA9|\xE2\x82\xAC", {"\xC3\xA9", "\xE2\x82\xAC"}},
    };
    for (const Case& c : cases) {
        navsys::Container<CString> pieces;
        pieces.add(CString("kept"));
        CString(c.text).split('|', pieces);
        ASSERT_EQ(pieces.size(), static_cast<int>(c.pieces.size()) + 1) << c.text;
        EXPECT_STREQ(pieces.at(0)->c_str(), "kept");
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(pieces.at(static_cast<int>(i) + 1)->c_str(), c.pieces[i]) << c.text << " piece " << i;
    }
}

TEST(CString, ToWideWritesPairsWholeAndZeroOnlyWhenRoomIsLeft) {
    struct Case {
        const char* text;
        unsigned n;
        std::u16string expected;  // units written, then the zero when written < n
        unsigned written;
    } cases[] = {
        {"ab", 2, u"ab", 2},
        {"ab", 3, std::u16string(u"ab") + u'\0', 2},
        {"a\xF0\x9F\x98\x80", 2, std::u16string(u"a") + u'\0', 1},
        {"a\xF0\x9F\x98\x80", 3, u"a\U0001F600", 3},
        {"", 1, std::u16string(1, u'\0'), 0},
    };
    for (const Case& c : cases) {
        // A buffer of n+1 units filled with '#' shows exactly what was written. With n 2, "a"
        // followed by a four-byte character writes only "a": the surrogate pair needs two units
        // and only one is left, so the zero goes into that slot and 1 is returned. With n 3 the
        // pair fits and no zero is written.
        std::u16string buffer(c.n + 1, u'#');
        EXPECT_EQ(CString(c.text).toWide(&buffer[0], c.n), c.written) << c.text;
        EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.text;
        EXPECT_EQ(buffer[c.expected.size()], u'#') << c.text;
    }
}

// Order follows raw bytes. "z" (0x7A) sorts before a two-byte sequence starting with 0xC3, a
// three-byte sequence starting with 0xEF sorts before a four-byte one starting with 0xF0, and a
// prefix sorts before the longer string.
TEST(CString, ComparisonIsUtf8ByteOrder) {
    EXPECT_TRUE(CString("ab") == CString("ab"));
    EXPECT_FALSE(CString("ab") == CString("abc"));
    EXPECT_TRUE(CString("ab") != CString("aB"));
    EXPECT_TRUE(CString("ab") < CString("abc"));
    EXPECT_FALSE(CString("abc") < CString("ab"));
    EXPECT_TRUE(CString("z") < CString("\xC3\xA9"));
    EXPECT_TRUE(CString("\xEF\xBF\xBD") < CString("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(CString("ab") < CString("ab"));
}

TEST(CString, DecodingOperationsRaiseOnInvalidTextAndInvalidReplacements) {
    const CString broken("a\xC3(b");  // the lead byte announces a sequence that is not there
    // Length steps by lead bytes: 'a', then 0xC3 claims two bytes and takes '(' with it, then 'b',
    // giving 3. Only decoding the character at index 1 notices the bad sequence and throws.
    EXPECT_EQ(broken.length(), 3u);
    EXPECT_THROW(broken.at(1), utf8::invalid_utf8);
    EXPECT_EQ(broken.at(0), static_cast<unsigned>('a'));
    // Indexes outside 0 to length-1 give 0 instead of throwing.
    EXPECT_EQ(broken.at(3), 0u);
    EXPECT_EQ(broken.at(-1), 0u);
    EXPECT_THROW(CString(broken).replace('a', 'b'), utf8::invalid_utf8);
    char16_t wide[8];
    EXPECT_THROW(broken.toWide(wide, 8), utf8::invalid_utf8);
    const CString overlong("a\xE0\x80\x80");  // '/' in three bytes: found stepping back
    // trimRight and reverseFind walk backwards from the end and throw when they reach the overlong
    // sequence.
    EXPECT_THROW(CString(overlong).trimRight('x'), utf8::invalid_utf8);
    EXPECT_THROW(overlong.reverseFind('a'), utf8::invalid_utf8);

    const CString nonCharacter("a\xEF\xBF\xBE");
    EXPECT_THROW(nonCharacter.at(1), utf8::invalid_code_point);

    // Each invalid replacement throws before anything is written, so the string stays "abc".
    for (const int bad : {0xD800, 0xFFFE, 0xFFFF, 0x110000}) {
        CString s("abc");
        EXPECT_THROW(s.replace('b', bad), utf8::invalid_code_point) << bad;
        EXPECT_STREQ(s.c_str(), "abc");
    }
}

TEST(CString, FormatCutsLongOutputAtACharacterBoundary) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "\xC3\xA9";
    CString s;
    s.format("%s", text.c_str());
    EXPECT_EQ(s.byteSize(), 4095u);  // 2047 two-byte characters and the zero
    EXPECT_EQ(s.length(), 2047u);
    // 3000 two-byte characters are 6000 bytes, and the result holds at most 4096 bytes including
    // the zero. On its own, 2048 characters would need 4096 bytes plus the zero, so the cut falls
    // back to 2047 characters (4094 + 1 = 4095). With "x" first, 1 + 2047 × 2 = 4095 bytes plus
    // the zero gives 4096 bytes and 2048 code points.
    s.format("x%s", text.c_str());
    EXPECT_EQ(s.byteSize(), 4096u);
    EXPECT_EQ(s.length(), 2048u);
}

// EncodedLength steps up at 0x80, 0x800 and 0x10000 and gives 0 above 0x10FFFF. SequenceLength
// gives 0 for the continuation bytes 0x80 and 0xBF and for the leads 0xF8 and 0xFF.
TEST(Utf8Helpers, LengthsAndSearchesOnZeroTerminatedText) {
    struct LengthCase {
        unsigned codePoint;
        unsigned encoded;
    } lengths[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}, {0x110000, 0}};
    for (const LengthCase& c : lengths)
        EXPECT_EQ(navsys::utf8EncodedLength(c.codePoint), c.encoded) << std::hex << c.codePoint;

    struct LeadCase {
        unsigned char lead;
        unsigned length;
    } leads[] = {{'a', 1}, {0xC3, 2}, {0xE2, 3}, {0xF0, 4}, {0x80, 0}, {0xBF, 0}, {0xF8, 0}, {0xFF, 0}};
    for (const LeadCase& c : leads)
        EXPECT_EQ(navsys::utf8SequenceLength(c.lead), c.length) << int(c.lead);

    // The text is 'a' at byte 0, a three-byte character at bytes 1 to 3, 'b' at byte 4 and the
    // same character again at bytes 5 to 7.
    const char* text = "a\xE2\x82\xAC" "b\xE2\x82\xAC";
    // FindNext returns the position just after the first match, text + 4, not the start of the
    // match.
    EXPECT_EQ(navsys::utf8FindNext(text, 0x20AC), text + 4);
    EXPECT_EQ(navsys::utf8FindNext(text, 'z'), nullptr);
    // An invalid byte before the target ends the search with null.
    EXPECT_EQ(navsys::utf8FindNext("a\xFF" "b", 'b'), nullptr);
    // FindLast returns the start of the last match, byte 5. Text that starts with continuation
    // bytes holds no whole character to find, so it gives null.
    EXPECT_EQ(navsys::utf8FindLast(text, 0x20AC), text + 5);
    EXPECT_EQ(navsys::utf8FindLast(text, 'a'), text);
    EXPECT_EQ(navsys::utf8FindLast(text, 'z'), nullptr);
    EXPECT_EQ(navsys::utf8FindLast("\x82\xAC", 0x20AC), nullptr);
}

}  // namespace
