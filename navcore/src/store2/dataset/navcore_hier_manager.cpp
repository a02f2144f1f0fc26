/*
 * Implements the hierarchy manager. It builds name queries from free text or structured keywords
 * through the global dataset's keyword index, and runs them as a Map_hier_name_cursor over the
 * databases the pager has open. An atomic interrupt flag is shared between the manager and its
 * cursors: each name query clears it, cancel_query sets it, and the cursor's per-keyword states
 * poll it while fetching. The file also walks a hierarchy object's first-parent ancestor chain
 * into a comma-joined path text. Two helpers pick the tags and objects that a matched hierarchy
 * name refers to, narrowed by a match context.
 */
#include "navcore_hier_manager.h"

#include <cwctype>
#include <unordered_map>

#include "navcore_env.h"
#include "navcore_global_dataset.h"
#include "navcore_hier_name_cursor.h"
#include "navcore_hier_obj_item_cursor.h"
#include "navcore_keyword.h"
#include "navcore_log.h"
#include "navcore_map_obj_cache.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Codepoints returned by keyword_separators(). The cursor file keeps the same list, which it adds
// to the allowed-next set.
const std::uint32_t separator_table[] = {0x20, 0xA0, 0x09, 0x0D, 0x0A, '/',  '\\', ',', '.', ':',
                                         ';',  '-',  0x2116, '"', '\'', '(', ')',  '?', '#'};

// Every caller depends on the environment's global dataset being set, because the pointer is
// dereferenced after NAVCORE_CHECK_PTR.
Global_dataset& env_gds() { return *NAVCORE_CHECK_PTR(get_navcore_env().gds); }

std::unordered_set<std::uint32_t> opened_dbs() {
    const Store2_pager* pager = get_navcore_env().pager;
    // With no pager this returns an empty set, and a cursor given no databases creates no query
    // states and yields nothing.
    return pager != nullptr ? pager->opened_dbs() : std::unordered_set<std::uint32_t>();
}

// Of the attributes of a type: the first in the language, else the last without one, else the last.
const Map_string_attr* select_by_type(const std::vector<Map_string_attr>& attrs, std::uint32_t type, Obj_id lang) {
    // Example: a type has attributes in languages A, none, B and the request is for B, so B's
    // attribute returns at once. A request for C returns the attribute with no language. If no
    // attribute lacks a language, the last one of that type is returned.
    const Map_string_attr* without_lang = nullptr;
    const Map_string_attr* last = nullptr;
    for (const Map_string_attr& attr : attrs) {
        if (attr.type != type)
            continue;
        if (attr.lang_id == lang)
            return &attr;
        if (attr.lang_id == null_obj_id)
            without_lang = &attr;
        last = &attr;
    }
    return without_lang != nullptr ? without_lang : last;
}

}  // namespace

// ---- name queries -------------------------------------------------------------------------

std::set<Obj_id> Name_query_impl::matched_tags() const {
    Global_dataset& gds = env_gds();
    const std::unordered_set<std::uint32_t> dbs = opened_dbs();
    std::unordered_set<Obj_id> found;
    // Global tag ids are formed from slot 0 and an index from 0 to hier_tag_count()-1.
    const std::uint32_t count = gds.hier_tag_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const Obj_id tag = obj_id(o_hier_tag, 0, i);
        const Hier_tag_record record = gds.hier_tag_record(tag);
        // Tags with no layers, or whose name does not contain the query keywords, are skipped.
        if (record.layers.empty() || !keywords_in_text(query_->keywords, record.name))
            continue;
        found.insert(tag);
        // Each matching tag's local id in every open database is gathered too, but only for
        // logging and the filter below.
        for (const std::uint32_t db : dbs) {
            const Obj_id local = gds.local_id(tag, db);
            if (local != null_obj_id)
                found.insert(local);
        }
    }
    std::set<Obj_id> result;
    for (const Obj_id id : found) {
        const Hier_tag_record record = gds.hier_tag_record(id);
        se_log_info("matched_tags(): tag %s (name %s, types %d, %d keywords, %d layers)", format_obj_id(id).c_str(),
                    record.name.c_str(), int(record.types), int(record.keywords.size()), int(record.layers.size()));
        // Only ids in db slot 0 that have layers are returned; the std::set gives them in sorted
        // order.
        if (obj_id_db_slot(id) == 0 && !record.layers.empty())
            result.insert(id);
    }
    return result;
}

std::shared_ptr<Hier_manager> make_hier_manager() { return std::make_shared<Hier_manager_impl>(); }

std::shared_ptr<Name_query> Hier_manager_impl::name_query(const std::string& text, std::uint32_t time_budget_ms) {
    Scoped_perf_timer timer("Hier_manager_impl::name_query()", 0);
    // Clearing the flag first keeps a cancel aimed at an earlier query from stopping this one. The
    // cursor holds the flag's address, so a later cancel_query still reaches it.
    interrupt_requested_.exchange(0);
    return run_name_query(env_gds().keyword_index().make_query(text), time_budget_ms);
}

std::shared_ptr<Name_query> Hier_manager_impl::name_query(const std::vector<Structured_keyword>& keywords,
                                                          std::uint32_t time_budget_ms) {
    Scoped_perf_timer timer("Hier_manager_impl::name_query()", 0);
    interrupt_requested_.exchange(0);
    return run_name_query(env_gds().keyword_index().make_query(keywords), time_budget_ms);
}

