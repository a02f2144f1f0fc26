#include "keyword_index_writer.h"

#include <locale.h>
#include <utf8.h>
#include <wctype.h>

#include <algorithm>
#include <iterator>

#include "navcore_bocu1.h"
#include "navcore_packed_map_writer.h"

namespace map_writer {

namespace {

using navcore::Packed_map_writer;

constexpr std::uint32_t front_flag = 1u << 24;
constexpr std::uint32_t linked_flag = 1u << 25;

// Lower-casing by the C.UTF-8 locale's tables, whatever the process locale.
char32_t to_lower(char32_t c) {
    static const locale_t utf8_ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    return utf8_ctype ? char32_t(towlower_l(wint_t(c), utf8_ctype)) : c;
}

std::string bocu1_of(const std::string& utf8) {
    std::string out;
    navcore::navcore_Bocu1FromUnicode(utf8, out);
    return out;
}

}  // namespace

bool is_keyword_separator(char32_t c) {
    static const char32_t separators[] = {0x09, 0x0A, 0x0B, 0x0C,   0x0D, 0x20, 0xA0, '/', '\\', ',', '.',
                                          ':',  ';',  '-',  0x2116, '"',  '\'', '?',  '(', ')',  '#'};
    return std::find(std::begin(separators), std::end(separators), c) != std::end(separators);
}

std::string normalize_keyword(const std::string& utf8) {
    std::string valid;
    utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid), 0xFFFD);
    std::string out;
    bool started = false;
    bool after_separator = false;
    for (auto it = valid.begin(); it != valid.end();) {
        char32_t c = utf8::next(it, valid.end());
        if (is_keyword_separator(c)) {
            if (started && !after_separator)
                out.push_back('\t');
            after_separator = true;
            continue;
        }
        started = true;
        after_separator = false;
        c = to_lower(c);
        if (c == 0x451)
            c = 0x435;
        utf8::append(c, std::back_inserter(out));
    }
    return out;
}

std::vector<std::size_t> word_starts(const std::string& canonical) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < canonical.size(); ++i)
        if ((i == 0 || canonical[i - 1] == '\t') && canonical[i] != '\t')
            starts.push_back(i);
    return starts;
}

Bytes keyword_key(const std::string& canonical) {
    const std::string bocu1 = bocu1_of(canonical);
    Bytes key(bocu1.begin(), bocu1.end());
    key.push_back(0);
    return key;
}

Bytes encode_name_record(const Keyword_name& name) {
    const std::string normalized = bocu1_of(name.normalized);
    if (normalized.size() > max_keyword_text_bytes)
        return {};
    std::vector<std::string> keywords;
    for (const std::string& k : name.keywords) {
        keywords.push_back(bocu1_of(k));
        if (keywords.back().size() > max_keyword_text_bytes)
            return {};
    }
    Byte_vector_stream stream;
    Packed_map_writer w(stream);
    w.write_u16(std::uint16_t(normalized.size()));
    w.write_raw(normalized.data(), std::uint32_t(normalized.size()));
    w.write_varint32(std::uint32_t(keywords.size()));
    for (const std::string& k : keywords) {
        w.write_varint32(0);
        w.write_varint32(std::uint32_t(k.size()));
        w.write_raw(k.data(), std::uint32_t(k.size()));
    }
    w.write_varint32(std::uint32_t(name.tag_objects.size()));
    for (const auto& tag : name.tag_objects)
        w.write_varint32(tag.first);
    w.write_varint32(std::uint32_t(name.regions.size()));
    for (std::uint32_t region : name.regions)
        w.write_varint32(region);
    w.write_varint32(0);
    for (const auto& tag : name.tag_objects) {
        w.write_varint32(tag.first);
        w.write_varint32(std::uint32_t(tag.second.size()));
        for (navcore::Obj_id object : tag.second)
            w.write_hier_obj_id(object);
    }
    w.write_string(name.display);
    return stream.take(w.tell());
}

Bytes encode_keyword_payload(bool front, const std::vector<Bytes>& name_records) {
    Byte_vector_stream stream;
    Packed_map_writer w(stream);
    const std::uint32_t n = std::uint32_t(name_records.size());
    w.write_u32(n | (front ? front_flag : 0));
    std::uint32_t offset = 4 + 4 * n;
    for (const Bytes& record : name_records) {
        w.write_u32(offset);
        offset += std::uint32_t(record.size());
    }
    for (const Bytes& record : name_records)
        w.write_raw(record.data(), std::uint32_t(record.size()));
    return stream.take(w.tell());
}

Bytes encode_linked_payload(bool front, std::uint32_t length, std::uint32_t page_index, std::uint16_t offset) {
    Byte_vector_stream stream;
    Packed_map_writer w(stream);
    w.write_u32(length | linked_flag | (front ? front_flag : 0));
    w.write_db_ptr(page_index, offset);
    return stream.take(w.tell());
}

Bytes encode_parent_payload(std::uint32_t region_code, navcore::Obj_id region) {
    Byte_vector_stream stream;
    Packed_map_writer w(stream);
    w.write_varint32(region_code);
    w.write_hier_obj_id(region);
    return stream.take(w.tell());
}

}  // namespace map_writer
