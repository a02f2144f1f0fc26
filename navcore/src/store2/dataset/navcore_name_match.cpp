/*
 * Matches a parsed text query against a hierarchy name whose entries pair tags with objects.
 * match_name_words first records where each keyword is a prefix of a word in the name text.
 * Keywords with no word match form a 64-bit missing mask. Each keyword may then be satisfied by
 * its matched tags, by region membership or, for house numbers, by object items, and per-tag and
 * per-object masks note which keywords each one covers. Tags and objects that cover every missing
 * keyword are added to the context, and primary_tags supplies one tag per object when nothing was
 * collected.
 */
#include "navcore_name_match.h"

#include <map>

#include "navcore_keyword.h"
#include "navcore_map_obj_cache.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

using Mask_map = std::unordered_map<Obj_id, std::uint64_t>;

// One word of a name: its byte offset and length in the original text, plus the normalized form
// used for prefix comparison.
struct Name_words {
    std::uint32_t offset;
    std::uint32_t length;
    std::string normalized;
};

std::vector<Name_words> split_name(const std::string& name) {
    std::vector<Name_words> words;
    for_each_keyword_word(name, [&](std::size_t offset, std::size_t length) {
        words.push_back({std::uint32_t(offset), std::uint32_t(length), normalize_keyword(name.substr(offset, length))});
    });
    return words;
}

// True if any match already in the context, from this name or from an earlier call on the same
// context, is a word match for keyword index keyword.
bool has_word_match(const Keyword_match_context& context, std::uint32_t keyword) {
    for (const Keyword_match& match : context.matches_)
        if (match.keyword == keyword && (match.flags & Keyword_match::word) != 0)
            return true;
    return false;
}

// Entries map tags to objects; returns true as soon as one object lies on a layer of the set.
bool any_object_on_layers(const Map_hier_name& name, const Layer_id_set& layers) {
    for (const auto& entry : name.entries)
        if (has_layer_in_set(entry.second, layers))
            return true;
    return false;
}

// Step 1 of both tests: the keyword's matched tags that the name's objects carry.
bool match_tags(const Keyword& keyword, std::uint32_t index, bool in_name, const Map_hier_name& name,
                Keyword_match_context& context, Mask_map& tags, Mask_map& objects) {
    // Bit of this keyword in the masks; callers keep index below 64 so the shift stays defined.
    const std::uint64_t bit = std::uint64_t(1) << index;
    bool by_tag = false;
    for (const Obj_id tag : keyword.matched_tags_) {
        const auto range = name.entries.equal_range(tag);
        if (range.first == range.second)
            continue;
        Keyword_match match;
        match.flags = Keyword_match::tag;
        match.keyword = index;
        match.position = keyword.position_;
        match.length = keyword.length_;
        match.id = tag;
        match.layer_filter = keyword.layer_filter_;
        context.matches_.push_back(std::move(match));
        // Tag bits are only recorded for keywords missing from the text, since covering compares
        // only missing bits; objects get the bit in every case.
        if (!in_name)
            tags[tag] |= bit;
        by_tag = true;
        for (auto it = range.first; it != range.second; ++it)
            objects[it->second] |= bit;
    }
    return by_tag;
}

// Every entry whose object lies in the keyword's regions gives both its tag and its object the
// keyword bit, whether or not the keyword was found in the text.
bool match_regions(const Keyword& keyword, std::uint32_t index, const Map_hier_name& name, Mask_map& tags,
                   Mask_map& objects) {
    const std::uint64_t bit = std::uint64_t(1) << index;
    bool by_region = false;
    for (const auto& entry : name.entries)
        if (keyword.in_regions(entry.second)) {
            tags[entry.first] |= bit;
            objects[entry.second] |= bit;
            by_region = true;
        }
    return by_region;
}

// Bit i is set when keyword i has no word match; keywords past index 63 have no bit and are left
// out.
std::uint64_t missing_mask(const Keyword_index::Query& query, const Keyword_match_context& context) {
    std::uint64_t missing = 0;
    for (std::uint32_t i = 0; i < query.keywords.size() && i < 64; ++i)
        if (!has_word_match(context, i))
            missing |= std::uint64_t(1) << i;
    return missing;
}

// Keeps ids whose mask contains all missing bits. Example: with missing 0b101, mask 0b111 is kept
// and 0b001 is not.
void covering(const Mask_map& masks, std::uint64_t missing, std::unordered_set<Obj_id>& out) {
    for (const auto& entry : masks)
        if ((entry.second & missing) == missing)
            out.insert(entry.first);
}

std::size_t keyword_limit(const Keyword_index::Query& query) { return std::min<std::size_t>(query.keywords.size(), 64); }

}  // namespace

