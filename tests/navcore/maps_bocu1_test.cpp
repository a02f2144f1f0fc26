// BOCU-1 name text: the published byte forms, the errors of malformed and
// truncated input, the code points UTF-8 refuses, the short and the two-pass
// decoding, and 100,000 random texts from every plane that must round-trip
// and keep their order as bytes.

#include <gtest/gtest.h>
#include <utf8.h>

#include <random>
#include <thread>

#include "maps_test_support.h"
#include "navcore_bocu1.h"
#include "navcore_exceptions.h"

using namespace navcore;
using maps_test::Bytes;
using maps_test::hex;

namespace {

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string to_bocu1(const std::string& utf8) {
    std::string out;
    navcore_Bocu1FromUnicode(utf8, out);
    return out;
}

std::string to_utf8(const std::string& bocu1) {
    std::string out;
    navcore_Bocu1ToUtf8(bocu1, out);
    return out;
}

// utf::append writes the code point's UTF-8 bytes and returns how many it wrote, from one to four.
std::string utf8_of(const std::vector<std::uint32_t>& code_points) {
    std::string out;
    for (std::uint32_t c : code_points) {
        char bytes[4];
        out.append(bytes, utf::append(c, bytes));
    }
    return out;
}

// BOCU-1 of code points the UTF-8 side refuses, through the UTF-16 encoder.
std::string raw_bocu1(const std::u16string& units) {
    // Sized at four bytes per UTF-16 unit plus four; out is then cut to the n bytes written.
    std::string out(4 * units.size() + 4, '\0');
    bool full = false;
    const std::size_t n = bocu1_encode_utf16(units.data(), units.data() + units.size(),
                                             reinterpret_cast<std::uint8_t*>(&out[0]),
                                             reinterpret_cast<std::uint8_t*>(&out[0]) + out.size(), full);
    out.resize(n);
    return out;
}

TEST(Bocu1, PublishedFormsEncodeAndDecode) {
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"abc", "B1 B2 B3"},
        {"a b", "B1 20 B2"},
        {"\xD0\xB0\xD0\xB1", "D3 E4 81"},  // U+0430 U+0431: a two-byte sequence, then one byte
        {"a\tb\n", "B1 09 B2 0A"},
        {"\xE3\x81\x82\xE3\x81\x84", "FB 11 59 64"},  // Hiragana: the state moves to the middle of the block
    };
    for (const auto& c : cases) {
        // Each case is checked in both directions.
        EXPECT_EQ(to_bocu1(c.first), text_of(hex(c.second))) << c.second;
        EXPECT_EQ(to_utf8(text_of(hex(c.second))), c.first) << c.second;
    }
}

TEST(Bocu1, MalformedInputRaisesTheNamedErrorAndLeavesTheOutputAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"D0", "truncated sequence"},
        {"FB 21", "truncated sequence"},
        {"D0 07", "illegal char"},
        {"FE 21 00 21", "illegal char"},
        {"25 21", "illegal char"},        // two-byte difference below U+0000
        {"FE FF FF FF", "invalid codepoint"},
        {"21 21 21 21", "invalid codepoint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A failing decode must leave out as it was, and the check after the catch holds it to
        // that.
        std::string out = "unchanged";
        try {
            navcore_Bocu1ToUtf8(text_of(hex(c.first)), out);
            ADD_FAILURE() << "no error";
        } catch (const E_bocu1_error& e) {
            // The message must contain the named error text.
            EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
        }
        EXPECT_EQ(out, "unchanged");
    }
}

TEST(Bocu1, AResetByteEndsTheTextOrRestartsTheState) {
    // A trailing reset byte adds nothing, and a reset on its own decodes to an empty text.
    EXPECT_EQ(to_utf8(text_of(hex("B1 FF"))), "a");
    EXPECT_EQ(to_utf8(text_of(hex("FF"))), "");
    // A reset inside the text restarts the state, and the B1 after it still decodes as "a".
    EXPECT_EQ(to_utf8(text_of(hex("D3 E4 FF B1"))), "\xD0\xB0" "a");
    Bocu1_decoder_state state;
    const std::string resets = text_of(hex("FF FF"));
    const char* p = resets.data();
    // Resets are consumed up to the end, and -1 reports that no code point was found.
    EXPECT_EQ(bocu1_decode_codepoint(state, p, resets.data() + resets.size()), -1);
    EXPECT_EQ(p, resets.data() + resets.size());

    // A copied state continues several texts from the prefix they share.
    const std::string prefix = to_bocu1("\xD0\xB0");
    Bocu1_decoder_state after_prefix;
    const char* q = prefix.data();
    // Decodes U+0430 from the prefix, leaving the state where the shared prefix ends.
    bocu1_decode_codepoint(after_prefix, q, prefix.data() + prefix.size());
    // These bytes are the tail of the longer text, encoded relative to the state after U+0430.
    const std::string rest = to_bocu1("\xD0\xB0\xD0\xB1").substr(prefix.size());
    Bocu1_decoder_state copy = after_prefix;
    const char* r = rest.data();
    EXPECT_EQ(bocu1_decode_codepoint(copy, r, rest.data() + rest.size()), 0x431);
}

