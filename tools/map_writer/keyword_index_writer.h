#pragma once
// The keyword index of a map database: the canonical form of names, the keys
// of the keyword and parent keyword B-trees, and their payloads.
//
// Canonical form: leading separators dropped, lower-cased, each run of
// separators (white space, no-break space, / \ , . : ; - U+2116 " ' ? ( ) #)
// one TAB, U+0451 written as U+0435. A key is the canonical text in BOCU-1
// followed by a zero byte, so byte order is code point order.
//
// Keyword payload (little-endian words):
//   header   bits 0-23 name count n, bit 24 front match (the key begins
//            each name), bit 25 linked
//   n words  offset of each name record from the payload's start
//   records  name records
// Linked payload: header (bits 0-23 the length of the payload stored
// elsewhere, bit 25 set), then a db pointer (u24 page index, u16 offset) to
// that payload on the record pages.
// Name record: u16 length and BOCU-1 bytes of the canonical name; varint
// keyword count, each (varint 0, varint length, BOCU-1 bytes); varint tag
// count, tag indexes; varint region count, region codes; varint 0; per tag
// (tag index, object count, hierarchy object pointers); the display name as
// a prefixed BOCU-1 text.
// Parent keyword payload: varint region code, hierarchy object pointer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_vector_stream.h"
#include "navcore_obj_id.h"

namespace map_writer {

// Longest canonical name or keyword, in BOCU-1 bytes, that a name record holds.
constexpr std::uint32_t max_keyword_text_bytes = 1024;

std::string normalize_keyword(const std::string& utf8);
// Byte offsets of the words of a canonical text (after each TAB, and 0).
std::vector<std::size_t> word_starts(const std::string& canonical);
// The B-tree key of a canonical text.
Bytes keyword_key(const std::string& canonical);

struct Keyword_name {
    std::string display;  // UTF-8, as the search shows it
    std::string normalized;  // its canonical form
    std::vector<std::string> keywords;  // further canonical texts of the name
    std::vector<std::uint32_t> regions;  // region codes of the regions it lies in
    // Per hierarchy tag index, the hierarchy objects that carry the name under it.
    std::vector<std::pair<std::uint32_t, std::vector<navcore::Obj_id>>> tag_objects;
};

// The record, or an empty vector when a canonical text is too long for it.
Bytes encode_name_record(const Keyword_name& name);
Bytes encode_keyword_payload(bool front, const std::vector<Bytes>& name_records);
Bytes encode_linked_payload(bool front, std::uint32_t length, std::uint32_t page_index, std::uint16_t offset);
Bytes encode_parent_payload(std::uint32_t region_code, navcore::Obj_id region);

}  // namespace map_writer
