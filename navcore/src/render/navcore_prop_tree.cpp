// Reading "default.props" into the product's property records.
//
// Each record type has one schema, visited in the file's read order by two
// visitors: the defaults visitor (construction, with or without a parent)
// and the JSON visitor (reading one object). Conversion errors are
// Json::LogicError whose text starts with the key path, for example
// "Layer display settings[0]/Line width: ...".

#include "navcore_prop_tree.h"

#include <json/json.h>

#include <cmath>
#include <limits>

#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "navcore_mutex.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// A marker image larger than this many pixels is refused rather than
// allocated: no display style needs one and a typo must not exhaust memory.
constexpr std::uint64_t max_image_pixels = 4096u * 4096u;

// Empty list used as the default of every list field, so a root record starts with no entries
// unless a parent or the JSON supplies some.
Text_list texts() { return Text_list(); }

// --- schemas, in read order ---------------------------------------------------

template <class V>
void visit_schema(System_props& p, V& v) {
    // Each call names the JSON key, the field and the default used when nothing is inherited. Both
    // visitors walk this same list, and Defaults_visitor pairs fields with the parent's by
    // position. A new field is therefore added here once and reaches both construction and
    // reading.
    v("Position search layers", p.position_search_layers, texts());
    v("Name search layers", p.name_search_layers, texts());
    v("Name search max. results", p.name_search_max_results, 1000);
    v("Scale128 factor", p.scale128_factor, 128.0f);
    v("Language", p.language, std::string("ru_RU"));
    v("Fallback language", p.fallback_language, std::string("ru_RU"));
    v("Common name format", p.common_name_format, std::string("full"));
    v("GPS emulator speed", p.gps_emulator_speed, 300.0f);
    v("GPS emulator junction pause", p.gps_emulator_junction_pause, 5.0f);
    v("GPS emulator junction slope", p.gps_emulator_junction_slope, 0.0f);
    v("GPS emulator junction slope dist", p.gps_emulator_junction_slope_dist, 100.0f);
    v("Jam fix radius", p.jam_fix_radius, 500.0f);
    v("Default display mode", p.default_display_mode, std::string("default"));
    v("Voice name", p.voice_name, std::string("female"));
    v("Voice language", p.voice_language, std::string("ru_RU"));
    v("Default display mode fast mode enable", p.default_display_mode_fast_mode_enable, false);
    v("Common name format disable layers", p.common_name_format_disable_layers, texts());
    v("Disabled poi layers", p.disabled_poi_layers, texts());
    v("Jam speed caps (km/h)", p.jam_speed_caps, texts());
}

template <class V>
void visit_schema(Layer_settings_packet& p, V& v) {
    v("Packet name", p.packet_name, std::string());
    v("Packet rank", p.packet_rank, 0);
    v("Layers", p.layers, texts());
    v("Common name format", p.common_name_format, std::string("full"));
}

