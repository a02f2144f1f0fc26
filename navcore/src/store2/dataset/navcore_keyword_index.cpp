/*
 * Turns query text into keywords and gives each keyword its lookup data. Free or structured text
 * first has whole-word synonyms replaced from a JSON table, then is split into words, and each
 * word becomes a Keyword. Each Keyword encodes its normalized text as a BOCU-1 key and matches it
 * against hierarchy tags. It also scans each opened database's parent-keyword B-tree through a
 * Keyword_range prefix cursor, collecting the matching region codes and the codepoints that may
 * follow the key. Later matching code asks a Keyword whether a name or number fits it and whether
 * an object lies under one of its regions.
 */
#include "navcore_keyword_index.h"

#include <json/json.h>
#include <utf8.h>

#include <cstring>
#include <sstream>

#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_gist_index.h"
#include "navcore_keyword.h"
#include "navcore_log.h"
#include "navcore_map_obj_cache.h"
#include "navcore_packed_map_reader.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

Global_dataset& env_gds() { return *NAVCORE_CHECK_PTR(get_navcore_env().gds); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool begins_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The first digit run of a text and what follows it, or npos without a digit.
std::size_t first_digit(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_ascii_digit(text[i]))
            return i;
    return std::string::npos;
}

}  // namespace

// ---- key ranges -------------------------------------------------------------------------

Keyword_range::Keyword_range(gist_index_t& index, const std::string& key)
    : index_(index), key_(key), query_(bt_query_t::prefix(key.c_str())) {
    // The prefix is decoded once, up front, so after_key_ holds the BOCU-1 decoder state at the
    // end of the prefix; next_codepoint resumes from that state instead of re-decoding every
    // stored key from the start.
    navcore_assert(key_.size() <= Keyword::max_key_bytes, "key.size() <= Keyword::max_key_bytes", __FILE__,
                   __LINE__);
    const char* pos = key_.data();
    while (pos < key_.data() + key_.size())
        bocu1_decode_codepoint(after_key_, pos, key_.data() + key_.size());
    navcore_assert(index_.fetch_init(cursor_, query_.get(), 0, 0) == RCOK,
                   "gist_index->fetch_init(gist_cursor, bt_query.get(), 0, 0) == RCOK", __FILE__, __LINE__);
}

Keyword_range::~Keyword_range() = default;

bool Keyword_range::next(const std::uint8_t*& key, int& klen, const std::uint8_t*& data, int& dlen) {
    if (eof_)
        return false;
    navcore_assert(index_.fetch_buf(cursor_, key, klen, data, dlen, eof_) == RCOK,
                   "gist_index->fetch_buf(gist_cursor, &key, klen, &data, dlen, eof) == RCOK", __FILE__, __LINE__);
    navcore_assert(eof_ || klen > 0, "eof || klen > 0", __FILE__, __LINE__);
    if (eof_)
        return false;
    // The last byte of each stored key is excluded from the comparison. If the stored key is
    // shorter than the prefix, only its own bytes are compared. The first key that does not share
    // the prefix sets eof_, so every later call returns false at once.
    const std::size_t common = std::min<std::size_t>(key_.size(), std::size_t(klen - 1));
    if (std::memcmp(key, key_.data(), common) != 0) {
        eof_ = true;
        return false;
    }
    return true;
}

bool Keyword_range::next_codepoint(const std::uint8_t* key, int klen, std::uint32_t& codepoint) const {
    // Only a stored key with at least one byte beyond the prefix, not counting its last byte, has
    // a following codepoint. For example, with prefix "ab" and stored key "abc" plus one final
    // byte, the decoded codepoint is 'c'.
    if (std::size_t(klen) <= key_.size() + 1)
        return false;
    Bocu1_decoder_state state = after_key_;
    const char* pos = reinterpret_cast<const char*>(key) + key_.size();
    codepoint = std::uint32_t(bocu1_decode_codepoint(state, pos, reinterpret_cast<const char*>(key) + klen - 1));
    return true;
}

// ---- keywords ---------------------------------------------------------------------------