std::shared_ptr<Name_query> Hier_manager_impl::run_name_query(std::shared_ptr<const Keyword_index::Query> query,
                                                              std::uint32_t time_budget_ms) {
    std::set<std::uint32_t> allowed;
    // The cursor constructor does the first fetches and fills allowed with the codepoints that may
    // follow the text. It then drops its pointer, so allowed is final by the time it is moved into
    // the result.
    auto cursor = Map_hier_name_cursor::create(query, opened_dbs(), &allowed, &interrupt_requested_, time_budget_ms);
    return std::make_shared<Name_query_impl>(std::move(query), std::move(cursor), std::move(allowed));
}

std::shared_ptr<Name_query> Hier_manager_impl::hier_obj_item_query(Obj_id hier_obj_id, const std::string& text) {
    // Only number_part(text) feeds the keyword query. This cursor fills no allowed-next set, so an
    // empty one is passed on.
    std::shared_ptr<const Keyword_index::Query> query = env_gds().keyword_index().make_query(number_part(text));
    auto cursor = std::make_shared<Hier_obj_item_cursor>(hier_obj_id, query, null_obj_id);
    return std::make_shared<Name_query_impl>(std::move(query), std::move(cursor), std::set<std::uint32_t>());
}

bool Hier_manager_impl::is_keyword_separator(std::uint32_t codepoint) const {
    // Codepoints below 0x7F that iswspace classes as whitespace count as separators before the
    // general check runs.
    if (codepoint < 0x7F && std::iswspace(std::wint_t(codepoint)))
        return true;
    return navcore::is_keyword_separator(char32_t(codepoint));
}

std::set<std::uint32_t> Hier_manager_impl::keyword_separators() const {
    return std::set<std::uint32_t>(std::begin(separator_table), std::end(separator_table));
}

void Hier_manager_impl::cancel_query() {
    se_log_warn("Hier_manager_impl::cancel_query(): requesting interrupt");
    // Query states that see the flag mark themselves at end, so matches already fetched stay
    // readable. The flag stays set until the next name_query clears it.
    interrupt_requested_.exchange(1);
}

// ---- ancestors ----------------------------------------------------------------------------

std::vector<Obj_id> hier_ancestor_chain(Obj_id hier_obj_id) {
    // Only the first parent is followed, and the starting object is left out of the chain. The
    // seen set ends the walk on a cycle. Example: A's parent is B, B's is C and C's is B, so the
    // result is [B, C].
    std::vector<Obj_id> chain;
    std::unordered_set<Obj_id> seen{hier_obj_id};
    Obj_id current = hier_obj_id;
    for (;;) {
        const std::vector<Obj_id>& parents = get_map_hier_obj(current)->parent_ids;
        const Obj_id parent = parents.empty() ? null_obj_id : parents.front();
        if (parent == null_obj_id || !seen.insert(parent).second)
            return chain;
        chain.push_back(parent);
        current = parent;
    }
}

std::string Hier_manager_impl::hier_path_text(Obj_id hier_obj_id, Obj_id lang_id) const {
    // An object with two or more parents has no single chain, so it gets "(?)".
    if (get_map_hier_obj(hier_obj_id)->parent_ids.size() >= 2)
        return "(?)";
    const Global_dataset& gds = env_gds();
    std::string result;
    std::string previous;
    for (const Obj_id ancestor : hier_ancestor_chain(hier_obj_id)) {
        const std::vector<Map_string_attr>& attrs = get_map_hier_obj(ancestor)->attrs;
        // An attribute of type 0 is preferred, with type 1 as the fallback; an ancestor with
        // neither is skipped.
        const Map_string_attr* attr = select_by_type(attrs, 0, lang_id);
        if (attr == nullptr)
            attr = select_by_type(attrs, 1, lang_id);
        if (attr == nullptr)
            continue;
        const std::string name = gds.format_name({attr->text, attr->lang_id, attr->nameclass_id}, name_brief,
                                                 null_obj_id);
        // Only adjacent repeats collapse. Names X, X, Y give "X, Y", while X, Y, X give "X, Y, X".
        if (name != previous) {
            if (!result.empty())
                result += ", ";
            result += name;
        }
        previous = name;
    }
    // When no ancestor yields a name, including when there are no parents at all, the text is "?".
    return result.empty() ? "?" : result;
}

// ---- result helpers -----------------------------------------------------------------------

std::unordered_set<Obj_id> hier_name_tags(const Keyword_match_context& context, const Map_hier_name& name) {
    // A non-empty tag set in the context takes precedence over the name's entries.
    if (!context.tags_.empty())
        return context.tags_;
    std::unordered_map<Obj_id, Obj_id> primary;  // object -> tag with the largest low word
    // Entries are (tag, object) pairs. Example: object O listed with tags whose low words are 3
    // and 7 keeps only the tag with low word 7.
    for (const auto& entry : name.entries) {
        const auto found = primary.find(entry.second);
        if (found == primary.end())
            primary.emplace(entry.second, entry.first);
        else if (obj_id_low(entry.first) > obj_id_low(found->second))
            found->second = entry.first;
    }
    std::unordered_set<Obj_id> tags;
    for (const auto& entry : primary)
        tags.insert(entry.second);
    return tags;
}

std::unordered_set<Obj_id> hier_name_objects(const Keyword_match_context& context, const Map_hier_name& name,
                                             Obj_id tag_id) {
    std::unordered_set<Obj_id> objects;
    // A null tag_id accepts every tag, and an empty hier_objs_ accepts every object.
    for (const auto& entry : name.entries)
        if ((tag_id == null_obj_id || entry.first == tag_id) &&
            (context.hier_objs_.empty() || context.hier_objs_.count(entry.second) != 0))
            objects.insert(entry.second);
    return objects;
}

}  // namespace navcore
