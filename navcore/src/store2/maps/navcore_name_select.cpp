#include "navcore_name_select.h"

#include <json/json.h>

#include "navcore_keyword.h"

namespace navcore {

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