Keyword::Keyword(const std::string& text, const std::string& normalized, std::uint32_t position,
                 std::uint32_t length, const Layer_id_set& layer_filter)
    : text_(text), normalized_(normalized), position_(position), length_(length), layer_filter_(layer_filter) {
    navcore_Bocu1FromUnicode(normalized_, key_);
    navcore_assert(key_.size() <= max_key_bytes, "key_.size() <= max_key_bytes", __FILE__, __LINE__);
    Global_dataset& gds = env_gds();
    // Tag matching may already add entries to allowed_next_codepoints_; collect_regions adds more
    // for each opened database below.
    matched_tags_ = gds.match_hier_tags(normalized_, &allowed_next_codepoints_);
    // names_item_tag_ becomes true if any matched tag carries the item type bit; is_complete later
    // treats such a keyword as satisfied.
    for (const Obj_id tag : matched_tags_)
        if ((gds.hier_tag_record(tag).types & Hier_tag_record::type_item) != 0)
            names_item_tag_ = true;
    for (const std::uint32_t db : get_navcore_env().pager->opened_dbs())
        collect_regions(db);
    int digits = 0;
    for (const char c : normalized_)
        digits += is_ascii_digit(c) ? 1 : 0;
    // A keyword with any digit drops every collected next codepoint. short_number_ counts digits
    // anywhere in the text, so "12a" (two digits) is short and "12345" is not.
    if (digits > 0) {
        has_digit_ = true;
        short_number_ = digits <= 4;
        allowed_next_codepoints_.clear();
    }
}

void Keyword::collect_regions(std::uint32_t db) {
    Global_dataset& gds = env_gds();
    std::shared_ptr<Sp_index> index;
    {
        // The lock covers only fetching the index; the B-tree scan below runs without it.
        Timed_mutex_lock lock(gds.mutex(), NAVCORE_SOURCE_POS);
        index = gds.get_sp_index(db);
    }
    if (!index->parent_keyword_btree_available())
        return;
    Keyword_range range(index->parent_keyword_btree(), key_);
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
    int klen = 0;
    int dlen = 0;
    int count = 0;
    while (range.next(key, klen, data, dlen)) {
        Packed_map_reader reader(data, std::uint32_t(dlen), make_page_id(db, 0));
        std::uint32_t region_code = 0;
        Obj_id region = null_obj_id;
        navcore_assert(reader.read_varint32(region_code) && reader.read_hier_obj_id(region),
                       "reader.read_parent_keyword_index_payload(region_code, region_hier_obj_id)", __FILE__,
                       __LINE__);
        // With no layer filter every entry's region is kept. Otherwise the region must be non-null
        // and have a path on a filtered layer. Region codes are stored as (database, code) pairs
        // because codes from different databases can clash.
        if (layer_filter_.empty() || (region != null_obj_id && has_layer_in_set(region, layer_filter_))) {
            region_codes_.emplace(db, region_code);
            regions_.insert(region);
        }
        std::uint32_t codepoint = 0;
        // The following codepoint is recorded for every entry in the range, whether or not its
        // region passed the filter.
        if (range.next_codepoint(key, klen, codepoint))
            allowed_next_codepoints_.insert(codepoint);
        ++count;
    }
    se_log_info("Keyword::Keyword(%s): eof, retrieved %d items", normalized_.c_str(), count);
    if (se_log_enabled())
        se_log_info("   allowed_next_codepoints: %s", codepoints_text(allowed_next_codepoints_).c_str());
}

bool Keyword::matches(const std::string& name) const {
    // A prefix test on normalized forms: keyword "main" matches name "Main Street" once both are
    // normalized.
    return begins_with(normalize_keyword(name), normalized_);
}

bool Keyword::matches_number(const std::string& name) const {
    // Falls back to a plain prefix match when either side has no digit. Otherwise it compares only
    // the keyword's first digit run with the name's text from its first digit onward.
    const std::size_t own = first_digit(text_);
    const std::size_t theirs = first_digit(name);
    if (own == std::string::npos || theirs == std::string::npos)
        return matches(name);
    std::size_t run_end = own;
    while (run_end < text_.size() && is_ascii_digit(text_[run_end]))
        ++run_end;
    // For example, keyword "12b" gives run "12", and name "No 123" gives rest "123", which begins
    // with "12". The length check also needs at least run.size() codepoints before any invalid
    // UTF-8 in rest.
    const std::string run = text_.substr(own, run_end - own);
    const std::string rest = name.substr(theirs);
    return begins_with(rest, run) && utf8::distance(rest.begin(), utf8::find_invalid(rest.begin(), rest.end())) >=
                                         std::ptrdiff_t(run.size());
}

bool Keyword::in_regions(Obj_id hier_obj) const {
    std::unordered_set<Obj_id> visited;
    return in_regions(hier_obj, visited);
}

// Searches ancestors depth-first, never counting hier_obj itself as one of its own regions. The
// visited set stops cycles in the parent graph, and a revisited object answers false.
bool Keyword::in_regions(Obj_id hier_obj, std::unordered_set<Obj_id>& visited) const {
    if (!visited.insert(hier_obj).second)
        return false;
    for (const Obj_id parent : get_map_hier_obj(hier_obj)->parent_ids) {
        if (parent == null_obj_id || parent == hier_obj)
            continue;
        if (regions_.count(parent) != 0 || in_regions(parent, visited))
            return true;
    }
    return false;
}