template <class V>
void visit_schema(Layer_display_packet& p, V& v) {
    // Opaque black, the default for most colour fields below. It is built on every visit,
    // including JSON reads that ignore defaults.
    const Rgba8 black(0, 0, 0, 255);
    v("Packet name", p.packet_name, std::string());
    v("Packet rank", p.packet_rank, 0);
    v("Viewmodes", p.viewmodes, texts());
    v("Layers", p.layers, texts());
    v("Scales", p.scales, Scale_range());
    v("Polygon body color", p.polygon_body_color, black);
    v("Polygon frame color", p.polygon_frame_color, black);
    v("Line color", p.line_color, black);
    v("Stroke lines", p.stroke_lines, true);
    // Widths, font heights, distances and intervals are kept as text. The render manager evaluates
    // line_width against the display scale with interpolated_y, so one entry can vary with scale.
    v("Polygon frame width", p.polygon_frame_width, std::string("1.0"));
    v("Line width", p.line_width, std::string("1.0"));
    v("Polygon frames enabled", p.polygon_frames_enabled, false);
    v("Layer enabled", p.layer_enabled, true);
    // With this default a layer is visible at any display scale strictly between 0 and 1e12,
    // because get_stroked_visible_layers compares with strict bounds.
    v("Visible scale", p.visible_scale, Scale_range{0.0f, 1e12f});
    v("Legend font name", p.legend_font_name, std::string());
    v("Legend font height", p.legend_font_height, std::string("11.0"));
    v("Legend font italic", p.legend_font_italic, false);
    v("Legend font bold", p.legend_font_bold, false);
    v("Legend font halo", p.legend_font_halo, false);
    v("Legend font underline", p.legend_font_underline, false);
    v("Legend font color", p.legend_font_color, black);
    v("Legend font halo color", p.legend_font_halo_color, Rgba8(255, 255, 255, 255));
    v("Legend font baseline height", p.legend_font_baseline_height, 0.85f);
    v("Enable legends", p.enable_legends, true);
    v("Gs distance", p.gs_distance, std::string());
    v("Gs legend distance", p.gs_legend_distance, std::string());
    v("Polygon body texture", p.polygon_body_texture, Style_image());
    v("Line texture", p.line_texture, Style_image());
    v("Line texture interval", p.line_texture_interval, std::string());
    v("Polygon frame texture", p.polygon_frame_texture, Style_image());
    v("Legend max. names per object", p.legend_max_names_per_object, 1);
    v("Legend point place strategy", p.legend_point_place_strategy, std::string("center"));
    v("Legend rank", p.legend_rank, 1);
    v("Legend LOD treshold", p.legend_lod_treshold, 1.0f);
    v("LOD treshold", p.lod_treshold, 1.0f);
    v("Polygon even-odd fill enable", p.polygon_even_odd_fill_enable, true);
    v("Point marker image", p.point_marker_image, Style_image());
    v("Use layer-default point marker image", p.use_layer_default_point_marker_image, false);
    v("Point marker image name override", p.point_marker_image_name_override, std::string());
    v("Point marker image transparency", p.point_marker_image_transparency, 255);
    v("Force point marker image color", p.force_point_marker_image_color, false);
    v("Point marker image forced color", p.point_marker_image_forced_color, black);
    v("Legend name format", p.legend_name_format, std::string());
    v("Direction texture", p.direction_texture, Style_image());
    v("Direction texture (both)", p.direction_texture_both, Style_image());
    v("Direction texture interval", p.direction_texture_interval, std::string());
    v("Key prop name", p.key_prop_name, std::string());
    v("Key prop value", p.key_prop_value, std::string());
}

template <class V>
void visit_schema(Display_mode_packet& p, V& v) {
    // Computed on every visit and used as the default for both DPI fields.
    const float dpi = static_cast<float>(navcore_default_dpi());
    v("Packet name", p.packet_name, std::string());
    v("Packet rank", p.packet_rank, 0);
    v("Viewmodes", p.viewmodes, texts());
    v("Disabled layers", p.disabled_layers, texts());
    v("Layer order", p.layer_order, texts());
    v("Fast mode layer order", p.fast_mode_layer_order, texts());
    v("Enable legends", p.enable_legends, true);
    v("Show brief statistics", p.show_brief_statistics, false);
    v("Show full statistics", p.show_full_statistics, false);
    v("Render poll func freq", p.render_poll_func_freq, 100);
    v("Scanline render thresold", p.scanline_render_thresold, 65536);
    v("Legend max. names per object", p.legend_max_names_per_object, 0);
    v("Perspective enabled", p.perspective_enabled, false);
    v("Perspective expansion", p.perspective_expansion, 9.68f);
    v("Perspective aspect ratio multiplier", p.perspective_aspect_ratio_multiplier, 1.0f);
    v("Default point marker image", p.default_point_marker_image, Style_image());
    v("Default point marker image transparency", p.default_point_marker_image_transparency, 255);
    v("Legend name format", p.legend_name_format, std::string("brief"));
    v("Gs distance", p.gs_distance, std::string());
    v("Gs legend distance", p.gs_legend_distance, std::string());
    v("Legend bold strength", p.legend_bold_strength, 100);
    v("Legend halo strength", p.legend_halo_strength, 600);
    v("Screen DPI", p.screen_dpi, dpi);
    v("Screen DPI for map scaling", p.screen_dpi_for_map_scaling, dpi);
    v("Legend placement strategy", p.legend_placement_strategy, std::string("city"));
    v("Enable gamma correction", p.enable_gamma_correction, false);
    v("Gamma value", p.gamma_value, 1.0f);
    v("Map background color", p.map_background_color, Rgba8(255, 255, 255, 255));
    v("Font height multiplier", p.font_height_multiplier, 0.5f);
    v("Width/interval multiplier", p.width_interval_multiplier, 0.5f);
    v("Gs distance multiplier", p.gs_distance_multiplier, 1.0f);
    v("Scale multiplier", p.scale_multiplier, 1.0f);
    // Text that perspective_tilt interpolates against the display scale to get the factor applied
    // to the perspective angle.
    v("Perspective angle scale multiplier", p.perspective_angle_scale_multiplier, std::string("1"));
}

