#pragma once
// Testing a hierarchy name against a whole keyword query. A keyword is met
// by a word of the name (its canonical form begins with the keyword), by a
// hierarchy tag of one of the name's objects, by a region above one of them
// (flag 0x20 of the payload sink) or, in the house-number test, by a house
// number of one of them. The match context records which keyword met what,
// and the tags and objects that satisfy every keyword the words do not.
//
// Keywords take part up to the 64 bits of the masks; queries hold at most
// 32 (navcore_keyword_index.h).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "navcore_keyword_index.h"
#include "navcore_map_objects.h"

namespace navcore {

struct Keyword_match {
    static constexpr std::uint32_t same_length = 1;
    static constexpr std::uint32_t name_start = 2;
    static constexpr std::uint32_t word = 8;
    static constexpr std::uint32_t tag = 16;

    std::uint32_t flags = 0;
    std::uint32_t keyword = 0;
    std::uint32_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t word_offset = 0;
    std::uint32_t word_length = 0;
    Obj_id id = null_obj_id;
    Layer_id_set layer_filter;
};

struct Keyword_match_context {
    std::vector<Keyword_match> matches_;
    std::unordered_set<Obj_id> tags_;
    std::unordered_set<Obj_id> hier_objs_;
    std::unordered_multimap<Obj_id, std::uint32_t> house_items_;  // object -> item index
    std::string house_keyword_;
    std::pair<std::string, std::string> house_range_;  // smallest, largest in natural order
    std::uint32_t reserved_ = 0;
};

// Flag bit of the payload sink: a region code of the name was named by the keyword.
constexpr std::uint32_t keyword_flag_region = 0x20;

void match_name_words(const std::string& name, const std::vector<Keyword>& keywords,
                      Keyword_match_context& context);
bool match_name(const Keyword_index::Query& query, const Map_hier_name& name, Keyword_match_context& context,
                const std::uint32_t* keyword_flags);
bool match_house_number(const Keyword_index::Query& query, const Map_hier_name& name,
                        Keyword_match_context& context, const std::uint32_t* keyword_flags);
bool keywords_in_text(const std::vector<Keyword>& keywords, const std::string& text,
                      Keyword_match_context& context);
bool keywords_in_text(const std::vector<Keyword>& keywords, const std::string& text);
// One tag per object of the name: the preferred one, else the greatest id.
std::unordered_set<Obj_id> primary_tags(const Map_hier_name& name, const std::unordered_set<Obj_id>& preferred);

}  // namespace navcore
