/*
 * Builds the byte forms of the keyword index: canonical texts and their B-tree keys, name records,
 * and payloads that either hold name records inline behind an offset table or point to a payload
 * stored on the record pages. Name records are encoded first and then passed whole to
 * encode_keyword_payload, which needs only their sizes and bytes.
 */
#include "keyword_index_writer.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

#include "navcore_bocu1.h"
#include "navcore_keyword.h"
#include "navcore_packed_map_writer.h"

namespace map_writer {

namespace {

using navcore::Packed_map_writer;

constexpr std::uint32_t front_flag = 1u << 24;
constexpr std::uint32_t linked_flag = 1u << 25;

std::string bocu1_of(const std::string& utf8) {
    std::string out;
    navcore::navcore_Bocu1FromUnicode(utf8, out);
    return out;
}

}  // namespace

std::string normalize_keyword(const std::string& utf8) {
    std::string valid;
    // Invalid UTF-8 sequences become U+FFFD before the shared normalizer sees the text.
    utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(valid), 0xFFFD);
    return navcore::normalize_keyword(valid);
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
    // Every length is checked before anything is written, so a too-long text yields an empty
    // vector instead of a partial record.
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
    // Tag indexes appear twice: here as a list, and below again with their objects.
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
    // The first record starts after the header word and n offset words: two records of 10 and 7
    // bytes get offsets 12 and 22.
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
    // The flags sit above the 24-bit length in the same word.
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
