#pragma once
// The name records of keyword payloads and the sink that reads them.
//
// Name record (little-endian; texts BOCU-1):
//   u16 n and n bytes of the canonical name (n <= 1024);
//   varint keyword count, each (varint ignored, varint n <= 1024, n bytes);
//   varint tag count, tag indexes; varint region count, region codes;
//   -- only read when the name is a match: --
//   varint ignored; per tag (tag index, object count, hierarchy object
//   pointers); the display name as a prefixed text.
//
// The sink keeps one flag word per keyword of the query (at most 32, the
// query's own limit): 0x08 a word or keyword of the name begins with the
// keyword's key, 0x10 a tag of the name is one the keyword matched, 0x20 a
// region of the name is one the keyword named. A name is complete when
// every keyword is flagged, is the sink's own keyword, or is a short number
// or an item tag word. A collecting sink also builds the name with its
// objects, tests it against the whole query and appends one entry per test
// passed (the name test, then the house-number test).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "navcore_keyword_index.h"
#include "navcore_map_objects.h"
#include "navcore_name_match.h"
#include "navcore_packed_map_reader.h"

namespace navcore {

constexpr std::uint32_t keyword_index_payload_max_string_length = 1024;

// A name of the search results and the match data that admitted it.
struct Hier_name_match {
    std::shared_ptr<Map_hier_name> name;
    Keyword_match_context context;

    // Same canonical name.
    bool mergeable_p(const Hier_name_match& other) const;
    // Adds the other's objects, tags and matches; a mixed-case display name wins.
    void merge(const Hier_name_match& other);
};

// The header word of a keyword payload and its name offsets.
class Keyword_payload {
public:
    static constexpr std::uint32_t front_match_bit = 1u << 24;
    static constexpr std::uint32_t linked_bit = 1u << 25;

    Keyword_payload(const std::string& bytes) : bytes_(bytes) {}
    std::uint32_t header() const;
    std::uint32_t name_count() const { return header() & 0xFFFFFF; }
    bool front_match() const { return (header() & front_match_bit) != 0; }
    bool linked() const { return (header() & linked_bit) != 0; }
    // Offset of name record i; the offset table and the offset must lie inside the payload.
    std::uint32_t name_offset(std::uint32_t index) const;
    std::uint32_t name_length(std::uint32_t index) const;

private:
    const std::string& bytes_;
};

// Replaces a linked payload by the bytes it points to on the record pages of db.
void load_linked_payload(std::string& payload, std::uint32_t db);

class Keyword_payload_sink {
public:
    static constexpr std::uint32_t max_keywords = 32;
    static constexpr std::uint32_t flag_word = 0x08;
    static constexpr std::uint32_t flag_tag = 0x10;
    static constexpr std::uint32_t flag_region = keyword_flag_region;

    // own: the keyword of the query state this sink tests for (-1: none).
    Keyword_payload_sink(const Keyword_index::Query* query, int own, std::uint32_t db, bool collect,
                         std::deque<Hier_name_match>* collected);
    void point_at(const Keyword_index::Query* query, int own, std::uint32_t db);

    bool normalized_name(const char* bytes, std::uint32_t length);
    bool keyword(const char* bytes, std::uint32_t length);
    bool tag(std::uint32_t tag_index);
    bool region(std::uint32_t region_code);
    bool is_complete() const;
    bool is_match() const { return collect_ && is_complete(); }
    bool collecting() const { return collect_; }
    bool tag_hier_obj_id(std::uint32_t index, std::uint32_t tag_index, Obj_id hier_obj_id);
    bool name(const std::string& display_name);

    // Entries appended since the last normalized_name.
    std::uint32_t matches_of_name() const { return matches_of_name_; }

private:
    void flag_prefixes(const char* bytes, std::size_t length);

    const Keyword_index::Query* query_;
    int own_;
    std::uint32_t db_;
    bool collect_;
    bool several_keywords_;
    std::uint32_t keyword_flags_[max_keywords] = {};
    Map_hier_name current_;
    std::deque<Hier_name_match>* collected_;
    std::uint32_t matches_of_name_ = 0;
};

// Reads one name record into a sink; false (logged) when the record is
// damaged. Texts past the 1024-byte limit fail the engine assertion.
bool read_keyword_index_payload_name(Packed_map_reader& reader, Keyword_payload_sink& sink);

// A fresh transient hierarchy name id (db slot 255, a process-wide number).
Obj_id transient_hier_name_id();

}  // namespace navcore