// Lists trimmed before a record's own object is read.
void prepare(System_props&) {}
// prepare runs on a record just before its own JSON object is read. It therefore trims only the
// entries the record got at construction, from its parent or from defaults; lists set by that
// object are not trimmed. make_own makes the write go to this record's field.
void prepare(Layer_settings_packet& p) { trim_whitespace(p.layers.make_own()); }
void prepare(Layer_display_packet& p) {
    trim_whitespace(p.viewmodes.make_own());
    trim_whitespace(p.layers.make_own());
}
void prepare(Display_mode_packet& p) {
    trim_whitespace(p.viewmodes.make_own());
    trim_whitespace(p.disabled_layers.make_own());
    trim_whitespace(p.layer_order.make_own());
    trim_whitespace(p.fast_mode_layer_order.make_own());
}

// --- construction -------------------------------------------------------------

// Collects the addresses of a record's fields in schema order.
class Field_collector {
public:
    // Stores the field's address without its type. Defaults_visitor casts entry i back to
    // Inherited_value<F> for the i-th field, which holds only because both walks visit the same
    // schema for the same record type.
    template <class F, class D>
    void operator()(const char*, Inherited_value<F>& field, const D&) {
        fields.push_back(&field);
    }
    std::vector<const void*> fields;
};

// Gives each field the parent's value (inherited) or its default (own).
class Defaults_visitor {
public:
    // parent_fields_ is null for a root record; otherwise it points at the parent's field
    // addresses in schema order.
    explicit Defaults_visitor(const std::vector<const void*>* parent_fields)
        : parent_fields_(parent_fields) {}

    template <class F, class D>
    void operator()(const char*, Inherited_value<F>& field, const D& fallback) {
        // Takes the parent's field at the same position. next_ advances on every call, with or
        // without a parent, so positions stay aligned.
        const auto* from = parent_fields_
                               ? static_cast<const Inherited_value<F>*>((*parent_fields_)[next_])
                               : nullptr;
        ++next_;
        // With no parent, or when the parent's field reports empty(), the schema default applies.
        // Example: a child of a packet whose "Line width" holds "2.0" inherits "2.0", while a root
        // packet gets "1.0".
        if (from && !from->empty())
            field.inherit(*from);
        else
            field.assign(F(fallback));
    }

private:
    const std::vector<const void*>* parent_fields_;
    std::size_t next_ = 0;
};

// Collects the parent's field addresses first, then walks the new record with them. The const_cast
// is there only because visit_schema takes a non-const record; Field_collector only takes
// addresses.
template <class T>
void construct_fields(T& record, const T* parent) {
    Field_collector collector;
    if (parent)
        visit_schema(const_cast<T&>(*parent), collector);
    Defaults_visitor visitor(parent ? &collector.fields : nullptr);
    visit_schema(record, visitor);
}

// --- JSON conversion ------------------------------------------------------------

[[noreturn]] void conversion_error(const std::string& where, const char* what) {
    // The message has the form "<path>: <text>". Json::LogicError derives from std::exception, so
    // read_product_props logs it.
    throw Json::LogicError(where + ": " + what);
}

