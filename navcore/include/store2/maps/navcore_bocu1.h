#pragma once
// BOCU-1 (Unicode Technical Note #6), the form of every text in the map
// files. Byte-wise comparison of two BOCU-1 texts orders them as their code
// point sequences, which the keyword index relies on. Inside the engine text
// is UTF-8; these functions convert between the two.
//
// Bytes: 0x00-0x20 stand for themselves; 0x50-0xCF are one-byte differences
// from the state; 0x25-0x4F and 0xD0-0xFA lead two-byte sequences, 0x22-0x24
// and 0xFB-0xFD three-byte, 0x21 and 0xFE four-byte; 0xFF resets the state.
// Trail bytes 0x01-0x06, 0x10-0x19, 0x1C-0x1F, 0x21-0xFF carry the digits
// 0-242, most significant first.
//
// Errors: E_bocu1_error "illegal char" (a byte that cannot trail, or a
// two-byte sequence outside U+0000..U+10FFFF), "truncated sequence" (the text
// ends inside a sequence), "invalid codepoint" (a longer sequence outside the
// range), "navcore_Bocu1FromUnicode" (no output area was large enough).
// UTF-8 on either side refuses surrogates, U+FFFE, U+FFFF and anything above
// U+10FFFF with utf8-cpp's exceptions; malformed UTF-8 input raises them too.
// A failed conversion leaves its output as it was.

#include <cstddef>
#include <cstdint>
#include <string>

namespace navcore {

// The base from which the next difference is measured; every text starts
// from the initial state. Copyable, so that the keys below a common prefix
// can be continued from the state the prefix left.
struct Bocu1_decoder_state {
    std::int32_t prev = 0x40;
};

// The next code point; pos moves past its bytes. Call only with pos < end.
// Returns -1 when nothing but reset bytes remained.
std::int32_t bocu1_decode_codepoint(Bocu1_decoder_state& state, const char*& pos, const char* end);

// Replaces out with the whole text. Texts of up to 64 bytes whose UTF-8 form
// stays short are converted in one pass on the stack; longer ones in two
// passes (count and check, then write into out sized once).
void navcore_Bocu1ToUtf8(const char* begin, const char* end, std::string& out);
void navcore_Bocu1ToUtf8(const std::string& bocu1, std::string& out);

// Replaces out with the whole text in BOCU-1. The UTF-16 form is built in the
// calling thread's scratch buffer of the engine environment.
void navcore_Bocu1FromUnicode(const char* begin, const char* end, std::string& out);
void navcore_Bocu1FromUnicode(const std::string& utf8, std::string& out);

// Encodes UTF-16 units (pairs as their code point) from the initial state
// into [out_begin, out_end); returns the bytes written. Sets output_full and
// stops when a sequence does not fit.
std::size_t bocu1_encode_utf16(const char16_t* begin, const char16_t* end, std::uint8_t* out_begin,
                               std::uint8_t* out_end, bool& output_full);

}  // namespace navcore
