#pragma once
// Choosing an object's name by name class and language, and small string
// tables read from JSON objects.
//
// select_name_entry walks the entries of the name class (only the integral
// part of the class id is compared): the first entry in the wanted language
// wins at once; otherwise the last entry in the fallback language, else the
// last entry of the class in any language, else end. Callers ask for class 0
// and, when that gives end, for class 1.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "navcore_map_objects.h"

namespace Json {
class Value;
}

namespace navcore {

const Map_string_attr* select_name_entry(const Map_string_attr* begin, const Map_string_attr* end,
                                         std::uint32_t name_class, Obj_id wanted_lang, Obj_id fallback_lang);

// The name of a decoded hierarchy object to show in a language: class 0,
// else class 1, with the null id as fallback language; copied to out. False
// (out unchanged) when the object has no name of either class.
bool hier_obj_name_entry(Obj_id hier_obj_id, Map_string_attr& out, Obj_id lang_id);

using String_table = std::unordered_map<std::string, std::string>;

// Replaces the table with the members of an object: strings as they are,
// booleans as "true"/"false", null, arrays and objects as an empty text. A
// number raises Json::LogicError, the members before it kept.
void read_string_table(const Json::Value& value, String_table& table);
// The same, keys lower-cased with make_lower_string (the later of two keys
// that differ only in case wins).
void read_string_table_lower_keys(const Json::Value& value, String_table& table);

}  // namespace navcore
