#pragma once
// The keyword index of the open maps: the keywords of a name search, the
// synonym table, and the parsing of typed text into a query.
//
// Keyword B-tree (page 4) key: the canonical text of a name (or of its
// words from each word start on) in BOCU-1 and a zero byte. Payload
// (little-endian words): header bits 0-23 name count n, bit 24 front match,
// bit 25 linked; unlinked: n offsets of the name records from the payload's
// start, then the records; linked: bits 0-23 the length L, then a db pointer
// to the L bytes of an unlinked payload on the record pages.
// Parent keyword B-tree (page 5) key: the canonical name of a region;
// payload: varint region code, hierarchy object pointer.
//
// A query holds at most max_keywords keywords: words past them are dropped
// with a warn line (the payload sink keeps one flag word per keyword). A
// keyword whose key would not fit the search bounds (max_key_bytes with the
// terminator) fails the engine assertion, so its parse fails.
//
// Synonym file "default.synonyms" in the application directory (UTF-8 JSON,
// BOM skipped): {"Usage": "Synonym list", "Synonyms": [[canonical, synonym,
// ...], ...]}; each non-empty synonym, lower-cased, maps to its canonical
// text. A group that is not an array of texts with a non-empty first one is
// skipped; an unreadable, oversized or malformed file leaves the table empty
// with an err line; a file of another "Usage" gives no synonyms.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "navcore_bocu1.h"
#include "navcore_dataset_tables.h"
#include "navcore_gist_cursor.h"

namespace navcore {

class Global_dataset;
class bt_query_t;
class gist_index_t;

// The items of a keyword B-tree whose keys begin with a BOCU-1 prefix, in
// key order. Item pointers stay valid while the range lives.
class Keyword_range {
public:
    Keyword_range(gist_index_t& index, const std::string& key);
    ~Keyword_range();
    Keyword_range(const Keyword_range&) = delete;
    Keyword_range& operator=(const Keyword_range&) = delete;
    Keyword_range(Keyword_range&&) = delete;
    Keyword_range& operator=(Keyword_range&&) = delete;

    // The next item under the prefix; false at the end of the range.
    bool next(const std::uint8_t*& key, int& klen, const std::uint8_t*& data, int& dlen);
    // The code point after the prefix in a key longer than prefix and
    // terminator, decoded from the state the prefix left.
    bool next_codepoint(const std::uint8_t* key, int klen, std::uint32_t& codepoint) const;

private:
    gist_index_t& index_;
    std::string key_;
    std::unique_ptr<bt_query_t> query_;
    gist_cursor_t cursor_;
    Bocu1_decoder_state after_key_;
    bool eof_ = false;
};

class Keyword {
public:
    static constexpr std::uint32_t max_key_bytes = 4069;

    // Looks the keyword up at once: the tags and regions whose names begin
    // with it and the code points that follow it in indexed names.
    Keyword(const std::string& text, const std::string& normalized, std::uint32_t position, std::uint32_t length,
            const Layer_id_set& layer_filter);

    // The name's canonical form is at least as long as this keyword's and begins with it.
    bool matches(const std::string& name) const;
    // Digit runs: this keyword's first run is a prefix of the name's from its
    // first digit, and the name has as many code points from there; without
    // digits on either side, matches().
    bool matches_number(const std::string& name) const;
    // An ancestor of the hierarchy object is one of regions_ (a parent
    // cycle in the map data ends the walk).
    bool in_regions(Obj_id hier_obj) const;

    std::string text_;
    std::string normalized_;
    std::string key_;  // normalized_ in BOCU-1, no terminator
    std::unordered_set<Obj_id> matched_tags_;
    std::set<std::uint32_t> allowed_next_codepoints_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> region_codes_;  // (db slot, region code)
    std::unordered_set<Obj_id> regions_;
    bool has_digit_ = false;
    bool short_number_ = false;  // 1 to 4 ASCII digits
    bool names_item_tag_ = false;
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    Layer_id_set layer_filter_;

private:
    void collect_regions(std::uint32_t db);
    bool in_regions(Obj_id hier_obj, std::unordered_set<Obj_id>& visited) const;
};

// A text from an address screen and the layers it must name.
struct Structured_keyword {
    std::string text;
    Layer_id_set layers;
};

class Keyword_index {
public:
    static constexpr std::size_t max_keywords = 32;
    static constexpr std::size_t max_synonym_file_bytes = 4u << 20;
    using Synonym_table = std::map<std::string, std::string>;

    class Query;

    // Loads the synonym table from the application directory.
    explicit Keyword_index(Global_dataset& gds);

    void load_synonym_table();
    void load_synonym_table(const std::string& path);
    const Synonym_table& synonyms() const { return synonyms_; }

    std::shared_ptr<Query> make_query(const std::string& text) const;
    std::shared_ptr<Query> make_query(const std::vector<Structured_keyword>& keywords) const;

private:
    Global_dataset& gds_;
    Synonym_table synonyms_;
};

class Keyword_index::Query {
public:
    Query(const std::string& text, const Synonym_table* synonyms);
    Query(const std::vector<Structured_keyword>& keywords, const Synonym_table* synonyms);

    void parse(const std::string& text, const Synonym_table* synonyms);
    void parse(const std::vector<Structured_keyword>& keywords, const Synonym_table* synonyms);
    void set_house_layers();

    static std::string canonicalize_synonyms(const std::string& text, const Synonym_table* synonyms);

    std::vector<Keyword> keywords;
    std::string text;
    std::vector<Obj_id> house_layers;  // struct:house, struct:building, ...industrial, ...address point
};

// Appends one keyword, cut from a text, to a query.
class Insert_keyword {
public:
    Insert_keyword(Keyword_index::Query& query, std::uint32_t offset, Layer_id_set layer_filter)
        : query_(query), offset_(offset), layer_filter_(std::move(layer_filter)) {}

    void operator()(const std::string& text, std::uint32_t position, std::uint32_t length) const;

private:
    Keyword_index::Query& query_;
    std::uint32_t offset_;
    Layer_id_set layer_filter_;
};

// Calls insert for each run of non-separators of the text (byte offset, byte length).
void split_words(const std::string& text, const Insert_keyword& insert);

// Some path of the hierarchy object lies on one of the (dataset-wide) layers.
bool has_layer_in_set(Obj_id hier_obj, const Layer_id_set& layers);
// The text from its first ASCII digit on; empty without a digit.
std::string number_part(const std::string& text);

}  // namespace navcore