// Strings pass through and booleans become "true" or "false". Numbers, null, arrays and objects
// throw.
std::string as_text(const Json::Value& value, const std::string& where) {
    if (value.isString())
        return value.asString();
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    conversion_error(where, "Value is not convertible to string.");
}

// Shared by the numeric conversions: a boolean becomes 1 or 0 and null becomes 0. Any other
// non-number throws with the target type in the message, e.g. "Value is not convertible to Int."
double as_number(const Json::Value& value, const std::string& where, const char* type) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isNull())
        return 0;
    if (!value.isNumeric())
        conversion_error(where, (std::string("Value is not convertible to ") + type + ".").c_str());
    return value.asDouble();
}

// Values that fit an Int are taken directly. Others are truncated toward zero and range-checked:
// 2.9 gives 2, -2.9 gives -2 and 3e9 throws. The negated comparison also rejects NaN.
std::int32_t as_int(const Json::Value& value, const std::string& where) {
    if (value.isInt())
        return value.asInt();
    const double number = std::trunc(as_number(value, where, "Int"));
    if (!(number >= std::numeric_limits<std::int32_t>::min() &&
          number <= std::numeric_limits<std::int32_t>::max()))
        conversion_error(where, "Value is out of Int range.");
    return static_cast<std::int32_t>(number);
}

// Truncation happens before the sign test. So -0.5 becomes -0.0, is not below zero and yields 0,
// while -1 throws.
std::uint32_t as_uint(const Json::Value& value, const std::string& where) {
    if (value.isUInt())
        return value.asUInt();
    const double number = std::trunc(as_number(value, where, "UInt"));
    if (number < 0)
        conversion_error(where, "Negative integer can not be converted to unsigned integer.");
    if (!(number <= std::numeric_limits<std::uint32_t>::max()))
        conversion_error(where, "Value is out of UInt range.");
    return static_cast<std::uint32_t>(number);
}

float as_float(const Json::Value& value, const std::string& where) {
    return static_cast<float>(as_number(value, where, "float"));
}

// Never throws. Null is false; a string is true whenever it is non-empty, whatever its text;
// arrays and objects are true when they have members; numbers are true when non-zero.
bool as_bool(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue: return false;
    case Json::booleanValue: return value.asBool();
    case Json::stringValue: return !value.asString().empty();
    case Json::arrayValue:
    case Json::objectValue: return value.size() != 0;
    default: return value.asDouble() != 0;
    }
}

// A non-array throws. An index past the end yields a static null, which the numeric conversions
// read as 0, so the colour [255, 0] gives blue 0 and alpha 0.
const Json::Value& element(const Json::Value& array, Json::ArrayIndex i, const std::string& where) {
    if (!array.isArray())
        conversion_error(where, "Value is not an array.");
    static const Json::Value null_value;
    return i < array.size() ? array[i] : null_value;
}

void convert(const Json::Value& v, std::string& out, const std::string& where) { out = as_text(v, where); }
void convert(const Json::Value& v, std::int32_t& out, const std::string& where) { out = as_int(v, where); }
void convert(const Json::Value& v, float& out, const std::string& where) { out = as_float(v, where); }
void convert(const Json::Value& v, bool& out, const std::string&) { out = as_bool(v); }

// A non-array, such as a single string, leaves the list empty without an error. Each element goes
// through as_text, and its error path names the list key without an index.
void convert(const Json::Value& v, Text_list& out, const std::string& where) {
    if (!v.isArray()) {
        out.clear();
        return;
    }
    out.resize(v.size());
    for (Json::ArrayIndex i = 0; i < v.size(); ++i)
        out[i] = as_text(v[i], where);
}

// Expects [low, high]; a missing element reads as 0.
void convert(const Json::Value& v, Scale_range& out, const std::string& where) {
    out.low = as_float(element(v, 0, where), where);
    out.high = as_float(element(v, 1, where), where);
}