TEST(Bocu1, SurrogatesAndTheNonCharactersFFFEAndFFFFAreRefusedBothWays) {
    // The surrogate D800 and the non-characters FFFE and FFFF are refused when decoding.
    for (char16_t bad : {u'\xD800', u'\xFFFE', u'\xFFFF'}) {
        // Lengths 10 and 100 send the refusal through both the short decoding and the two-pass
        // decoding.
        for (std::size_t length : {10u, 100u}) {
            SCOPED_TRACE(std::to_string(int(bad)) + " in " + std::to_string(length) + " bytes");
            const std::string head = raw_bocu1(std::u16string(1, bad));
            // B1 bytes pad the encoded bad code point out to the chosen length.
            const std::string text = head + std::string(length - head.size(), '\xB1');
            ASSERT_EQ(text.size(), length);
            std::string out = "unchanged";
            EXPECT_THROW(navcore_Bocu1ToUtf8(text, out), utf8::invalid_code_point);
            EXPECT_EQ(out, "unchanged");
        }
    }
    std::string out = "unchanged";
    // The encoder refuses the same code points when they come from UTF-8, and a truncated sequence
    // throws not_enough_room; out stays untouched throughout.
    EXPECT_THROW(navcore_Bocu1FromUnicode(std::string("a\xEF\xBF\xBF"), out), utf8::invalid_code_point);
    EXPECT_THROW(navcore_Bocu1FromUnicode(std::string("a\xEF\xBF\xBE"), out), utf8::invalid_code_point);
    EXPECT_THROW(navcore_Bocu1FromUnicode(std::string("\xED\xA0\x80"), out), utf8::invalid_code_point);
    EXPECT_THROW(navcore_Bocu1FromUnicode(std::string("\xD0"), out), utf8::not_enough_room);
    EXPECT_EQ(out, "unchanged");
}

TEST(Bocu1, LongTextsAndShortTextsThatGrowTakeTheTwoPassPath) {
    // 100 Cyrillic letters make 200 bytes of UTF-8.
    const std::string cyrillic_100 = utf8_of(std::vector<std::uint32_t>(100, 0x430));
    EXPECT_EQ(to_utf8(to_bocu1(cyrillic_100)), cyrillic_100);
    std::vector<std::uint32_t> devanagari;
    // 60 code points of three UTF-8 bytes each: 180 bytes of UTF-8 from at most 64 bytes of
    // BOCU-1.
    for (std::uint32_t i = 0; i < 60; ++i)
        devanagari.push_back(0x900 + i);
    const std::string devanagari_text = utf8_of(devanagari);
    ASSERT_LE(to_bocu1(devanagari_text).size(), 64u) << "a short BOCU-1 text whose UTF-8 form is three times longer";
    EXPECT_EQ(to_utf8(to_bocu1(devanagari_text)), devanagari_text);

    std::vector<std::uint32_t> widest;
    for (int i = 0; i < 100; ++i) {
        widest.push_back(0x10FFFF);
        widest.push_back('a');
    }
    // 100 pairs of a four-byte and a one-byte code point make 500 bytes of UTF-8, so 800 encoded
    // bytes means eight per pair.
    const std::string text = utf8_of(widest);
    const std::string encoded = to_bocu1(text);
    EXPECT_EQ(encoded.size(), 800u) << "1.6 times the UTF-8 length: fits the first output area";
    EXPECT_EQ(to_utf8(encoded), text);
}

// A random code point: ASCII and controls, the rest of the BMP, or the
// supplementary planes, skipping surrogates and U+FFFE, U+FFFF.
std::uint32_t random_code_point(std::mt19937& random) {
    // Each of the four classes comes up about equally often.
    switch (random() % 4) {
    case 0:
        return random() % 0x80;
    case 1:
        return 0x80 + random() % (0x800 - 0x80);
    case 2: {
        std::uint32_t c;
        // Retries until c is outside the surrogates and below U+FFFE; since c stays under 0x10000,
        // that excludes only U+FFFE and U+FFFF beyond the surrogates.
        do
            c = 0x800 + random() % (0x10000 - 0x800);
        while ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE);
        return c;
    }
    default:
        return 0x10000 + random() % (0x110000 - 0x10000);
    }
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(Bocu1, RandomTextsFromEveryPlaneRoundTripAndKeepTheirOrder) {
    // A fixed seed makes every run draw the same texts.
    std::mt19937 random(20240615);
    // previous starts empty, so the first text is compared with the empty text.
    std::vector<std::uint32_t> previous;
    std::string previous_bocu1;
    for (int n = 0; n < 100000; ++n) {
        // Texts of 0 to 16 code points, the empty one included.
        std::vector<std::uint32_t> code_points(random() % 17);
        for (std::uint32_t& c : code_points)
            c = random_code_point(random);
        const std::string text = utf8_of(code_points);
        const std::string bocu1 = to_bocu1(text);
        ASSERT_EQ(to_utf8(bocu1), text) << n;
        // std::vector compares lexicographically by code point, and the byte order of the BOCU-1
        // forms must agree, so encoding keeps sort order.
        const int by_code_points = code_points < previous ? -1 : code_points == previous ? 0 : 1;
        ASSERT_EQ(sign(bocu1.compare(previous_bocu1)), by_code_points) << n;
        previous = code_points;
        previous_bocu1 = bocu1;
    }
}

TEST(Bocu1, ThreadsEncodeAtOnceEachInItsOwnScratch) {
    // Each thread round-trips its own three-letter text 2000 times and writes only its own flag.
    auto work = [](std::uint32_t base, bool* ok) {
        const std::string text = utf8_of({base, base + 1, base + 2});
        for (int i = 0; i < 2000; ++i)
            *ok = *ok && to_utf8(to_bocu1(text)) == text;
    };
    bool ok_a = true;
    bool ok_b = true;
    std::thread a(work, 0x430u, &ok_a);
    std::thread b(work, 0x4E00u, &ok_b);
    // Joining both threads before reading the flags orders their writes before the checks.
    a.join();
    b.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
}

}  // namespace
