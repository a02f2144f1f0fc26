/*
 * Converts between UTF-8 text and BOCU-1 bytes, where each code point is stored as a signed
 * difference from a state value derived from the code point before it. Decoding goes through
 * bocu1_decode_codepoint, one code point per call, with Bocu1_decoder_state carried between calls.
 * navcore_Bocu1ToUtf8 either fills a 64-byte stack area or counts the UTF-8 size in a first pass
 * and writes it in a second. Encoding first turns UTF-8 into UTF-16 in the environment's scratch
 * string, then bocu1_encode_utf16 packs differences with pack_diff into an output area that grows
 * on retry. Malformed input raises E_bocu1_error or a utf8 exception.
 */
#include "navcore_bocu1.h"

#include <utf8.h>

#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_strings.h"

namespace navcore {

namespace {

// The state at the start of text and after every control or reset byte. A leading 'A' (0x41) is
// the difference 1 and encodes as the single byte 0x91.
constexpr std::int32_t initial_prev = 0x40;
// Trail bytes have 243 digit values: the 20 low bytes listed below plus the 223 bytes 0x21 to
// 0xFF. So 0xFF is a legal trail byte, even though as a lead it is the reset.
constexpr std::int32_t trail_count = 243;
// The reaches are the extreme differences each length holds, each built on the previous one. 63
// plus 43 two-byte leads (0xD0..0xFA) times 243 gives 10512, and 10512 + 3 * 243 * 243 gives
// 187659; the negative side mirrors this from -64.
constexpr std::int32_t reach_pos_1 = 63;
constexpr std::int32_t reach_neg_1 = -64;
constexpr std::int32_t reach_pos_2 = 10512;
constexpr std::int32_t reach_neg_2 = -10513;
constexpr std::int32_t reach_pos_3 = 187659;
constexpr std::int32_t reach_neg_3 = -187660;
// A single byte is middle plus the difference, so the one-byte range -64..63 maps to bytes
// 0x50..0xCF.
constexpr std::uint8_t middle = 0x90;
// 0x25..0x4F and 0xD0..0xFA start two-byte forms, 0x22..0x24 and 0xFB..0xFD start three-byte
// forms, and 0x21 and 0xFE start four-byte forms.
constexpr std::uint8_t start_neg_2 = 0x50;
constexpr std::uint8_t start_neg_3 = 0x25;
constexpr std::uint8_t start_neg_4 = 0x22;
constexpr std::uint8_t start_pos_2 = 0xD0;
constexpr std::uint8_t start_pos_3 = 0xFB;
constexpr std::uint8_t start_pos_4 = 0xFE;
constexpr std::uint8_t reset_byte = 0xFF;
constexpr std::int32_t max_code_point = 0x10FFFF;
// Input of at most 64 bytes is first decoded into a 64-byte stack area, which must keep 8 bytes
// free after each append.
constexpr std::size_t small_text_bytes = 64;
constexpr std::size_t small_area_slack = 8;
// The encoder tries this many output sizes, doubling the size each time.
constexpr int encode_attempts = 4;

// Trail digits 0-19 use the bytes between the controls that must stay
// themselves (NUL, tab, line ends, ...); digits 20-242 are byte - 13.
constexpr std::uint8_t low_trail_bytes[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x10, 0x11, 0x12, 0x13,
                                              0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1C, 0x1D, 0x1E, 0x1F};

// Gives the state that the next code point is encoded against. Hiragana and Hangul get the middle
// of their blocks. For CJK the state is 0x4E00 + 10513 = 0x7711, so two-byte differences from
// -10513 to +10512 reach 0x4E00 through 0xA021, the whole block. Elsewhere it is the middle of the
// 128-code-point block, e.g. 0x0E15 gives 0x0E40.
std::int32_t state_after(std::int32_t c) {
    if (c >= 0x3040 && c <= 0x309F)
        return 0x3070;  // middle of Hiragana
    if (c >= 0x4E00 && c <= 0x9FA5)
        return 0x4E00 - reach_neg_2;  // CJK: one two-byte reach covers the block
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (0xD7A3 + 0xAC00) / 2;  // middle of Hangul
    return (c & ~0x7F) + initial_prev;
}

// Inverts trail_byte. Bytes 0x21 and up give 20..242, and the table bytes give 0..19 in table
// order. The bytes missing from both (0x00, 0x07..0x0F, 0x1A, 0x1B, 0x20) give -1.
std::int32_t trail_digit(std::uint8_t b) {
    if (b >= 0x21)
        return b - 13;
    if (b >= 0x01 && b <= 0x06)
        return b - 0x01;
    if (b >= 0x10 && b <= 0x19)
        return b - 0x10 + 6;
    if (b >= 0x1C && b <= 0x1F)
        return b - 0x1C + 16;
    return -1;
}

// digit must be 0..242; e.g. 5 gives 0x06 and 20 gives 0x21.
std::uint8_t trail_byte(std::int32_t digit) {
    return digit < 20 ? low_trail_bytes[digit] : std::uint8_t(digit + 13);
}

// Leads of two-byte forms, which bocu1_decode_codepoint decodes inline.
bool is_two_byte_lead(std::uint8_t b) {
    return (b >= start_neg_3 && b < start_neg_2) || (b >= start_pos_2 && b < start_pos_3);
}

[[noreturn]] void bocu1_fail(const char* message) { throw E_bocu1_error(message); }

// Lead bytes of multi-byte sequences: the difference the lead stands for and
// the number of trail bytes.
void lead_value(std::uint8_t b, std::int32_t& diff, int& count) {
    // Each lead adds the base of its range to the value of its trail digits. E.g. lead 0xD1 stands
    // for 243 + 64 = 307, so trail digit d yields prev + 307 + d. Negative leads count down from
    // 0x50: 0x4F stands for -307, and its digits 0..242 give -307..-65.
    if (b >= start_pos_2) {
        if (b < start_pos_3) {
            diff = (b - start_pos_2) * trail_count + reach_pos_1 + 1;
            count = 1;
        } else if (b < start_pos_4) {
            diff = (b - start_pos_3) * trail_count * trail_count + reach_pos_2 + 1;
            count = 2;
        } else {
            diff = reach_pos_3 + 1;
            count = 3;
        }
    } else if (b >= start_neg_3) {
        diff = (b - start_neg_2) * trail_count + reach_neg_1;
        count = 1;
    } else if (b >= start_neg_4) {
        diff = (b - start_neg_3) * trail_count * trail_count + reach_neg_2;
        count = 2;
    } else {
        // For lead 0x21 the base is -243^3 - 187660, so three trail digits of up to 243^3 - 1 end
        // at -187661, just below the three-byte range.
        diff = -trail_count * trail_count * trail_count + reach_neg_3;
        count = 3;
    }
}

// Handles three- and four-byte forms. It also gets two-byte leads that are the last byte of input,
// which then fail as truncated. Trail digits are read most significant first, in base 243.
std::int32_t decode_multi_byte(std::int32_t prev, std::uint8_t lead, const char*& pos, const char* end) {
    std::int32_t diff;
    int count;
    lead_value(lead, diff, count);
    std::int32_t digits = 0;
    for (int i = 0; i < count; ++i) {
        if (pos == end)
            bocu1_fail("truncated sequence");
        const std::int32_t digit = trail_digit(std::uint8_t(*pos++));
        if (digit < 0)
            bocu1_fail("illegal char");
        digits = digits * trail_count + digit;
    }
    // Any result outside 0..0x10FFFF is rejected, whatever the state was.
    const std::int32_t c = prev + diff + digits;
    if (c < 0 || c > max_code_point)
        bocu1_fail("invalid codepoint");
    return c;
}

// Writes the difference as 1 to 4 bytes; returns the count.
int pack_diff(std::int32_t diff, std::uint8_t* bytes) {
    std::int32_t lead;
    int count;
    // bytes must hold 4 entries. Each branch subtracts the base of its range, leaving an offset
    // that the loop below splits into trail digits and a lead offset.
    if (diff >= reach_neg_1) {
        if (diff <= reach_pos_1) {
            bytes[0] = std::uint8_t(middle + diff);
            return 1;
        }
        if (diff <= reach_pos_2) {
            diff -= reach_pos_1 + 1;
            lead = start_pos_2;
            count = 1;
        } else if (diff <= reach_pos_3) {
            diff -= reach_pos_2 + 1;
            lead = start_pos_3;
            count = 2;
        } else {
            diff -= reach_pos_3 + 1;
            lead = start_pos_4;
            count = 3;
        }
    } else if (diff >= reach_neg_2) {
        diff -= reach_neg_1;
        lead = start_neg_2;
        count = 1;
    } else if (diff >= reach_neg_3) {
        diff -= reach_neg_2;
        lead = start_neg_3;
        count = 2;
    } else {
        diff -= reach_neg_3;
        lead = start_neg_4;
        count = 3;
    }
    // Trail digits are written last to first. C++ division truncates toward zero, so a negative
    // offset gives a negative remainder, which is borrowed back into range. For diff -65 the
    // offset is -1, giving digit 242 (byte 0xFF) and lead 0x50 - 1 = 0x4F, which lead_value
    // decodes as -307 + 242 = -65.
    for (int i = count; i >= 1; --i) {
        std::int32_t digit = diff % trail_count;
        diff /= trail_count;
        if (digit < 0) {
            --diff;
            digit += trail_count;
        }
        bytes[i] = trail_byte(digit);
    }
    // After the loop, diff holds the lead's offset from the first lead of its range.
    bytes[0] = std::uint8_t(lead + diff);
    return count + 1;
}

// Byte count of c in UTF-8. A value that utf::is_valid_code_point rejects throws here, in the
// counting pass, before out is resized.
std::size_t utf8_length(std::int32_t c) {
    if (!utf::is_valid_code_point(std::uint32_t(c)))
        throw utf8::invalid_code_point(std::uint32_t(c));
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Counts the exact UTF-8 size in one decoding pass, sizes out once, then decodes again straight
// into it. A negative result means the input ended in a reset byte.
void two_pass_to_utf8(const char* begin, const char* end, std::string& out) {
    std::size_t total = 0;
    Bocu1_decoder_state state;
    for (const char* p = begin; p < end;) {
        const std::int32_t c = bocu1_decode_codepoint(state, p, end);
        if (c < 0)
            break;
        total += utf8_length(c);
    }
    out.resize(total);
    char* o = &out[0];
    // The second pass must restart from the initial state; starting from the first pass's final
    // state would shift every difference-coded value.
    state = Bocu1_decoder_state();
    for (const char* p = begin; p < end;) {
        const std::int32_t c = bocu1_decode_codepoint(state, p, end);
        if (c < 0)
            break;
        o = utf::append(std::uint32_t(c), o);
    }
}

// The small path; false when the UTF-8 form outgrows the area.
bool small_to_utf8(const char* begin, const char* end, std::string& out) {
    // Each append writes at most 4 bytes, and the loop stops once fewer than 8 bytes remain, so
    // the area never overflows. On false, out is untouched and the caller can start over.
    char area[small_text_bytes];
    char* o = area;
    Bocu1_decoder_state state;
    for (const char* p = begin; p < end;) {
        const std::int32_t c = bocu1_decode_codepoint(state, p, end);
        if (c < 0)
            break;
        o = utf::append(std::uint32_t(c), o);
        if (std::size_t(area + small_text_bytes - o) < small_area_slack)
            return false;
    }
    out.assign(area, std::size_t(o - area));
    return true;
}

}  // namespace

// Needs pos < end, because the first byte is read without a check. Returns one code point and
// advances pos past it. Reset bytes are consumed inside the loop, and -1 comes back only when the
// input ends right after a reset.
std::int32_t bocu1_decode_codepoint(Bocu1_decoder_state& state, const char*& pos, const char* end) {
    for (;;) {
        const std::uint8_t b = std::uint8_t(*pos++);
        // Bytes 0x00..0x20 stand for themselves. A space keeps the state; any other control resets
        // it to 0x40.
        if (b <= 0x20) {
            if (b != 0x20)
                state.prev = initial_prev;
            return b;
        }
        // One-byte form: with state 0x40, byte 0x91 gives 0x41. Below 0x3000 the new state is the
        // block middle, which matches what state_after gives for those values.
        if (b >= start_neg_2 && b < start_pos_2) {
            const std::int32_t c = state.prev + b - middle;
            state.prev = c < 0x3000 ? (c & ~0x7F) + initial_prev : state_after(c);
            return c;
        }
        if (b == reset_byte) {
            state.prev = initial_prev;
            if (pos == end)
                return -1;
            continue;
        }
        std::int32_t c;
        // Inline path for two-byte forms. A two-byte lead with nothing after it goes to
        // decode_multi_byte, which reports the truncation.
        if (is_two_byte_lead(b) && pos != end) {
            const std::int32_t diff = b >= start_pos_2 ? (b - start_pos_2) * trail_count + reach_pos_1 + 1
                                                       : (b - start_neg_2) * trail_count + reach_neg_1;
            const std::int32_t digit = trail_digit(std::uint8_t(*pos++));
            c = state.prev + diff + digit;
            if (digit < 0 || c < 0 || c > max_code_point)
                bocu1_fail("illegal char");
        } else {
            c = decode_multi_byte(state.prev, b, pos, end);
        }
        state.prev = state_after(c);
        return c;
    }
}

// Input over 64 bytes, or input whose UTF-8 form outgrows the stack area, is decoded from the
// start by the two-pass path.
void navcore_Bocu1ToUtf8(const char* begin, const char* end, std::string& out) {
    if (std::size_t(end - begin) <= small_text_bytes && small_to_utf8(begin, end, out))
        return;
    two_pass_to_utf8(begin, end, out);
}

void navcore_Bocu1ToUtf8(const std::string& bocu1, std::string& out) {
    navcore_Bocu1ToUtf8(bocu1.data(), bocu1.data() + bocu1.size(), out);
}

// The state starts at 0x40 on each call. Each code point is packed into a local buffer first, so
// it is written whole or not at all. When it does not fit, output_full is set and only the bytes
// already written are counted. output_full is only ever set, never cleared, so callers must start
// it at false.
std::size_t bocu1_encode_utf16(const char16_t* begin, const char16_t* end, std::uint8_t* out_begin,
                               std::uint8_t* out_end, bool& output_full) {
    std::int32_t prev = initial_prev;
    std::uint8_t* o = out_begin;
    for (const char16_t* it = begin; it != end;) {
        std::int32_t c = std::uint16_t(*it++);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. An unpaired surrogate is encoded as its own value.
        if (c >= 0xD800 && c <= 0xDBFF && it != end && *it >= 0xDC00 && *it <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint16_t(*it++) - 0xDC00);
        std::uint8_t bytes[4];
        int count = 1;
        // Controls and space are written as themselves, matching the decoder: space keeps prev,
        // the others reset it.
        if (c <= 0x20) {
            bytes[0] = std::uint8_t(c);
            if (c != 0x20)
                prev = initial_prev;
        } else {
            count = pack_diff(c - prev, bytes);
            prev = state_after(c);
        }
        if (out_end - o < count) {
            output_full = true;
            break;
        }
        for (int i = 0; i < count; ++i)
            *o++ = bytes[i];
    }
    return std::size_t(o - out_begin);
}

// The UTF-16 form is built in the environment's utf16_scratch, which each call clears. The output
// area starts at twice the UTF-8 length and doubles over four tries (2n, 4n, 8n, 16n bytes) before
// E_bocu1_error is thrown. Empty input yields an empty out on the first try.
void navcore_Bocu1FromUnicode(const char* begin, const char* end, std::string& out) {
    std::u16string& units = get_navcore_env().utf16_scratch;
    units.clear();
    for (const char* p = begin; p != end;)
        utf::append_utf16(utf::next(p, end), units);
    std::size_t area = 2 * std::size_t(end - begin);
    for (int attempt = 0; attempt < encode_attempts; ++attempt, area *= 2) {
        out.resize(area);
        bool full = false;
        // Bytes go straight into out's storage, and resize(written) then drops the unused tail.
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&out[0]);
        const std::size_t written =
            bocu1_encode_utf16(units.data(), units.data() + units.size(), bytes, bytes + area, full);
        if (!full) {
            out.resize(written);
            return;
        }
    }
    throw E_bocu1_error("navcore_Bocu1FromUnicode");
}

void navcore_Bocu1FromUnicode(const std::string& utf8, std::string& out) {
    navcore_Bocu1FromUnicode(utf8.data(), utf8.data() + utf8.size(), out);
}

}  // namespace navcore
