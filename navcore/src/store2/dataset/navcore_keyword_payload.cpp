/*
 * Decodes keyword index payloads and turns matching names into results. A payload starts with a
 * 32-bit header. It is followed by one 32-bit offset per name, or, when linked, by a pointer to
 * the payload's real bytes. read_keyword_index_payload_name walks one name record and passes each
 * part in turn to Keyword_payload_sink. For every query keyword other than the one being looked up
 * (own_), the sink records whether a word, tag or region of the name satisfied it. Only complete
 * matches have their tag objects and display name read and pushed as Hier_name_match results.
 * Matches with the same normalized text can later be merged into one.
 */
#include "navcore_keyword_payload.h"

#include <locale.h>
#include <utf8.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "navcore_bocu1.h"
#include "navcore_keyword.h"
#include "navcore_log.h"
#include "navcore_map_obj_cache.h"
#include "navcore_page_stream.h"
#include "navcore_store_uuid.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// memcpy avoids unaligned reads; the value keeps the host's byte order.
std::uint32_t load_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::string make_upper_string(const std::string& text) {
    // The locale is created once. If it cannot be created, codepoints pass through unchanged.
    static const locale_t utf8_ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::string out;
    auto it = text.begin();
    while (it != text.end()) {
        const char32_t c = utf8::next(it, text.end());
        utf8::append(utf8_ctype ? char32_t(towupper_l(wint_t(c), utf8_ctype)) : c, std::back_inserter(out));
    }
    return out;
}

bool is_mixed_case(const std::string& text) {
    // Text whose lowercase and uppercase forms both differ from it, as in "Main St"; "MAIN ST",
    // "main st" and "123" are not mixed case.
    return text != make_lower_string(text) && text != make_upper_string(text);
}

}  // namespace

// ---- results ------------------------------------------------------------------------------

bool Hier_name_match::mergeable_p(const Hier_name_match& other) const {
    return name->second_text == other.name->second_text;
}

void Hier_name_match::merge(const Hier_name_match& other) {
    NAVCORE_ASSERT(mergeable_p(other));
    for (const auto& entry : other.name->entries)
        name->entries.insert(entry);
    // The merged name prefers mixed-case display text: "MAIN ST" merged with "Main St" keeps "Main
    // St", while two mixed-case texts keep the first.
    if (!is_mixed_case(name->text) && is_mixed_case(other.name->text))
        name->text = other.name->text;
    context.tags_.insert(other.context.tags_.begin(), other.context.tags_.end());
    context.matches_.insert(context.matches_.end(), other.context.matches_.begin(), other.context.matches_.end());
}

// ---- payloads -----------------------------------------------------------------------------

std::uint32_t Keyword_payload::header() const {
    navcore_assert(bytes_.size() >= 4, "payload size >= 4", __FILE__, __LINE__);
    return load_u32(bytes_, 0);
}

std::uint32_t Keyword_payload::name_offset(std::uint32_t index) const {
    // The offset table starts at byte 4, with 4 bytes per name, and must lie entirely inside the
    // payload.
    navcore_assert(index < name_count() && 4 + 4 * std::uint64_t(name_count()) <= bytes_.size(),
                   "index < name_count() && name offsets inside the payload", __FILE__, __LINE__);
    const std::uint32_t offset = load_u32(bytes_, 4 + 4 * std::size_t(index));
    // Each name must start after the offset table and inside the payload.
    navcore_assert(offset < bytes_.size() && offset >= 4 + 4 * name_count(),
                   "payload()->name_offset(index) < dlen", __FILE__, __LINE__);
    return offset;
}

std::uint32_t Keyword_payload::name_length(std::uint32_t index) const {
    const std::uint32_t start = name_offset(index);
    // The last name runs to the end of the payload. For example, with two names in 30 bytes and
    // offsets 12 and 20, the lengths are 8 and 10.
    const std::uint32_t end = index + 1 == name_count() ? std::uint32_t(bytes_.size()) : name_offset(index + 1);
    navcore_assert(end >= start, "name offsets ascending", __FILE__, __LINE__);
    return end - start;
}

void load_linked_payload(std::string& payload, std::uint32_t db) {
    const Keyword_payload head(payload);
    if (!head.linked())
        return;
    Packed_map_reader reader(reinterpret_cast<const std::uint8_t*>(payload.data()), std::uint32_t(payload.size()),
                             make_page_id(db, 0));
    Db_ptr linked;
    // The link pointer follows the 4-byte header.
    navcore_assert(reader.skip(sizeof(std::uint32_t)), "reader.skip(sizeof(Uint32))", __FILE__, __LINE__);
    navcore_assert(reader.read_db_ptr(linked), "reader.read_db_ptr(linked_ptr)", __FILE__, __LINE__);
    // A linked header holds the length of the payload where the name count would be.
    std::string bytes(head.name_count(), '\0');
    Map_hier_page_stream stream(linked.page, linked.offset, 0, false, false);
    Packed_map_reader linked_reader(stream);
    navcore_assert(linked_reader.read_raw(&bytes[0], std::uint32_t(bytes.size())),
                   "linked_reader.read_raw((Uint8*)data, dlen)", __FILE__, __LINE__);
    // After the swap, payload holds the linked bytes, and the original head bytes are discarded.
    payload.swap(bytes);
}