// A keyword matches a word when the word's normalized form starts with the keyword's; only the
// first 64 keywords are tried. Example: keyword normalized to "main", words normalized to "main"
// at offset 0 and "mainz" at offset 5 give flags word|1|2 and word.
void match_name_words(const std::string& name, const std::vector<Keyword>& keywords,
                      Keyword_match_context& context) {
    for (const Name_words& word : split_name(name))
        for (std::uint32_t i = 0; i < keywords.size() && i < 64; ++i) {
            const Keyword& keyword = keywords[i];
            if (word.normalized.compare(0, keyword.normalized_.size(), keyword.normalized_) != 0 ||
                word.normalized.size() < keyword.normalized_.size())
                continue;
            Keyword_match match;
            // Bit 1 marks a whole-word match of equal length, bit 2 a word at the very start of
            // the text.
            match.flags = Keyword_match::word | (word.normalized.size() == keyword.normalized_.size() ? 1u : 0u) |
                          (word.offset == 0 ? 2u : 0u);
            match.keyword = i;
            match.position = keyword.position_;
            match.length = keyword.length_;
            match.word_offset = word.offset;
            match.word_length = word.length;
            match.layer_filter = keyword.layer_filter_;
            context.matches_.push_back(std::move(match));
        }
}

// Succeeds when each keyword is found in the text, by a matched tag or through a region, and the
// keywords absent from the text are covered together by at least one tag and one object.
// keyword_flags needs an entry for each of the first 64 keywords.
bool match_name(const Keyword_index::Query& query, const Map_hier_name& name, Keyword_match_context& context,
                const std::uint32_t* keyword_flags) {
    match_name_words(name.text, query.keywords, context);
    const std::uint64_t missing = missing_mask(query, context);
    Mask_map tags;
    Mask_map objects;
    for (std::uint32_t i = 0; i < keyword_limit(query); ++i) {
        const Keyword& keyword = query.keywords[i];
        // in_name is true when the keyword has a word match.
        const bool in_name = (missing >> i & 1) == 0;
        const bool by_tag = match_tags(keyword, i, in_name, name, context, tags, objects);
        // Regions only count when some other keyword is not a short number, so a one-keyword query
        // or a query of only short numbers never matches by region.
        bool other_not_number = false;
        for (std::uint32_t j = 0; j < query.keywords.size(); ++j)
            other_not_number = other_not_number || (j != i && !query.keywords[j].short_number_);
        const bool by_region = (keyword_flags[i] & keyword_flag_region) != 0 && other_not_number &&
                               match_regions(keyword, i, name, tags, objects);
        // A keyword found nowhere fails the whole name.
        if (!in_name && !by_tag && !by_region)
            return false;
        // A keyword found only in the text still fails when it carries a layer filter and no
        // object of the name lies on those layers.
        if (in_name && !by_tag && !by_region && !keyword.layer_filter_.empty() &&
            !any_object_on_layers(name, keyword.layer_filter_))
            return false;
    }
    // Covering tags and objects are added to the context, and the match needs both context sets
    // non-empty.
    if (missing != 0) {
        covering(tags, missing, context.tags_);
        covering(objects, missing, context.hier_objs_);
        return !context.tags_.empty() && !context.hier_objs_.empty();
    }
    // When every keyword was in the text and no tags were collected, each object of the name
    // contributes its primary tag, with no preference.
    if (context.tags_.empty())
        context.tags_ = primary_tags(name, {});
    return true;
}