// Reads four channels in r, g, b, a order. Each is read as unsigned and only its low byte kept, so
// 256 gives 0 and 300 gives 44, while a negative channel throws.
void convert(const Json::Value& v, Rgba8& out, const std::string& where) {
    std::uint8_t* const channels[4] = {&out.r, &out.g, &out.b, &out.a};
    for (Json::ArrayIndex i = 0; i < 4; ++i)
        *channels[i] = static_cast<std::uint8_t>(as_uint(element(v, i, where), where) & 0xFF);
}

// Expects an object with optional "data", "height" and "width"; absent members give empty data and
// zero size. Error paths name the member, e.g. "Layer display settings[0]/Point marker
// image/width".
void convert(const Json::Value& v, Style_image& out, const std::string& where) {
    if (!v.isObject())
        conversion_error(where, "Value is not an object.");
    const std::string data = v.isMember("data") ? as_text(v["data"], where + "/data") : "";
    const std::uint32_t height = v.isMember("height") ? as_uint(v["height"], where + "/height") : 0;
    const std::uint32_t width = v.isMember("width") ? as_uint(v["width"], where + "/width") : 0;
    // The product is taken in 64 bits so it cannot wrap: 65536 x 65536 would be 0 in 32 bits. 4096
    // x 4096 passes, while 4097 x 4096 throws.
    if (std::uint64_t(width) * height > max_image_pixels)
        conversion_error(where, "Image is too large.");
    // The image is sized from width and height first, and the decoded data is written into its
    // buffer of size_bytes().
    out = Style_image(width, height);
    base64_decode(data, out.data(), out.size_bytes());
}

class Json_visitor {
public:
    // Holds references to the object and the path, so it must not outlive the read_section call
    // that creates it.
    Json_visitor(const Json::Value& object, const std::string& path)
        : object_(object), path_(path) {}

    template <class F, class D>
    void operator()(const char* key, Inherited_value<F>& field, const D&) {
        // An absent key or a null value leaves the field as construction set it, inherited or
        // default. Null does not reset it to the default.
        if (!object_.isMember(key))
            return;
        const Json::Value& value = object_[key];
        if (value.isNull())
            return;
        // make_own makes the write go to this record's own value. The path passed on looks like
        // "Layer display settings[0]/Line width".
        convert(value, field.make_own(), path_ + "/" + key);
    }

private:
    const Json::Value& object_;
    const std::string& path_;
};

// Node = [object, [child nodes]]; further elements are ignored.
template <class T>
void read_section(const Json::Value& node, T& record, const std::string& path) {
    // A section node is an array. The object is read before the children are built, so each child,
    // constructed with this record as parent, starts from the values this object just set.
    if (!node.isArray())
        conversion_error(path, "Value is not an array.");
    prepare(record);
    const Json::Value& object = node.size() > 0 ? node[0] : Json::Value::nullSingleton();
    if (!object.isNull()) {
        if (!object.isObject())
            conversion_error(path, "Value is not an object.");
        Json_visitor visitor(object, path);
        visit_schema(record, visitor);
    }
    if (node.size() < 2 || node[1].isNull())
        return;
    const Json::Value& children = node[1];
    if (!children.isArray())
        conversion_error(path, "Value is not an array.");
    for (Json::ArrayIndex i = 0; i < children.size(); ++i) {
        // Each child is allocated with &record as parent and gets the suffix "[i]", so nested
        // paths look like "System[0][2]".
        record.children.emplace_back(new T(&record));
        read_section(children[i], *record.children.back(),
                     path + "[" + std::to_string(i) + "]");
    }
}

