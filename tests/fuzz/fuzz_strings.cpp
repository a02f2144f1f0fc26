// Fuzzes the UTF conversions and the CString operations that parse text:
// construction from UTF-8 and UTF-16 with limits, searches, split, trims,
// case mapping, wide output and path parts. Checks the string invariants and
// that valid text survives a round trip.
//
// Input: byte 0 picks a separator / search code point, byte 1 a byte limit,
// the rest is the text (also read as UTF-16 units).

#include "NSContainer.h"
#include "NSFilePath.h"
#include "NSString.h"
#include "navcore_strings.h"

#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Characters as construction counts them: by the length each lead announces.
unsigned leadBytes(const char* text) {
    unsigned count = 0;
    for (const char* at = text; *at != '\0'; ++count)
        at += navsys::utf8SequenceLength(static_cast<unsigned char>(*at));
    return count;
}

void checkInvariants(const navsys::CString& s) {
    check(s.byteSize() == std::strlen(s.c_str()) + 1);
    check(s.length() <= s.byteSize() - 1);
    check(s.isEmpty() == (s.length() == 0));
}

void conversions(const std::string& text) {
    const char* end = text.data() + text.size();
    const bool valid = navcore::utf::find_invalid(text.data(), end) == end;
    try {
        const std::u16string wide = utf8_to_utf16(text);
        check(valid);
        check(utf16_to_utf8(wide) == text);
    } catch (const utf8::exception&) {
        check(!valid);
    }
    std::u16string units(text.size() / 2, u'\0');
    std::memcpy(&units[0], text.data(), units.size() * 2);
    try {
        const std::string narrow = utf16_to_utf8(units);
        check(utf8_to_utf16(narrow) == units);
    } catch (const utf8::exception&) {
    }
}

void stringOperations(const std::string& text, int codePoint, unsigned limit) {
    navsys::CString s(text.c_str());
    checkInvariants(s);
    if (!s.isEmpty())
        check(s.length() == leadBytes(s.c_str()));
    const navsys::CString limited(text.c_str(), limit);
    checkInvariants(limited);
    check(limited.byteSize() <= (limit == 0 ? 1 : limit));

    navsys::Container<navsys::CString> pieces;
    s.split(codePoint, pieces);
    for (int i = 0; i < pieces.size(); ++i)
        checkInvariants(*pieces.at(i));

    const navsys::CString pattern = s.mid(s.length() / 3, 3);
    const int found = s.find(pattern, 1);
    check(found == -1 || (found >= 1 && static_cast<unsigned>(found) < s.length()));
    s.findChar(codePoint);

    char16_t wide[64];
    try {
        const unsigned written = s.toWide(wide, 64);
        check(written <= 64);
    } catch (const utf8::exception&) {
    }
    try {
        navsys::CString trimmed(s);
        trimmed.trimRight(codePoint);
        trimmed.trimLeft(codePoint);
        checkInvariants(trimmed);
        check(trimmed.length() <= s.length());
        const int last = s.reverseFind(codePoint, static_cast<int>(limit));
        check(last < static_cast<int>(s.length()));
    } catch (const utf8::exception&) {
    }
    try {
        navsys::CString replaced(s);
        replaced.replace(codePoint, 'x');
        checkInvariants(replaced);
        check(replaced.length() == s.length());
    } catch (const utf8::exception&) {
    }
    navsys::CString upper(s);
    upper.makeUpper();
    checkInvariants(upper);
    navsys::CString edited(s);
    edited.insert(1, limited);
    edited.remove(static_cast<int>(limit % 7), static_cast<int>(limit % 13));
    try {
        edited.setAt(0, codePoint);  // decodes the old character when the sizes differ
    } catch (const utf8::exception&) {
    }
    checkInvariants(edited);
}

void pathOperations(const std::string& text) {
    navsys::CFilePath path(text.c_str());
    check(std::strchr(path.c_str(), '/') == nullptr);
    checkInvariants(path.fileName());
    checkInvariants(path.extension());
    navsys::CFilePath joined(path);
    joined.append(path.fileName());
    joined.setExtension(path.extension());
    joined.dropFirstComponent();
    checkInvariants(joined);
    checkInvariants(navsys::CFilePath::firstComponent(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int codePoint = data[0] < 0x80 ? data[0] : 0x400 + data[0];
    const unsigned limit = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    conversions(text);
    const std::string zeroFree(text.c_str());
    stringOperations(zeroFree, codePoint, limit);
    pathOperations(zeroFree);
    return 0;
}