// Like match_name, but a keyword may also be satisfied by an object item whose text matches it as
// a number, and regions count without the other-keyword condition. Items matched only that way
// become house items. The call succeeds only if some remain, and their lowest and highest texts by
// natural_compare go to house_range_.
bool match_house_number(const Keyword_index::Query& query, const Map_hier_name& name,
                        Keyword_match_context& context, const std::uint32_t* keyword_flags) {
    match_name_words(name.text, query.keywords, context);
    const std::uint64_t missing = missing_mask(query, context);
    Mask_map tags;
    Mask_map objects;
    for (std::uint32_t i = 0; i < keyword_limit(query); ++i) {
        const Keyword& keyword = query.keywords[i];
        const std::uint64_t bit = std::uint64_t(1) << i;
        const bool in_name = (missing >> i & 1) == 0;
        bool by_tag = match_tags(keyword, i, in_name, name, context, tags, objects);
        // For a keyword that names the item tag, every object with items counts as a tag match.
        if (keyword.names_item_tag_)
            for (const auto& entry : name.entries)
                if (!get_map_hier_obj(entry.second)->items.empty()) {
                    tags[entry.first] |= bit;
                    objects[entry.second] |= bit;
                    by_tag = true;
                }
        const bool by_region = (keyword_flags[i] & keyword_flag_region) != 0 &&
                               match_regions(keyword, i, name, tags, objects);
        bool by_house = false;
        if (keyword.short_number_)
            for (const auto& entry : name.entries) {
                const std::vector<Map_hier_obj_item>& items = get_map_hier_obj(entry.second)->items;
                for (std::uint32_t j = 0; j < items.size(); ++j) {
                    if (!keyword.matches_number(items[j].text))
                        continue;
                    tags[entry.first] |= bit;
                    objects[entry.second] |= bit;
                    // An item becomes a house candidate only when the keyword was matched by
                    // neither text, tag nor region; otherwise it only adds mask bits.
                    // house_keyword_ keeps the text of the last such keyword.
                    if (!in_name && !by_tag && !by_region) {
                        context.house_items_.emplace(entry.second, j);
                        context.house_keyword_ = keyword.text_;
                    }
                    by_house = true;
                }
            }
        if (!in_name && !by_tag && !by_region && !by_house)
            return false;
        // Without a tag or region match, a layer filter passes when the text match has an object
        // on the filter's layers, or when the house-number match pairs with a query house layer
        // listed in the filter.
        if (!by_tag && !by_region && !keyword.layer_filter_.empty()) {
            bool house_layer_in_filter = false;
            for (const Obj_id layer : query.house_layers)
                house_layer_in_filter = house_layer_in_filter || keyword.layer_filter_.count(layer) != 0;
            if (!((in_name && any_object_on_layers(name, keyword.layer_filter_)) ||
                  (by_house && house_layer_in_filter)))
                return false;
        }
    }
    if (missing != 0) {
        covering(tags, missing, context.tags_);
        covering(objects, missing, context.hier_objs_);
        // House items of objects that carry some bit but do not cover every missing keyword are
        // dropped.
        for (const auto& entry : objects)
            if (context.hier_objs_.count(entry.first) == 0)
                context.house_items_.erase(entry.first);
        if (context.tags_.empty() || context.hier_objs_.empty())
            return false;
    }
    // A name matched entirely by text but with no house item still fails here.
    if (context.house_items_.empty())
        return false;
    for (const auto& entry : context.house_items_) {
        const std::string& text = get_map_hier_obj(entry.first)->items[entry.second].text;
        std::pair<std::string, std::string>& range = context.house_range_;
        // An empty bound counts as unset, so the first item sets both ends; the range also widens
        // from any values already in the context.
        if (range.first.empty() || natural_compare(text.c_str(), range.first.c_str()) < 0)
            range.first = text;
        if (range.second.empty() || natural_compare(text.c_str(), range.second.c_str()) > 0)
            range.second = text;
    }
    return true;
}

// True when every keyword has a word match in text; matches already in the context also count, and
// an empty keyword list gives true.
bool keywords_in_text(const std::vector<Keyword>& keywords, const std::string& text,
                      Keyword_match_context& context) {
    match_name_words(text, keywords, context);
    for (std::uint32_t i = 0; i < keywords.size(); ++i)
        if (!has_word_match(context, i))
            return false;
    return true;
}

// A throwaway context, so the matches are discarded.
bool keywords_in_text(const std::vector<Keyword>& keywords, const std::string& text) {
    Keyword_match_context scratch;
    return keywords_in_text(keywords, text, scratch);
}

// Keeps one tag per object: the tag with the largest value, where a preferred tag adds 2^32 to its
// integral id. Example: tags with integrals 5 (preferred) and 9 on one object give values
// 4294967301 and 9, so the first is chosen. On equal values the first entry seen stays, and a tag
// chosen by several objects appears once.
std::unordered_set<Obj_id> primary_tags(const Map_hier_name& name, const std::unordered_set<Obj_id>& preferred) {
    std::unordered_map<Obj_id, std::pair<std::uint64_t, Obj_id>> chosen;  // object -> (value, tag)
    for (const auto& entry : name.entries) {
        const std::uint64_t value =
            (preferred.count(entry.first) != 0 ? std::uint64_t(1) << 32 : 0) + obj_id_integral(entry.first);
        const auto found = chosen.find(entry.second);
        if (found == chosen.end())
            chosen.emplace(entry.second, std::make_pair(value, entry.first));
        else if (value > found->second.first)
            found->second = {value, entry.first};
    }
    std::unordered_set<Obj_id> tags;
    for (const auto& entry : chosen)
        tags.insert(entry.second.second);
    return tags;
}

}  // namespace navcore
