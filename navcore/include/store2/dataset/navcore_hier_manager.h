#pragma once
// The engine's entry to address search: name queries over the keyword
// index of every open map, house-number queries inside one hierarchy
// object, the keyword separators the search keyboard follows and the
// ancestor text of an object. A name query answers a Name_query: the parsed
// query, a cursor over the matches and the code points that may follow the
// typed text.
//
// cancel_query may be called from any thread: the running name queries
// stop at their next keyword index item and yield what they found; the next
// name query clears the request.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "navcore_keyword_index.h"
#include "navcore_map_objects.h"
#include "navcore_name_match.h"
#include "navcore_obj_cursor.h"

namespace navcore {

using Name_cursor = Obj_cursor<Keyword_match_context>;

class Name_query {
public:
    virtual ~Name_query() = default;
    virtual std::set<std::uint32_t> allowed_next_codepoints() const = 0;
    virtual std::shared_ptr<Name_cursor> cursor() const = 0;
    // Dataset-wide tags with layers whose name holds every keyword of the query.
    virtual std::set<Obj_id> matched_tags() const = 0;
};

class Name_query_impl : public Name_query {
public:
    Name_query_impl(std::shared_ptr<const Keyword_index::Query> query, std::shared_ptr<Name_cursor> cursor,
                    std::set<std::uint32_t> allowed_next)
        : query_(std::move(query)), cursor_(std::move(cursor)), allowed_next_codepoints_(std::move(allowed_next)) {}

    std::set<std::uint32_t> allowed_next_codepoints() const override { return allowed_next_codepoints_; }
    std::shared_ptr<Name_cursor> cursor() const override { return cursor_; }
    std::set<Obj_id> matched_tags() const override;

private:
    std::shared_ptr<const Keyword_index::Query> query_;
    std::shared_ptr<Name_cursor> cursor_;
    std::set<std::uint32_t> allowed_next_codepoints_;
};

class Hier_manager {
public:
    virtual ~Hier_manager() = default;
    // time_budget_ms: the limit of the first keyword index fetches (0: none).
    virtual std::shared_ptr<Name_query> name_query(const std::vector<Structured_keyword>& keywords,
                                                   std::uint32_t time_budget_ms) = 0;
    virtual std::shared_ptr<Name_query> name_query(const std::string& text, std::uint32_t time_budget_ms) = 0;
    // The items of the object whose number part matches the text from its first digit on.
    virtual std::shared_ptr<Name_query> hier_obj_item_query(Obj_id hier_obj_id, const std::string& text) = 0;
    virtual bool is_keyword_separator(std::uint32_t codepoint) const = 0;
    virtual std::set<std::uint32_t> keyword_separators() const = 0;
    virtual void cancel_query() = 0;
    // The brief names of the object's ancestors, nearest first, joined by
    // ", "; "(?)" for an object with several parents, "?" without names.
    virtual std::string hier_path_text(Obj_id hier_obj_id, Obj_id lang_id) const = 0;
};

class Hier_manager_impl : public Hier_manager {
public:
    std::shared_ptr<Name_query> name_query(const std::vector<Structured_keyword>& keywords,
                                           std::uint32_t time_budget_ms) override;
    std::shared_ptr<Name_query> name_query(const std::string& text, std::uint32_t time_budget_ms) override;
    std::shared_ptr<Name_query> hier_obj_item_query(Obj_id hier_obj_id, const std::string& text) override;
    bool is_keyword_separator(std::uint32_t codepoint) const override;
    std::set<std::uint32_t> keyword_separators() const override;
    void cancel_query() override;
    std::string hier_path_text(Obj_id hier_obj_id, Obj_id lang_id) const override;

private:
    std::shared_ptr<Name_query> run_name_query(std::shared_ptr<const Keyword_index::Query> query,
                                               std::uint32_t time_budget_ms);

    std::atomic<std::uint32_t> interrupt_requested_{0};
};

std::shared_ptr<Hier_manager> make_hier_manager();

// The ancestors of an object, nearest first, by first parent; a cycle in
// the map data ends the chain.
std::vector<Obj_id> hier_ancestor_chain(Obj_id hier_obj_id);
// The context's tags, or else the primary tag of each object of the name.
std::unordered_set<Obj_id> hier_name_tags(const Keyword_match_context& context, const Map_hier_name& name);
// The objects of the name under the tag (every object for tag 0), cut to
// the context's objects when it names any.
std::unordered_set<Obj_id> hier_name_objects(const Keyword_match_context& context, const Map_hier_name& name,
                                             Obj_id tag_id);

}  // namespace navcore