Obj_id transient_hier_name_id() {
    const std::uint32_t n = navcore_next_unique_number();
    // A fresh unique number gives each name built while reading its own id. The number is split
    // into high and low 16-bit halves.
    return obj_id(o_hier_name, 255, n >> 16, n & 0xFFFF, 0);
}

// ---- the sink -----------------------------------------------------------------------------

Keyword_payload_sink::Keyword_payload_sink(const Keyword_index::Query* query, int own, std::uint32_t db,
                                           bool collect, std::deque<Hier_name_match>* collected)
    : query_(query), own_(own), db_(db), collect_(collect), collected_(collected) {
    point_at(query, own, db);
    current_.id = transient_hier_name_id();
}

void Keyword_payload_sink::point_at(const Keyword_index::Query* query, int own, std::uint32_t db) {
    query_ = query;
    own_ = own;
    db_ = db;
    // When this is false, is_complete accepts every name, so a single-keyword query skips the
    // cross-keyword checks.
    several_keywords_ = collect_ || (query_ != nullptr && query_->keywords.size() >= 2);
}

void Keyword_payload_sink::flag_prefixes(const char* bytes, std::size_t length) {
    const std::size_t n = std::min<std::size_t>(query_->keywords.size(), max_keywords);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& key = query_->keywords[i].key_;
        // Marks each other keyword whose key is a byte prefix of this word, so "ma" is satisfied
        // by the word "main". The keyword under lookup is never flagged here.
        if (int(i) != own_ && length >= key.size() && std::memcmp(bytes, key.data(), key.size()) == 0)
            keyword_flags_[i] |= flag_word;
    }
}

bool Keyword_payload_sink::normalized_name(const char* bytes, std::uint32_t length) {
    // In collect mode every name record starts a new Map_hier_name with a new id, so entries from
    // earlier records do not carry over.
    if (collect_) {
        current_ = Map_hier_name(transient_hier_name_id());
        matches_of_name_ = 0;
    }
    // Flags are reset for each name, so satisfaction from one record never leaks into the next.
    std::fill(std::begin(keyword_flags_), std::end(keyword_flags_), 0u);
    Bocu1_decoder_state state;
    const char* pos = bytes;
    const char* end = bytes + length;
    const char* word = nullptr;
    while (pos < end) {
        const char* here = pos;
        // The name is decoded one codepoint at a time to find word boundaries, while the flags are
        // set by comparing the raw encoded bytes of each word.
        const bool separator = is_keyword_separator(char32_t(bocu1_decode_codepoint(state, pos, end)));
        if (separator && word != nullptr) {
            flag_prefixes(word, std::size_t(here - word));
            word = nullptr;
        } else if (!separator && word == nullptr) {
            word = here;
        }
    }
    // A word that runs to the end of the name has no closing separator and is flagged here.
    if (word != nullptr)
        flag_prefixes(word, std::size_t(end - word));
    return true;
}

bool Keyword_payload_sink::keyword(const char* bytes, std::uint32_t length) {
    flag_prefixes(bytes, length);
    return true;
}

bool Keyword_payload_sink::tag(std::uint32_t tag_index) {
    const Obj_id id = make_hier_tag_id(std::int32_t(tag_index), db_);
    const std::size_t n = std::min<std::size_t>(query_->keywords.size(), max_keywords);
    for (std::size_t i = 0; i < n; ++i)
        if (int(i) != own_ && query_->keywords[i].matched_tags_.count(id) != 0)
            keyword_flags_[i] |= flag_tag;
    return true;
}

bool Keyword_payload_sink::region(std::uint32_t region_code) {
    const std::size_t n = std::min<std::size_t>(query_->keywords.size(), max_keywords);
    for (std::size_t i = 0; i < n; ++i)
        if (int(i) != own_ && query_->keywords[i].region_codes_.count({db_, region_code}) != 0)
            keyword_flags_[i] |= flag_region;
    return true;
}

bool Keyword_payload_sink::is_complete() const {
    if (!several_keywords_)
        return true;
    // The count starts at 1 for the keyword under lookup. Another keyword counts if this name
    // flagged it, or if it is a short number or names an item tag. For example, with three
    // keywords, own_ 0, keyword 1 flagged by a word and keyword 2 the number "5", complete reaches
    // 3 and the name is accepted.
    std::size_t complete = 1;
    const std::size_t n = std::min<std::size_t>(query_->keywords.size(), max_keywords);
    for (std::size_t i = 0; i < n; ++i) {
        const Keyword& keyword = query_->keywords[i];
        if ((keyword_flags_[i] & (flag_word | flag_tag | flag_region)) != 0 ||
            (int(i) != own_ && (keyword.short_number_ || keyword.names_item_tag_)))
            ++complete;
    }
    return complete >= query_->keywords.size();
}