// ---- synonyms ---------------------------------------------------------------------------

Keyword_index::Keyword_index(Global_dataset& gds) : gds_(gds) { load_synonym_table(); }

void Keyword_index::load_synonym_table() { load_synonym_table(get_app_dir() + "\\default.synonyms"); }

void Keyword_index::load_synonym_table(const std::string& path) {
    // Clearing first means any read, size, parse or format failure leaves an empty synonym table
    // rather than a stale one.
    synonyms_.clear();
    std::string text;
    if (!read_whole_file(path, text)) {
        se_log_err("Keyword_index::load_synonym_table(): unable to read %s", path.c_str());
        return;
    }
    if (text.size() > max_synonym_file_bytes) {
        se_log_err("Keyword_index::load_synonym_table(): %s has %u bytes, more than %u", path.c_str(),
                   unsigned(text.size()), unsigned(max_synonym_file_bytes));
        return;
    }
    // A leading UTF-8 byte order mark is removed before parsing.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
        se_log_err("Keyword_index::load_synonym_table(): unable to parse file %s; errors: %s", path.c_str(),
                   errors.c_str());
        return;
    }
    // A file that parses but lacks the "Usage" marker or the "Synonyms" array is ignored silently,
    // leaving the table empty.
    if (!root.isObject() || !root["Usage"].isString() || root["Usage"].asString() != "Synonym list" ||
        !root["Synonyms"].isArray())
        return;
    // Each group lists its canonical form first, then its variants. ["Street", "st", "str"] maps
    // "st" and "str" to "Street". Variant keys are lowercased, and a variant appearing in two
    // groups keeps the later group's mapping.
    for (const Json::Value& group : root["Synonyms"]) {
        if (!group.isArray() || group.size() < 2 || !group[0].isString() || group[0].asString().empty())
            continue;
        const std::string canonical = sanitize_utf8(group[0].asString());
        for (Json::ArrayIndex i = 1; i < group.size(); ++i)
            if (group[i].isString() && !group[i].asString().empty())
                synonyms_[make_lower_string(sanitize_utf8(group[i].asString()))] = canonical;
    }
}

std::shared_ptr<Keyword_index::Query> Keyword_index::make_query(const std::string& text) const {
    // The query holds only a pointer to synonyms_, and uses it while it parses during
    // construction.
    return std::make_shared<Query>(sanitize_utf8(text), &synonyms_);
}

std::shared_ptr<Keyword_index::Query> Keyword_index::make_query(
    const std::vector<Structured_keyword>& keywords) const {
    std::vector<Structured_keyword> clean = keywords;
    for (Structured_keyword& keyword : clean)
        keyword.text = sanitize_utf8(keyword.text);
    return std::make_shared<Query>(clean, &synonyms_);
}

// ---- queries ----------------------------------------------------------------------------

Keyword_index::Query::Query(const std::string& free_text, const Synonym_table* synonyms) : text(free_text) {
    set_house_layers();
    parse(free_text, synonyms);
}

Keyword_index::Query::Query(const std::vector<Structured_keyword>& list, const Synonym_table* synonyms) {
    set_house_layers();
    parse(list, synonyms);
}

void Keyword_index::Query::set_house_layers() {
    house_layers.clear();
    // The ids are appended in this fixed order, one per layer name, whether or not the layer
    // exists.
    for (const char* name : {"struct:house", "struct:building", "struct:building industrial", "struct:address point"})
        house_layers.push_back(env_gds().find_layer_id(name));
}

void Keyword_index::Query::parse(const std::string& free_text, const Synonym_table* synonyms) {
    keywords.clear();
    keywords.reserve(max_keywords);
    const std::string canonical = canonicalize_synonyms(free_text, synonyms);
    se_log_info("Keyword_index::Query::parse(%s): canonicalized: %s", free_text.c_str(), canonical.c_str());
    // Free text has no layer filter, and keyword positions count from the start of the
    // canonicalized text.
    split_words(canonical, Insert_keyword(*this, 0, Layer_id_set()));
}

