/*
 * Picks a display name for a hierarchy object from its string attributes, and copies JSON objects
 * into string tables. Name selection scans for one name class and prefers the exact language, then
 * a fallback language, then any language. hier_obj_name_entry tries name class 0 before class 1.
 * Each table reader replaces a table's contents with an object's members and turns nested arrays
 * and objects into empty strings.
 */
#include "navcore_name_select.h"

#include <json/json.h>

#include "navcore_keyword.h"
#include "navcore_map_obj_cache.h"

namespace navcore {

// Returns the first entry of the class in wanted_lang. Failing that, it returns the last one in
// fallback_lang, then the last one in any other language, and otherwise end.
const Map_string_attr* select_name_entry(const Map_string_attr* begin, const Map_string_attr* end,
                                         std::uint32_t name_class, Obj_id wanted_lang, Obj_id fallback_lang) {
    const Map_string_attr* fallback = end;
    const Map_string_attr* other = end;
    for (const Map_string_attr* entry = begin; entry != end; ++entry) {
        if (obj_id_integral(entry->nameclass_id) != name_class)
            continue;
        if (entry->lang_id == wanted_lang)
            return entry;
        if (entry->lang_id == fallback_lang)
            fallback = entry;
        else
            other = entry;
    }
    return fallback != end ? fallback : other;
}

bool hier_obj_name_entry(Obj_id hier_obj_id, Map_string_attr& out, Obj_id lang_id) {
    const std::vector<Map_string_attr>& names = get_map_hier_obj(hier_obj_id)->attrs;
    const Map_string_attr* begin = names.data();
    const Map_string_attr* end = begin + names.size();
    // With null_obj_id as the fallback, entries that have no language win over entries in other
    // languages.
    const Map_string_attr* chosen = select_name_entry(begin, end, 0, lang_id, null_obj_id);
    if (chosen == end)
        chosen = select_name_entry(begin, end, 1, lang_id, null_obj_id);
    if (chosen == end)
        return false;
    out = *chosen;
    return true;
}

namespace {

std::string member_text(const Json::Value& member) {
    if (member.isArray() || member.isObject())
        return std::string();
    return member.asString();
}

template <class Key_of>
void read_members(const Json::Value& value, String_table& table, Key_of key_of) {
    table.clear();
    if (!value.isObject())
        return;
    for (const std::string& name : value.getMemberNames()) {
        // With lowered keys, two names that differ only in case share one entry, and the one read
        // later wins.
        std::string& text = table[key_of(name)];
        text = member_text(value[name]);
    }
}

}  // namespace

void read_string_table(const Json::Value& value, String_table& table) {
    read_members(value, table, [](const std::string& name) { return name; });
}

void read_string_table_lower_keys(const Json::Value& value, String_table& table) {
    read_members(value, table, [](const std::string& name) { return make_lower_string(name); });
}

}  // namespace navcore