bool Keyword_payload_sink::tag_hier_obj_id(std::uint32_t index, std::uint32_t tag_index, Obj_id hier_obj_id) {
    const Obj_id tag = global_hier_tag_id(make_hier_tag_id(std::int32_t(tag_index), db_));
    // Null object ids are logged and skipped, so a name can end up with fewer entries than the
    // payload lists.
    if (hier_obj_id != null_obj_id)
        current_.entries.emplace(tag, hier_obj_id);
    else
        se_log_warn("tag_hier_obj_id(%d, %d): invalid hier_obj_id", int(index), int(tag_index));
    return true;
}

bool Keyword_payload_sink::name(const std::string& display_name) {
    current_.text = display_name;
    current_.second_text = normalize_keyword(display_name);
    Keyword_match_context by_name;
    if (match_name(*query_, current_, by_name, keyword_flags_)) {
        auto record = std::make_shared<Map_hier_name>(current_);
        // When name matching picked out specific tags, only entries under those tags are kept in
        // the result copy; current_ keeps them all.
        if (!by_name.tags_.empty())
            for (auto it = record->entries.begin(); it != record->entries.end();)
                it = by_name.tags_.count(it->first) == 0 ? record->entries.erase(it) : std::next(it);
        collected_->push_back({record, std::move(by_name)});
        ++matches_of_name_;
    }
    Keyword_match_context by_house;
    // House-number matching is tested separately, so one name can yield two results, one per kind
    // of match.
    if (match_house_number(*query_, current_, by_house, keyword_flags_)) {
        collected_->push_back({std::make_shared<Map_hier_name>(current_), std::move(by_house)});
        ++matches_of_name_;
    }
    return true;
}

// ---- the reader ---------------------------------------------------------------------------

bool read_keyword_index_payload_name(Packed_map_reader& reader, Keyword_payload_sink& sink) {
    // Normalized names and keywords share this fixed buffer; lengths above its size fail the
    // asserts before the read.
    char text[keyword_index_payload_max_string_length];
    std::uint16_t name_length = 0;
    if (!reader.read_u16(name_length))
        return NAVCORE_PACKED_MAP_ABORT();
    NAVCORE_ASSERT(name_length <= keyword_index_payload_max_string_length);
    // The normalized name comes first so the sink can reset its flags and flag words before it
    // sees keywords, tags and regions.
    if (!reader.read_raw(text, name_length) || !sink.normalized_name(text, name_length))
        return NAVCORE_PACKED_MAP_ABORT();
    std::uint32_t count = 0;
    if (!reader.read_varint32(count) || !reader.counts_fit(count, 2))
        return NAVCORE_PACKED_MAP_ABORT();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t ignored = 0;
        std::uint32_t keyword_length = 0;
        if (!reader.read_varint32(ignored) || !reader.read_varint32(keyword_length))
            return NAVCORE_PACKED_MAP_ABORT();
        NAVCORE_ASSERT(keyword_length <= keyword_index_payload_max_string_length);
        if (!reader.read_raw(text, keyword_length) || !sink.keyword(text, keyword_length))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    // This tag count is reused below for the per-tag object lists, which appear only after a
    // match.
    std::uint32_t tags = 0;
    if (!reader.read_varint32(tags) || !reader.counts_fit(tags, 1))
        return NAVCORE_PACKED_MAP_ABORT();
    for (std::uint32_t i = 0; i < tags; ++i) {
        std::uint32_t tag = 0;
        if (!reader.read_varint32(tag) || !sink.tag(tag))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    std::uint32_t regions = 0;
    if (!reader.read_varint32(regions) || !reader.counts_fit(regions, 1))
        return NAVCORE_PACKED_MAP_ABORT();
    for (std::uint32_t i = 0; i < regions; ++i) {
        std::uint32_t region = 0;
        if (!reader.read_varint32(region) || !sink.region(region))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    // A name that does not match ends the call with success, without reading its tag objects or
    // display name.
    if (!sink.is_match())
        return true;
    std::uint32_t ignored = 0;
    if (!reader.read_varint32(ignored))
        return NAVCORE_PACKED_MAP_ABORT();
    for (std::uint32_t i = 0; i < tags; ++i) {
        std::uint32_t tag = 0;
        std::uint32_t objects = 0;
        // Each tag is followed by its object count and then that many hierarchy object ids, each
        // passed to the sink with its position.
        if (!reader.read_varint32(tag) || !reader.read_varint32(objects) || !reader.counts_fit(objects, 5))
            return NAVCORE_PACKED_MAP_ABORT();
        for (std::uint32_t j = 0; j < objects; ++j) {
            Obj_id id = null_obj_id;
            if (!reader.read_hier_obj_id(id) || !sink.tag_hier_obj_id(j, tag, id))
                return NAVCORE_PACKED_MAP_ABORT();
        }
    }
    // The display name comes last; the sink's name() runs the final matching and may push results.
    std::string display;
    if (!reader.read_prefixed_string(display) || !sink.name(display))
        return NAVCORE_PACKED_MAP_ABORT();
    return true;
}

}  // namespace navcore