// Walks the product tree [object, [child nodes]]. A null node is left as it is. At the root the
// path is empty, so errors there are reported under "document".
void read_product_node(const Json::Value& node, Product_props& props, const std::string& path) {
    if (node.isNull())
        return;
    if (!node.isArray())
        conversion_error(path.empty() ? "document" : path, "Value is not an array.");
    const Json::Value& object = node.size() > 0 ? node[0] : Json::Value::nullSingleton();
    if (!object.isNull()) {
        if (!object.isObject())
            conversion_error(path.empty() ? "document" : path, "Value is not an object.");
        // A section is read only if its key is present and not null. Its path is the node path
        // plus the key, e.g. "System" at the root and "[1]/System" in the second child.
        const auto section = [&](const char* key, auto& record) {
            if (object.isMember(key) && !object[key].isNull())
                read_section(object[key], record, path + key);
        };
        section("System", props.system);
        section("Layer display settings", props.layer_display);
        section("Display mode settings", props.display_mode);
        section("Layer settings (non-display)", props.layer_settings);
    }
    if (node.size() < 2 || node[1].isNull())
        return;
    const Json::Value& children = node[1];
    if (!children.isArray())
        conversion_error(path.empty() ? "document" : path, "Value is not an array.");
    for (Json::ArrayIndex i = 0; i < children.size(); ++i) {
        // Product children are created with Product_props() and, unlike section records, are not
        // handed their parent node.
        props.children.emplace_back(new Product_props());
        read_product_node(children[i], *props.children.back(),
                          path + "[" + std::to_string(i) + "]/");
    }
}

// Matches space, tab, newline, vertical tab, form feed and carriage return; no locale is
// consulted.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

System_props::System_props(const System_props* parent) { construct_fields(*this, parent); }

Layer_settings_packet::Layer_settings_packet(const Layer_settings_packet* parent) {
    construct_fields(*this, parent);
}

Layer_display_packet::Layer_display_packet(const Layer_display_packet* parent) {
    construct_fields(*this, parent);
}

Display_mode_packet::Display_mode_packet(const Display_mode_packet* parent) {
    construct_fields(*this, parent);
}

Product_props::Product_props() = default;

// Strips leading and trailing blanks from each entry and logs each change. For example, "  roads "
// becomes "roads" and an all-blank entry becomes empty. Entries without edge blanks are neither
// changed nor logged.
void trim_whitespace(Text_list& list) {
    for (std::string& text : list) {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && is_blank(text[begin]))
            ++begin;
        while (end > begin && is_blank(text[end - 1]))
            --end;
        if (begin == 0 && end == text.size())
            continue;
        const std::string trimmed = text.substr(begin, end - begin);
        se_log_warn("trim_whitespace(): replacing '%s' with '%s'", text.c_str(), trimmed.c_str());
        text = trimmed;
    }
}

// The output is cleared before E_unable_to_open_file is thrown, so the text is empty when the
// exception leaves.
void read_file_to_string(const std::string& path, std::string& text) {
    if (!read_whole_file(path, text)) {
        text.clear();
        throw E_unable_to_open_file(path);
    }
}

// props is reset first, so a conversion error partway through leaves only the sections read so
// far. A fixed three-byte prefix, when present, is removed before parsing.
void read_json_properties(std::string text, Product_props& props) {
    props = Product_props();
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.erase(0, 3);
    Json::Value document;
    Json::Reader reader;
    // Parsed without collecting comments. read_product_node treats a null document as empty.
    reader.parse(text, document, false);
    read_product_node(document, props, "");
}

// props is reset before the file is read, so a missing file leaves it empty. Errors propagate to
// the caller.
void read_json_properties_file(const std::string& path, Product_props& props) {
    se_log_info("read_json_properties_file(%s)", path.c_str());
    props = Product_props();
    std::string text;
    read_file_to_string(path, text);
    read_json_properties(std::move(text), props);
}

// Errors derived from std::exception are logged and reported as false. props_path changes only on
// success.
bool read_product_props(const std::string& path, Product_props& props, std::string& props_path) {
    try {
        read_json_properties_file(path, props);
    } catch (const std::exception& e) {
        se_log_err("read_product_props(): '%s'", e.what());
        return false;
    }
    props_path = path;
    return true;
}

// Created on first use and never destroyed, so it stays usable during static destruction. The
// render manager holds it while reading or changing packet fields.
CNamedMutex& packet_tree_mutex() {
    static CNamedMutex* mutex = new CNamedMutex("packet_tree_mutex");
    return *mutex;
}

}  // namespace navcore