void Keyword_index::Query::parse(const std::vector<Structured_keyword>& list, const Synonym_table* synonyms) {
    keywords.clear();
    keywords.reserve(2 * list.size());
    static const std::set<std::string> house_layer_names = {"struct:house", "struct:building",
                                                            "struct:building industrial", "struct:address point"};
    const Dataset_tables& tables = env_gds().tables();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string canonical = canonicalize_synonyms(list[i].text, synonyms);
        se_log_info("Keyword_index::Query::parse(): keyword %d: %s, canonicalized to: %s", int(i),
                    list[i].text.c_str(), canonical.c_str());
        // text collects every canonicalized keyword, separated by single spaces, so the structured
        // query also has a full text form.
        if (!text.empty())
            text += ' ';
        text += canonical;
        const Insert_keyword insert(*this, std::uint32_t(text.size()), list[i].layers);
        // The keyword stays whole only when every one of its layers is a house layer; an empty
        // layer list also leaves houses_only true. A house number such as "12/3" therefore stays
        // one keyword rather than being split into "12" and "3".
        bool houses_only = true;
        for (const Obj_id layer : list[i].layers)
            houses_only = houses_only && house_layer_names.count(tables.layer_name(layer)) != 0;
        if (houses_only) {
            se_log_info("Keyword_index::Query::parse(): keyword %s: not tokenizing", canonical.c_str());
            insert(canonical, 0, std::uint32_t(canonical.size()));
        } else {
            se_log_info("Keyword_index::Query::parse(): keyword %s: tokenizing", canonical.c_str());
            split_words(canonical, insert);
        }
    }
}

std::string Keyword_index::Query::canonicalize_synonyms(const std::string& input, const Synonym_table* synonyms) {
    if (synonyms == nullptr)
        return input;
    // A synonym stands for a whole word only: a key that merely begins a
    // longer word ("st" in "stone") leaves the word as typed.
    std::string out;
    std::size_t copied = 0;
    // Separators between words are copied unchanged, and each word is looked up lowercased. With
    // the table above, "Main st 5" becomes "Main Street 5".
    for_each_keyword_word(input, [&](std::size_t word, std::size_t length) {
        out.append(input, copied, word - copied);
        const auto found = synonyms->find(make_lower_string(input.substr(word, length)));
        if (found != synonyms->end()) {
            se_log_info("Keyword_index::Query::canonicalize_synonyms(): synonym %s -> %s", found->first.c_str(),
                        found->second.c_str());
            out += found->second;
        } else {
            out.append(input, word, length);
        }
        copied = word + length;
    });
    // Copies whatever follows the last word, such as trailing separators.
    out.append(input, copied, std::string::npos);
    se_log_info("Keyword_index::Query::canonicalize_synonyms(): %s -> %s", input.c_str(), out.c_str());
    return out;
}

void Insert_keyword::operator()(const std::string& text, std::uint32_t position, std::uint32_t length) const {
    // A position at or past the end of the text yields an empty piece instead of a substr
    // exception.
    const std::string piece = position < text.size() ? text.substr(position, length) : std::string();
    se_log_info("Insert_keyword(%s, %d, %d): %s", text.c_str(), int(position), int(length), piece.c_str());
    // Keywords beyond max_keywords are dropped with a warning, so a query never holds more than
    // that many.
    if (query_.keywords.size() >= Keyword_index::max_keywords) {
        se_log_warn("Insert_keyword(%s): more than %d keywords, dropped", piece.c_str(),
                    int(Keyword_index::max_keywords));
        return;
    }
    // The stored position is shifted by offset_, the base position given to this inserter.
    query_.keywords.emplace_back(piece, normalize_keyword(piece), position + offset_, length, layer_filter_);
}

void split_words(const std::string& text, const Insert_keyword& insert) {
    for_each_keyword_word(text, [&](std::size_t offset, std::size_t length) {
        insert(text, std::uint32_t(offset), std::uint32_t(length));
    });
}

// True when any path of the object lies on a layer in the set; an object with no paths, or an
// empty set, gives false.
bool has_layer_in_set(Obj_id hier_obj, const Layer_id_set& layers) {
    for (const Obj_id path : get_map_hier_obj(hier_obj)->path_ids)
        if (layers.count(global_obj_id(path_layer_id(path))) != 0)
            return true;
    return false;
}

const std::uint32_t keyword_separator_table[19] = {0x20, 0xA0, 0x09, 0x0D, 0x0A, '/',  '\\', ',', '.', ':',
                                                   ';',  '-',  0x2116, '"', '\'', '(', ')',  '?', '#'};

// Encodes the set as UTF-8 in ascending codepoint order; it is used only for log output.
std::string codepoints_text(const std::set<std::uint32_t>& codepoints) {
    std::string out;
    for (const std::uint32_t c : codepoints)
        utf8::append(char32_t(c), std::back_inserter(out));
    return out;
}

std::string number_part(const std::string& text) {
    // Returns text from the first digit to the end, so "House 12a" gives "12a", and text without
    // digits gives an empty string.
    const std::size_t digit = first_digit(text);
    return digit == std::string::npos ? std::string() : text.substr(digit);
}

}  // namespace navcore
