// Fuzzes the BOCU-1 codec. The input is read three ways: as BOCU-1 (decoded
// whole and code point by code point, which must agree; a decoded text must
// encode and decode back to itself), and as UTF-8 (a valid text must survive
// encoding and decoding; two valid halves must order alike as code points
// and as BOCU-1).

#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "navcore_bocu1.h"
#include "navcore_exceptions.h"
#include "navcore_strings.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The code points of a BOCU-1 text one call at a time; false on an error.
bool code_points(const std::string& bocu1, std::vector<std::int32_t>& out) {
    navcore::Bocu1_decoder_state state;
    const char* p = bocu1.data();
    const char* end = p + bocu1.size();
    try {
        while (p < end) {
            const char* before = p;
            const std::int32_t c = navcore::bocu1_decode_codepoint(state, p, end);
            check(p > before && p <= end);
            if (c < 0)
                break;
            check(c <= 0x10FFFF);
            out.push_back(c);
        }
    } catch (const navcore::E_bocu1_error&) {
        return false;
    }
    return true;
}

std::vector<std::int32_t> utf8_code_points(const std::string& text) {
    std::vector<std::int32_t> out;
    for (const char* p = text.data(); p != text.data() + text.size();)
        out.push_back(std::int32_t(navcore::utf::next(p, text.data() + text.size())));
    return out;
}

void fuzz_as_bocu1(const std::string& bocu1) {
    std::vector<std::int32_t> stepped;
    const bool steps_ok = code_points(bocu1, stepped);
    std::string utf8 = "unchanged";
    try {
        navcore::navcore_Bocu1ToUtf8(bocu1, utf8);
    } catch (const std::exception&) {
        check(utf8 == "unchanged");
        return;
    }
    check(steps_ok);
    check(utf8_code_points(utf8) == stepped);
    std::string again;
    navcore::navcore_Bocu1FromUnicode(utf8, again);
    std::string back;
    navcore::navcore_Bocu1ToUtf8(again, back);
    check(back == utf8);
}

bool valid_utf8(const std::string& text) {
    return navcore::utf::find_invalid(text.data(), text.data() + text.size()) == text.data() + text.size();
}

std::string to_bocu1(const std::string& text) {
    std::string bocu1;
    navcore::navcore_Bocu1FromUnicode(text, bocu1);
    return bocu1;
}

void fuzz_as_utf8(const std::string& text) {
    if (!valid_utf8(text))
        return;
    const std::string bocu1 = to_bocu1(text);
    check(bocu1.size() <= 2 * text.size());
    std::string back;
    navcore::navcore_Bocu1ToUtf8(bocu1, back);
    check(back == text);
}

// Both halves, when valid, order alike as code points and as BOCU-1 bytes
// (std::string compares bytes as unsigned char).
void fuzz_order(const std::string& input) {
    const std::string a = input.substr(0, input.size() / 2);
    const std::string b = input.substr(input.size() / 2);
    if (!valid_utf8(a) || !valid_utf8(b))
        return;
    check((utf8_code_points(a) < utf8_code_points(b)) == (to_bocu1(a) < to_bocu1(b)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz_as_bocu1(input);
    fuzz_as_utf8(input);
    fuzz_order(input);
    return 0;
}
